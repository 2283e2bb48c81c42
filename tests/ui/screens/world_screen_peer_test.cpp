// The world page host over a real Qt WebEngine view against the world test server on loopback:
// the page with "Quenmark" in its user agent, the door behind a 403, the pass, the error panel,
// a stopped server, links to another host, and the page's app links (sign-in with the wallet, a
// game action through a scripted runner, the game screen) with a locked and an unlocked wallet.
// Chromium reads its flags once per process, so the one world server of this program is made
// before the first web view and lives until the program ends.

#include "../widgets/qml_scene.h"

#include "app/stores.h"
#include "config/config.h"
#include "spel/spel_doe.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"
#include "spel_kaart_state.h"
#include "own_libraries.h"
#include "world_screen_model.h"

#include "await.h"
#include "world_test_server.h"
#include "wait.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <QCoroTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::HttpTestReply;
using test::QmlScene;
using test::WorldTestServer;

// A fixed phrase gives every test the same wallet address. It is the well-known twelve-word BIP-39
// test phrase, and its last word carries the checksum, so swapping a word can make the phrase
// invalid.
const char *const kWorldPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                 "abandon about";
const char *const kWorldPassword = "correct horse";

// Null until SetUp() has run and again after TearDown(). The fixture's server() dereferences it
// without a check, so it may be used from test bodies and fixtures, but not from static
// initialisers.
WorldTestServer *g_worldServer = nullptr;

// The one world server of this program; Chromium is pointed at it before any web view exists.
class WorldServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The server comes first because the flags are read from it. GoogleTest calls this before
        // the first test, thus before a fixture builds a scene.
        g_worldServer = new WorldTestServer;
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", g_worldServer->chromiumFlags());
    }
    void TearDown() override
    {
        delete g_worldServer;
        g_worldServer = nullptr;
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so the pointer kept here must not be deleted.
[[maybe_unused]] ::testing::Environment *const g_worldEnvironment =
    ::testing::AddGlobalTestEnvironment(new WorldServerEnvironment);

// The web view's signal for every navigation it is asked for (a tapped link), heard after the view's
// own handler has given it to the model.
QMetaMethod navigationRequested(QObject *view)
{
    // The signal is looked up by name at run time, so no web view type has to be named here. If it
    // is not found, the failure is recorded and an invalid method returned; a spy made from that
    // counts nothing, and a wait on it runs to its limit.
    const QMetaObject *meta = view->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == "navigationRequested")
            return method;
    }
    ADD_FAILURE() << "the web view has no navigationRequested signal";
    return {};
}

// Returns false when the limit passes and records no failure itself, so callers wrap it in
// ASSERT_TRUE or EXPECT_TRUE. The limit is handed on in milliseconds: 30s becomes 30000.
bool worldWait(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s)
{
    return qm::test::waitUntil(done, int(limit.count()));
}

// A game runner whose answers the test writes.
struct ScriptedRun {
    // Counted as a run begins, before it waits, so a held run is already included.
    int calls = 0;
    // An empty optional stands for a run the user declined, which is different from a failure.
    std::optional<QString> answer = QStringLiteral("claimed 12 QUEN");
    QString label = QStringLiteral("claiming");
    bool held = false;   // the run waits (signing, sending) until the test sets this back
    QString failure;   // thrown instead of answering when set
    QString lastAction;
};

// Replaces the one call the page makes to run a game action. What the runner records lives in the
// ScriptedRun it shares with the fixture, so calls add up even when the hook makes a new runner
// for each link.
class ScriptedRunner : public SpelDoe {
public:
    explicit ScriptedRunner(std::shared_ptr<ScriptedRun> run) : SpelDoe(nullptr, walletOf(), RpcFunctie{}), _run(std::move(run)) {}
    QCoro::Task<std::optional<QString>> voer(DoeVraag vraag, StartHaak haak) override
    {
        // The copy lives in the coroutine's frame. After this line the runner itself is no longer
        // touched, so the script stays valid even if the runner goes while the run is suspended.
        auto run = _run;
        ++run->calls;
        run->lastAction = vraag.doe;
        // The label is reported before the wait, so a held run already has its progress message on
        // the page.
        haak(run->label);
        // Sleeping in steps of 10 ms hands the thread back to the event loop, which lets the test
        // go on and change `held`. A test that sets it must set it back, or the run never ends.
        while (run->held)
            co_await QCoro::sleepFor(10ms);
        // Looked at after the wait, so a test may still set a failure while the run is held. A
        // failure wins over an answer.
        if (!run->failure.isEmpty())
            throw Error(run->failure);
        co_return run->answer;
    }

private:
    std::shared_ptr<ScriptedRun> _run;
};

