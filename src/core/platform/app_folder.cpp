/*
 * Works out the application folder afresh on each call, so a new override or environment value
 * takes effect at once; nothing here creates the folder.
 */
#include "platform/app_folder.h"

#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace qm {

namespace {
std::mutex g_lock;
AppFolder::Override *g_override = nullptr;
} // namespace

QString AppFolder::defaultPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/ORVANE_SYSTEM");
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ORVANE_SYSTEM");
#endif
}

QString AppFolder::path()
{
    {
        // Held until the folder is copied: the override's destructor takes the same lock before
        // its _folder goes.
        std::lock_guard guard(g_lock);
        if (g_override)
            return g_override->_folder;
    }
    const QString fromEnvironment = qEnvironmentVariable("QM_APP_FOLDER");
    // A value of only spaces counts as unset; otherwise its spaces are kept.
    if (!fromEnvironment.trimmed().isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(fromEnvironment));
    return defaultPath();
}

QString AppFolder::file(const QString &relative)
{
    return path() + u'/' + relative;
}

QString AppFolder::hudLayoutFile()
{
    return file(QStringLiteral("hud_layout.json"));
}

QString AppFolder::nodeKeyFile()
{
    return file(QStringLiteral("apps/Quenmark/keys/network.key"));
}

AppFolder::Override::Override(QString folder) : _folder(QDir::cleanPath(std::move(folder)))
{
    std::lock_guard guard(g_lock);
    _previous = g_override;
    g_override = this;
}

AppFolder::Override::~Override()
{
    std::lock_guard guard(g_lock);
    // Overrides nest, so they must end in reverse order of their making.
    g_override = _previous;
}

} // namespace qm
