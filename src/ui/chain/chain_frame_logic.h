#pragma once
// What the frame of a chain feed panel shows, decided from the feed's plain state so that the
// panels and their tests agree: the loading waveform, the unreachable-chain card, or the content
// (with the lost-contact line above it when the last poll failed).

#include <QDateTime>
#include <QString>

namespace qm {

enum class ChainFrameMode { Loading, Offline, Content };

// Loading wins; otherwise without a document (no poll ever succeeded) the chain is offline.
ChainFrameMode chainFrameMode(bool loading, bool hasDocument);

// The lost-contact line, or an empty text when there is none: nothing while the feed is ok or
// before any good poll (an invalid lastOk); otherwise "Lost contact. This is the last successful
// poll, at HH:MM:SS." with lastOk's time of day in local time.
QString chainStaleLine(bool ok, const QDateTime &lastOk);

} // namespace qm