// Each test gets a fresh scene, script and configuration, but shares the server and several static
// stores and hooks with the others. The constructor and destructor therefore put that shared state
// back. A test sets up answers and wallet first and calls load() afterwards, since loading starts
// the first navigation.
class WorldScreenPeers : public ::testing::Test {
protected:
    WorldScreenPeers()
    {
        KluisOpslag::_opnieuw();
        Stores::reset();
        // Answers and requests of an earlier test would still be on the shared server. Tests that
        // expect exactly one request, such as the confirmed sign-in, depend on this.
        server().clearAnswers();
        server().forgetRequests();
        Config c = Config::defaults();
        c.worldHost = WorldTestServer::host;
        c.worldConnectHost = QStringLiteral("127.0.0.1");
        c.worldConnectPort = server().port();
        c.extraRoots = {server().tls().certificates().ca};
        config.emplace(c);
        // The hook is static and can outlive this fixture, so it captures the shared script and
        // not `this`.
        WorldScreenModel::_loperMaker = [run = this->run](WorldScreenModel &) {
            return std::make_unique<ScriptedRunner>(run);
        };
    }
    ~WorldScreenPeers() override
    {
        // Work still counted by the game screen must end before the scene and the stores under it
        // go. It is an EXPECT because a time-out must not skip the rest of the clean-up, and
        // GoogleTest does not allow ASSERT in a destructor.
        EXPECT_TRUE(worldWait([] { return SpelKaartState::lopend() == 0; }));
        // The page goes first, while the runner hook, the stores and the configuration it may
        // still use are in place.
        scene.reset();
        WorldScreenModel::_loperMaker = nullptr;
        Stores::reset();
        KluisOpslag::_opnieuw();
        // A test that stopped the listener may fail before starting it again; without this line
        // the next test would find no server.
        server().tls().listenAgain();
    }

    static WorldTestServer &server() { return *g_worldServer; }

    // The wallet is always restored from the phrase and locked afterwards if asked, so the locked
    // case is a wallet that exists but is closed, not an absent one.
    void wallet(bool open)
    {
        Wallet &w = walletOf();
        test::await(w.load());
        test::await(w.restore(SecretString(std::string(kWorldPhrase)), SecretString(std::string(kWorldPassword))));
        if (!open)
            w.lock();
    }

    // The PageStack is declared after the WorldScreen and fills the same area, so pages opened on
    // it lie on top of the world page. A failed assertion here returns from load() only; the test
    // body itself goes on.
    void load()
    {
        ASSERT_TRUE(scene->load("WorldScreen { anchors.fill: parent }\n  PageStack { anchors.fill: parent }"));
        ASSERT_NE(model(), nullptr);
    }

    QQuickItem *screen() const { return scene->find(QStringLiteral("worldScreen")); }
    // Looked up anew on each call, so no pointer outlives the scene. It needs a successful load()
    // and a scene that has not been reset.
    WorldScreenModel *model() const
    {
        return qobject_cast<WorldScreenModel *>(screen()->property("model").value<QObject *>());
    }
    QQuickItem *web() const { return scene->find(QStringLiteral("worldWebView")); }
    QString title() const { return web()->property("title").toString(); }
    QString url() const { return web()->property("url").toUrl().toString(); }
    QString text(const char *name) const { return scene->text(QString::fromLatin1(name)); }
    bool shows(const char *name) const { return scene->shows(QString::fromLatin1(name)); }

    // Both conditions are needed: the page has loaded and no loading bar is left. The title
    // reaches the view separately, which is why tests wait for it on its own afterwards.
    bool loaded() { return worldWait([&] { return model()->geladen() && !model()->laadbalk(); }); }

