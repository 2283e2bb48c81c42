/*
 * Both decisions depend on their arguments alone: loading is tested before the document, and the
 * stale line needs a failed poll after a valid earlier one.
 */
#include "chain_frame_logic.h"

namespace qm {

ChainFrameMode chainFrameMode(bool loading, bool hasDocument)
{
    if (loading)
        return ChainFrameMode::Loading;
    return hasDocument ? ChainFrameMode::Content : ChainFrameMode::Offline;
}

QString chainStaleLine(bool ok, const QDateTime &lastOk)
{
    if (ok || !lastOk.isValid())
        return {};
    return QStringLiteral("Lost contact. This is the last successful poll, at ")
        + lastOk.toLocalTime().time().toString(u"HH:mm:ss") + QLatin1Char('.');
}

} // namespace qm
