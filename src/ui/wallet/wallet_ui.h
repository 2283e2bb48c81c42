#pragma once
// Helpers of the wallet view pieces that give text, not views.

#include <QString>

namespace qm {

// The text without its blanks (U+0020; other characters stay), cut from the start into groups of
// four characters (the last may be shorter) joined by one blank. An address reads and compares
// more easily this way; "" gives "".
QString walletChunks(const QString &text);

} // namespace qm