    // The script runs in the page's own process after this call has returned, so a test has to
    // wait for its effect and cannot check it on the next line.
    void js(const QString &script)
    {
        QMetaObject::invokeMethod(web(), "runJavaScript", Q_ARG(QString, script));
    }
    // Follows one of the page's links as a user's tap would.
    void follow(const char *id) { js(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id))); }

    // Sends a real mouse click to the middle of the item, so an item that is covered by another
    // does not get it. An untransformed item of 100 by 40 at (10, 20) is clicked at (60, 40).
    void tap(const char *name)
    {
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(scene->window(), Qt::LeftButton, {}, at);
    }

    // The text must match exactly while the message is visible. A message with the same text still
    // on screen from an earlier step would satisfy this at once, so steps that follow each other
    // need different texts.
    bool says(const QString &message)
    {
        return worldWait([&] { return model()->meldingZichtbaar() && model()->melding() == message; }, 15s);
    }

    // Lets the page paint before a screenshot: the window draws twice more.
    void paint()
    {
        // The spy is made before the first update is asked for, so no frame is missed. The
        // condition asks for an update each time it is evaluated, because a window in which
        // nothing changes need not draw again.
        QSignalSpy frames(scene->window(), &QQuickWindow::frameSwapped);
        WAIT_FOR((scene->window()->update(), frames.count() >= 2), 5000);
        scene->settle();
    }

    // Initialised in this order, before the constructor's body runs: the scene object exists
    // before the configuration is overridden, but it loads the page only in load(), when the
    // override is in place.
    std::shared_ptr<ScriptedRun> run = std::make_shared<ScriptedRun>();
    std::optional<Config::Override> config;
    std::unique_ptr<QmlScene> scene = std::make_unique<QmlScene>();
};

TEST_F(WorldScreenPeers, LoadsThePageWithTheAppsNameInItsUserAgent)
{
    load();
    EXPECT_EQ(model()->startUrl(), QUrl(QStringLiteral("https://world.test/v2.html?bron=quenmark")));
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Wereld"); }));
    // The lookup goes by the path without its query, while the stored path keeps it: "/v2.html"
    // finds the request for "/v2.html?bron=quenmark".
    const auto pages = server().requestsFor("/v2.html");
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.last().path, "/v2.html?bron=quenmark");
    // Only the end is checked, since Chromium's own agent text comes before it and changes with
    // its version. The space keeps the name a separate word.
    EXPECT_TRUE(pages.last().header("user-agent").endsWith(" Quenmark")) << pages.last().header("user-agent").toStdString();
    // The picture's 403 changes nothing.
    ASSERT_TRUE(worldWait([&] { return !server().requestsFor("/verboden.png").isEmpty(); }));
    // The request has reached the server, but its reply may still be on the way to the view. The
    // checks below mean something only once it has had time to arrive.
    qm::test::nothingHappensWithin(std::chrono::milliseconds(300));
    EXPECT_FALSE(model()->deurOpen());
    EXPECT_EQ(model()->fout(), QString());
    EXPECT_FALSE(shows("worldDoor"));
    EXPECT_FALSE(shows("worldError"));
    EXPECT_FALSE(shows("worldLoadingBar"));
    paint();
    scene->screenshot(QStringLiteral("world_loaded"));
}

// The files under the data folder that hold `text`.
QStringList worldFilesHolding(const QByteArray &text)
{
    // Walks the data folder with its subfolders, hidden files included, and skips files that
    // cannot be opened. It compares raw bytes, so a caller has to pass each encoding of the text
    // it wants to find.
    QStringList out;
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            out << file.fileName();
    }
    return out;
}

TEST_F(WorldScreenPeers, KeepsThePageOnADiskBasedProfile)
{
    load();
    auto *profile = qobject_cast<QQuickWebEngineProfile *>(model()->profiel());
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->isOffTheRecord());
    // Cookies and page storage on disk; the HTTP cache, which keeps addresses, in memory only.
    EXPECT_EQ(profile->persistentCookiesPolicy(), QQuickWebEngineProfile::AllowPersistentCookies);
    EXPECT_EQ(profile->httpCacheType(), QQuickWebEngineProfile::MemoryHttpCache);
    EXPECT_TRUE(profile->persistentStoragePath().startsWith(qEnvironmentVariable("QM_TEST_SANDBOX")))
        << profile->persistentStoragePath().toStdString();
    EXPECT_TRUE(profile->httpUserAgent().endsWith(QStringLiteral(" Quenmark")));
    ASSERT_NE(web(), nullptr);
    // Ties the checks above to the page: they would say nothing about it if the view used another
    // profile.
    EXPECT_EQ(web()->property("profile").value<QObject *>(), profile);
}

