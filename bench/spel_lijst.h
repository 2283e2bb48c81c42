#pragma once
// The synthetic city list of the game's benchmarks: 9999 cities over the five countries, with
// names long enough to fold accents ("Stad 12 an der Weiße").

#include <QByteArray>
#include <QLatin1Char>
#include <QString>

namespace qm::bench {

constexpr int kSteden = 9999;

inline QByteArray syntheticList()
{
    static const char *landen[] = {"BE", "NL", "LU", "DE", "FR"};
    QByteArray json = "{\"steden\": [";
    for (int i = 1; i <= kSteden; ++i) {
        if (i > 1)
            json += ",\n";
        json += QStringLiteral("[\"c%1\", \"Stad %2 an der Weiße\", \"%3\"]")
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(QLatin1String(landen[i % 5]))
                    .toUtf8();
    }
    json += "]}";
    return json;
}

} // namespace qm::bench
