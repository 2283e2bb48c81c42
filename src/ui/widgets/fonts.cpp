#include "fonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QSet>

namespace qm {

QStringList registerFonts()
{
    // Font ids survive for the process; registering a file twice would only add a duplicate.
    static QSet<QString> registered;
    static QStringList families;
    QDirIterator it(QStringLiteral(":/QuenMark/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (registered.contains(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            continue;
        registered.insert(path);
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family))
                families.append(family);
        }
    }
    return families;
}

} // namespace qm