// The profile's library, loaded on first use: what is missing is named, and nothing is loaded.
TEST(OwnLibraries, NamesWhatIsMissing)
{
    const struct {
        const char *file;
        const char *entry;
        const char *named;
    } cases[] = {
        {"libqm_no_such_part.so", "qm_world_profile", "libqm_no_such_part.so"},
        {"libqm_web.so", "qm_no_such_entry", "libqm_web.so has no qm_no_such_entry"},
    };
    // The failure text is fresh for each case, so one case's text cannot satisfy the next. The
    // successful lookup after the loop shows that the second case failed on its entry and not on a
    // library that was absent.
    for (const auto &c : cases) {
        QString failure;
        EXPECT_EQ(ownLibraryEntry(c.file, c.entry, &failure), nullptr) << c.file;
        EXPECT_TRUE(failure.contains(QLatin1String(c.named))) << failure.toStdString();
    }
    QString failure;
    EXPECT_NE(ownLibraryEntry("libqm_web.so", "qm_world_profile", &failure), nullptr) << failure.toStdString();
}

TEST_F(WorldScreenPeers, ThePagesOwn403ShowsTheDoorAndAPassOpensIt)
{
    // Set before load(), because the first navigation would otherwise get the ordinary page.
    server().answer("/v2.html", WorldTestServer::html(403, "<html><body>dicht</body></html>", "Forbidden"));
    load();
    ASSERT_TRUE(worldWait([&] { return model()->deurOpen(); }));
    EXPECT_EQ(model()->fout(), QString());
    EXPECT_EQ(text("worldDoorTitle"), QStringLiteral("DE DEUR STAAT DICHT"));
    EXPECT_FALSE(shows("worldLoadingBar"));
    paint();
    scene->screenshot(QStringLiteral("world_door"));

    // A pass of only spaces does nothing, on OPEN and on Enter.
    auto *field = scene->find(QStringLiteral("worldPassField"));
    field->setProperty("text", QStringLiteral("   "));
    tap("worldOpen");
    model()->enterDeur(QStringLiteral("   "));
    EXPECT_TRUE(model()->deurOpen());

    const auto before = server().requests().size();
    // The outer spaces are dropped and the rest is percent-encoded: the inner space becomes %20
    // and the slash %2F, so the pass stays a single path segment after /in/.
    field->setProperty("text", QStringLiteral("  ") + WorldTestServer::pass + QStringLiteral(" "));
    tap("worldOpen");
    EXPECT_FALSE(model()->deurOpen());
    EXPECT_EQ(field->property("text").toString(), QString());
    ASSERT_TRUE(worldWait([&] { return !server().requestsFor("/in/sesam%20open%2Fdeur").isEmpty(); }));
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Binnen"); }));
    EXPECT_FALSE(model()->deurOpen());
    EXPECT_GT(server().requests().size(), before);

    // The application keeps no copy of the pass: no file under the data folder holds it, as it was
    // typed or as the door's address carries it, once the view that loaded it is gone.
    scene.reset();
    for (const QByteArray &form : {WorldTestServer::pass.toUtf8(), QByteArray("sesam%20open%2Fdeur")})
        EXPECT_EQ(worldFilesHolding(form), QStringList()) << form.toStdString();
}

TEST_F(WorldScreenPeers, AWrongPassShowsTheDoorAgainAndBackLeavesIt)
{
    server().answer("/v2.html", WorldTestServer::html(403, "<html><body>dicht</body></html>", "Forbidden"));
    load();
    ASSERT_TRUE(worldWait([&] { return model()->deurOpen(); }));
    model()->enterDeur(QStringLiteral("fout"));
    // The door has to close at once. Otherwise the wait below could be satisfied by the door that
    // was already open, and not by the server's refusal.
    EXPECT_FALSE(model()->deurOpen());
    ASSERT_TRUE(worldWait([&] { return model()->deurOpen(); }));
    EXPECT_FALSE(server().requestsFor("/in/fout").isEmpty());
    tap("worldBack");
    EXPECT_FALSE(model()->deurOpen());
    EXPECT_FALSE(shows("worldDoor"));
}

