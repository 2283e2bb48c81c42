#include "platform/private_files.h"

#include "platform/app_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace qm {

void keepFilesPrivate()
{
#ifdef Q_OS_UNIX
    ::umask(077);
#endif
}

void tightenFolders(const QStringList &folders, const QStringList &files)
{
#ifdef Q_OS_UNIX
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        QDir().mkpath(folder);
        // A link is left as it is: what it points to is the user's own choice.
        if (QFileInfo(folder).isSymLink())
            continue;
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (info.exists() && info.isFile() && !info.isSymLink())
            ::chmod(QFile::encodeName(file).constData(), 0600);
    }
#else
    Q_UNUSED(folders);
    Q_UNUSED(files);
#endif
}

void tightenUserFolders()
{
    const QString settings = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QuenMark"),
                                       QStringLiteral("QuenMark"))
                                 .fileName();
    tightenFolders({QFileInfo(settings).absolutePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                    AppFolder::path()},
                   {settings});
}

} // namespace qm
