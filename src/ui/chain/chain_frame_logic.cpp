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
    const QTime time = lastOk.toLocalTime().time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("Lost contact. This is the last successful poll, at ") + two(time.hour())
        + QLatin1Char(':') + two(time.minute()) + QLatin1Char(':') + two(time.second())
        + QLatin1Char('.');
}

} // namespace qm