TEST_F(WorldScreenPeers, A502ShowsTheErrorPanelAndItsButtonsWork)
{
    server().answer("/v2.html", server().html(502, "<html><body>bad gateway</body></html>", "Bad Gateway"));
    load();
    ASSERT_TRUE(worldWait([&] { return !model()->fout().isEmpty(); }));
    EXPECT_EQ(model()->fout(), QStringLiteral("HTTP 502"));
    EXPECT_EQ(text("worldErrorTitle"), QStringLiteral("GEEN VERBINDING MET DE WERELD"));
    EXPECT_EQ(text("worldErrorText"), QStringLiteral("HTTP 502"));
    EXPECT_FALSE(model()->deurOpen());
    paint();
    scene->screenshot(QStringLiteral("world_error"));

    tap("worldHavePass");
    EXPECT_EQ(model()->fout(), QString());
    EXPECT_TRUE(model()->deurOpen());
    EXPECT_TRUE(shows("worldDoor"));
    tap("worldBack");
    EXPECT_FALSE(shows("worldDoor"));

    // OPNIEUW goes to the start address again.
    server().clearAnswers();
    server().answer("/v2.html", server().html(502, "<html><body>bad gateway</body></html>", "Bad Gateway"));
    // Moves the page away from the start address first. A retry that merely reloaded the failing
    // address would not bring the title "Wereld" back.
    model()->_ga(QUrl(QStringLiteral("https://world.test/fout")));
    ASSERT_TRUE(worldWait([&] { return model()->fout() == QStringLiteral("HTTP 502"); }));
    server().clearAnswers();
    tap("worldRetry");
    EXPECT_EQ(model()->fout(), QString());
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Wereld"); }));
    EXPECT_FALSE(shows("worldError"));
}

TEST_F(WorldScreenPeers, AStoppedServerShowsTheViewsErrorText)
{
    server().tls().stopListening();
    load();
    ASSERT_TRUE(worldWait([&] { return !model()->fout().isEmpty(); }));
    // No reply came, so there is no status to show, and the text has to be the web view's own and
    // not the "HTTP 502" kind.
    EXPECT_FALSE(model()->fout().startsWith(QStringLiteral("HTTP"))) << model()->fout().toStdString();
    EXPECT_EQ(text("worldErrorText"), model()->fout());
    // The port was copied into the configuration when the fixture was made, so the retry works
    // only if the server listens on that same port again.
    ASSERT_TRUE(server().tls().listenAgain());
    tap("worldRetry");
    ASSERT_TRUE(loaded());
    EXPECT_EQ(model()->fout(), QString());
}

TEST_F(WorldScreenPeers, ALinkToAnotherHostGoesNowhere)
{
    load();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Wereld"); }));
    // A connection to the other host could break off in the TLS handshake and never become a
    // request. The count of failed handshakes covers that case, the list of requests the other.
    const int handshakes = server().tls().failedHandshakes();
    follow("elders");
    qm::test::nothingHappensWithin(std::chrono::milliseconds(800));
    for (const auto &request : server().requests())
        EXPECT_NE(request.header("host"), "elders.test") << request.path.toStdString();
    EXPECT_EQ(server().tls().failedHandshakes(), handshakes);
    EXPECT_EQ(url(), QStringLiteral("https://world.test/v2.html?bron=quenmark"));
    EXPECT_EQ(model()->fout(), QString());
    EXPECT_FALSE(model()->meldingZichtbaar());

    // An ordinary page of the world is followed, without a loading bar.
    follow("gewoon");
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Kaart"); }));
    EXPECT_FALSE(shows("worldLoadingBar"));
}

