/*
 * Regroups text into blocks of four characters; old blanks go first, so text already grouped comes
 * out the same.
 */
#include "wallet_ui.h"

namespace qm {

QString walletChunks(const QString &text)
{
    QString bare = text;
    bare.remove(QLatin1Char(' '));
    QString out;
    out.reserve(bare.size() + bare.size() / 4);
    for (qsizetype i = 0; i < bare.size(); i += 4) {
        if (i > 0)
            out += QLatin1Char(' ');
        out += bare.mid(i, 4);
    }
    return out;
}

} // namespace qm
