#include "fonts.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFontDatabase>
#include <QResource>
#include <QSet>

namespace qm {

namespace {

// The file's bytes where the program holds them: the fonts are stored uncompressed (see
// src/ui/CMakeLists.txt), so the font database and FreeType read the program's own mapped pages
// (only those of the glyphs in use become resident). Registered by path instead, Qt copies each
// file onto the heap, and FreeType copies each face in use once more (about 5 MB for our fonts).
QByteArray fontBytes(const QString &path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()));
    return resource.uncompressedData();
}

} // namespace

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
        const QByteArray bytes = fontBytes(path);
        const int id = bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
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