TEST_F(WorldScreenPeers, AConfirmedSignInLoadsTheSignInLink)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    follow("aanmelden");
    ASSERT_TRUE(worldWait([&] { return model()->vraagAanmelden(); }));
    EXPECT_TRUE(model()->bezigAanmelden());
    ASSERT_TRUE(worldWait([&] { return shows("worldSignInDialog") || shows("worldSignInTitle"); }, 5s));
    EXPECT_EQ(text("worldSignInTitle"), QStringLiteral("SIGN IN TO THE WORLD"));
    EXPECT_EQ(text("worldSignInText"),
              QStringLiteral("As ") + walletOf().shortAddress()
                  + QStringLiteral(".\n\nYour wallet signs a sign-in for world.test only: no transaction, nothing is "
                                   "paid. On Android this phone also proves it is a real, locked device."));
    // Nothing may be asked of the server until the user has confirmed; the challenge is fetched
    // after the tap below.
    EXPECT_TRUE(server().requestsFor("/spel/uitdaging").isEmpty());
    paint();
    scene->screenshot(QStringLiteral("world_sign_in"));

    tap("worldSignInConfirm");
    ASSERT_TRUE(says(QStringLiteral("Signed in, without a verified device: no device proof on a desktop. You can look "
                                    "around, but not vote or stand.")));
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Aangemeld"); }));
    EXPECT_EQ(server().requestsFor("/spel/uitdaging").size(), 1);
    EXPECT_EQ(server().requestsFor("/spel/aanmelden").size(), 1);
    EXPECT_FALSE(model()->bezigAanmelden());
    EXPECT_EQ(text("worldMessageText"), model()->melding());
    paint();
    scene->screenshot(QStringLiteral("world_message"));
}

TEST_F(WorldScreenPeers, ACancelledSignInSendsNothing)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    follow("aanmelden");
    ASSERT_TRUE(worldWait([&] { return model()->vraagAanmelden(); }));
    // Lets the dialog take its final place, since tap() clicks at the position the button has at
    // that moment.
    scene->settle();
    tap("worldSignInCancel");
    EXPECT_FALSE(model()->vraagAanmelden());
    EXPECT_FALSE(model()->bezigAanmelden());
    qm::test::nothingHappensWithin(std::chrono::milliseconds(500));
    EXPECT_TRUE(server().requestsFor("/spel/uitdaging").isEmpty());
    EXPECT_EQ(url(), QStringLiteral("https://world.test/v2.html?bron=quenmark"));
    EXPECT_FALSE(model()->meldingZichtbaar());
}

TEST_F(WorldScreenPeers, AFailedSignInShowsTheReason)
{
    wallet(true);
    // The reason in the reply is shown word for word after "Sign-in failed: ". The page stays
    // where it was, because no sign-in link came back to load.
    server().answer("/spel/aanmelden", HttpTestReply::json(403, R"({"reden":"this address has no passport"})", "Forbidden"));
    load();
    ASSERT_TRUE(loaded());
    follow("aanmelden");
    ASSERT_TRUE(worldWait([&] { return model()->vraagAanmelden(); }));
    model()->aanmeldAntwoord(true);
    ASSERT_TRUE(says(QStringLiteral("Sign-in failed: this address has no passport")));
    EXPECT_FALSE(model()->bezigAanmelden());
    EXPECT_EQ(url(), QStringLiteral("https://world.test/v2.html?bron=quenmark"));
}

TEST_F(WorldScreenPeers, AGameLinkShowsTheRunnersTextAndThePageHearsOfIt)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Wereld"); }));
    // Holding the run keeps the progress message up until it has been seen; otherwise the answer
    // could replace it between two looks.
    run->held = true;
    follow("doe");
    ASSERT_TRUE(says(QStringLiteral("claiming — signing and sending, a few seconds…")));
    EXPECT_TRUE(model()->bezigDoe());
    run->held = false;
    ASSERT_TRUE(says(QStringLiteral("claimed 12 QUEN")));
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("spel 1"); }));
    EXPECT_EQ(run->calls, 1);
    EXPECT_EQ(run->lastAction, QStringLiteral("claim"));
    EXPECT_FALSE(model()->bezigDoe());

    // Declined in the runner's own dialog: no text, the page still hears of it.
    run->answer = std::nullopt;
    // A different label tells this run's progress message from the first one's. As a declined run
    // shows no text of its own, that message is still the last one when the page hears of the run.
    run->label = QStringLiteral("claiming again");
    follow("doe");
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("spel 2"); }));
    EXPECT_EQ(model()->melding(), QStringLiteral("claiming again — signing and sending, a few seconds…"));
}

