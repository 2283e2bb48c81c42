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

#ifdef Q_OS_UNIX
namespace {

// Takes the group's and others' bits away and leaves the user's as they are: a folder or file the
// user made read-only stays so.
void keepToTheUser(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return;
    const mode_t mode = info.st_mode & 07777;
    if (mode & 077)
        ::chmod(name.constData(), mode & ~mode_t(077));
}

} // namespace
#endif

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
        keepToTheUser(folder);
    }
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (info.exists() && info.isFile() && !info.isSymLink())
            keepToTheUser(file);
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
