// libqm_web: the world page's web profile, loaded with the first world page (world_screen_model).
// Qt WebEngine's libraries come with it: linked into the program they cost every start about a
// third of its dynamic linking and 20 MB, though most starts never show a web page.

#include <QString>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

// One disk-based profile in `folder`: the world server remembers this device by what the page
// stores (cookies, page storage), which an off-the-record profile would forget at every start. The
// HTTP cache stays in memory: it would keep every address with its answer, the door's
// "https://<world>/in/<pass>" among them, and the application keeps no copy of the pass.
extern "C" __attribute__((visibility("default"))) QObject *qm_world_profile(const QString &folder)
{
    auto *profiel = new QQuickWebEngineProfile;
    profiel->setStorageName(QStringLiteral("wereld"));
    profiel->setOffTheRecord(false);
    profiel->setPersistentStoragePath(folder);
    profiel->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    profiel->setPersistentCookiesPolicy(QQuickWebEngineProfile::AllowPersistentCookies);
    profiel->setHttpUserAgent(profiel->httpUserAgent() + QStringLiteral(" Quenmark"));
    return profiel;
}