TEST_F(WorldScreenPeers, TwoGameLinksInQuickSuccessionRunOne)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    // The first run waits until the page has asked for the second.
    run->held = true;
    QSignalSpy navigations(web(), navigationRequested(web()));
    // The second click comes 50 ms later, in its own turn of the page's event loop, so that each
    // click asks for a navigation of its own. The test waits for both before it lets the first run
    // go.
    js(QStringLiteral("document.getElementById('doe').click(); setTimeout(function () { document.getElementById('doe').click(); }, 50)"));
    ASSERT_TRUE(worldWait([&] { return navigations.count() >= 2; }));
    EXPECT_TRUE(model()->bezigDoe());
    run->held = false;
    ASSERT_TRUE(says(QStringLiteral("claimed 12 QUEN")));
    // Leaves time for a second run that was merely queued to start, which would raise the count to
    // 2.
    qm::test::nothingHappensWithin(std::chrono::milliseconds(300));
    EXPECT_EQ(run->calls, 1);
}

TEST_F(WorldScreenPeers, AFailingRunnerClearsItsFlagAndShowsTheFailure)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    run->failure = QStringLiteral("Exception: the node is gone");
    follow("doe");
    ASSERT_TRUE(says(QStringLiteral("the node is gone")));
    EXPECT_FALSE(model()->bezigDoe());
    run->failure.clear();
    follow("doe");
    ASSERT_TRUE(says(QStringLiteral("claimed 12 QUEN")));
    // The second run is the proof that the busy flag was cleared: while a run is busy, another
    // game link is dropped, and the count would have stayed at 1.
    EXPECT_EQ(run->calls, 2);
}

TEST_F(WorldScreenPeers, TheAppsOwnRunnerAnswersWithWhatStoppedIt)
{
    // No root notifier: the runner's books have no service to read through.
    WorldScreenModel::_loperMaker = nullptr;
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Wereld"); }));
    follow("doe");
    ASSERT_TRUE(says(QStringLiteral("the connection to the chain is closed — nothing was sent")));
    // The page is told that the action is over even though nothing was sent, so it does not keep
    // waiting.
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("spel 1"); }));
    EXPECT_FALSE(model()->dialogen()->open());
}

TEST_F(WorldScreenPeers, AMalformedActionLinkAsksForAnUpdate)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    follow("fout");
    ASSERT_TRUE(says(QStringLiteral("This Quen Mark does not know that button yet — update the app.")));
    EXPECT_EQ(run->calls, 0);
    EXPECT_EQ(url(), QStringLiteral("https://world.test/v2.html?bron=quenmark"));
}

TEST_F(WorldScreenPeers, AGameScreenLinkOpensTheGameScreenAsAPage)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    follow("bedrijf");
    ASSERT_TRUE(worldWait([&] { return model()->spelKaartOpen(); }));
    EXPECT_TRUE(model()->bezigBedrijf());
    EXPECT_EQ(model()->spelTab(), QStringLiteral("markt"));
    EXPECT_EQ(model()->spelStad(), QString());
    ASSERT_TRUE(worldWait([&] { return shows("spelAppBarTitel"); }, 5s));
    EXPECT_EQ(text("spelAppBarTitel"), QStringLiteral("GAME ON CHAIN"));
    auto *kaart = scene->find<QQuickItem>(QStringLiteral("worldGameScreen"));
    ASSERT_NE(kaart, nullptr);
    EXPECT_EQ(kaart->property("volScherm").toBool(), true);
    // The link's tab name "markt" has to arrive as index 3 of the game screen; a change in the
    // order of its tabs shows up here.
    EXPECT_EQ(kaart->property("model").value<SpelKaartState *>()->tabIndex(), 3);
    // A second link while the page is open opens nothing more.
    follow("bedrijf");
    qm::test::nothingHappensWithin(std::chrono::milliseconds(200));
    // Still one page on the stack: the second link did not push another on top of the first.
    EXPECT_EQ(scene->find<QQuickItem>(QStringLiteral("pageStack"))->property("depth").toInt(), 1);
    ASSERT_TRUE(worldWait([] { return SpelKaartState::lopend() == 0; }));
    paint();
    scene->screenshot(QStringLiteral("world_game_page"));
    tap("spelTerug");
    ASSERT_TRUE(worldWait([&] { return !model()->spelKaartOpen(); }, 5s));
    EXPECT_FALSE(model()->bezigBedrijf());
}

TEST_F(WorldScreenPeers, AFramesNavigationToAnAppLinkOpensNothing)
{
    wallet(true);
    load();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(worldWait([&] { return title() == QStringLiteral("Wereld"); }));
    // A run started by mistake would stay busy, so it could not finish unnoticed before the checks
    // below.
    run->held = true;
    QSignalSpy navigations(web(), navigationRequested(web()));
    // Frames inside the page (one could be a third party's) that go to the game's, the game
    // screen's, the sign-in's and a newer app's links.
    js(QStringLiteral("for (const id of ['doe', 'bedrijf', 'aanmelden', 'fout']) {"
                      "  const frame = document.createElement('iframe');"
                      "  frame.src = document.getElementById(id).href;"
                      "  document.body.appendChild(frame);"
                      "}"));
    // One navigation for each of the four frames. Checking earlier could pass simply because a
    // frame had not asked yet.
    ASSERT_TRUE(worldWait([&] { return navigations.count() >= 4; }));
    scene->settle();
    EXPECT_EQ(run->calls, 0);
    EXPECT_FALSE(model()->bezigDoe());
    EXPECT_FALSE(model()->spelKaartOpen());
    EXPECT_FALSE(model()->vraagAanmelden());
    EXPECT_FALSE(model()->meldingZichtbaar());
    EXPECT_FALSE(shows("worldSignInTitle"));
    EXPECT_EQ(url(), QStringLiteral("https://world.test/v2.html?bron=quenmark"));
    EXPECT_TRUE(server().requestsFor("/spel/uitdaging").isEmpty());

    // The page's own link still runs the game.
    run->held = false;
    follow("doe");
    ASSERT_TRUE(says(QStringLiteral("claimed 12 QUEN")));
    EXPECT_EQ(run->calls, 1);
}

// Each link has an unlock message with its own ending, so says() cannot mistake the previous
// link's message for the one it waits for.
TEST_F(WorldScreenPeers, EachLinkWithALockedWalletShowsItsUnlockMessage)
{
    wallet(false);
    load();
    ASSERT_TRUE(loaded());
    follow("aanmelden");
    ASSERT_TRUE(says(QStringLiteral("Unlock your wallet in the WALLET tab, then tap Sign in again.")));
    EXPECT_FALSE(model()->vraagAanmelden());
    EXPECT_FALSE(model()->bezigAanmelden());
    follow("doe");
    ASSERT_TRUE(says(QStringLiteral("Unlock your wallet in the WALLET tab, then tap again.")));
    EXPECT_EQ(run->calls, 0);
    follow("bedrijf");
    ASSERT_TRUE(says(QStringLiteral("Unlock your wallet in the WALLET tab, then tap the city again.")));
    EXPECT_FALSE(model()->spelKaartOpen());
    EXPECT_TRUE(server().requestsFor("/spel/uitdaging").isEmpty());
}

TEST_F(WorldScreenPeers, AMessageGoesAfterSixSeconds)
{
    load();
    model()->_meld(QStringLiteral("one"));
    // Sent straight after the first, so it has to replace that one and not wait for its turn.
    model()->_meld(QStringLiteral("two"));
    EXPECT_EQ(text("worldMessageText"), QStringLiteral("two"));
    EXPECT_TRUE(worldWait([&] { return !model()->meldingZichtbaar(); }, 20s));
    EXPECT_FALSE(shows("worldMessage"));
}

TEST(WorldScreenModelTest, TheDoorAddress)
{
    Config c = Config::defaults();
    c.worldHost = QStringLiteral("world.test");
    // Declared before the model, so the override is in place when the model is made and is lifted
    // only after the model is gone.
    Config::Override use(c);
    WorldScreenModel model;
    EXPECT_EQ(model.deur(QStringLiteral(" a b/c ")), QStringLiteral("https://world.test/in/a%20b%2Fc"));
    // Characters outside ASCII are encoded byte by byte from UTF-8, so ü becomes %C3%BC. A bare ?
    // or # would end the path and begin a query or fragment, cutting the pass short.
    EXPECT_EQ(model.deur(QStringLiteral("ü?#&=")), QStringLiteral("https://world.test/in/%C3%BC%3F%23%26%3D"));
}

} // namespace
} // namespace qm
