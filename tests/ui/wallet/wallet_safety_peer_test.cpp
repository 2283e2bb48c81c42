// The SAFETY tab against real peers: the Tor set-up with the REST server double (onion address and
// pass fetched or typed) and the node stub's onion service through the SOCKS5 test server; the
// height that proves Tor is read over the onion alone; the Tor-only switch; forgetting Tor; the
// diagnosis; the tab on screen with its screenshots.

#include "wallet_panel_screen_fixture.h"

#include "device_pass.h"
#include "safety_tab_model.h"

#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/sleutelbos.h"
#include "wallet/wallet.h"

#include "socks_test_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace qm {
namespace {

using test::await;
using test::SocksTestServer;
using test::TestAnswer;

const QString kServerOnion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion");

// Puts a path of the REST double back to its usual answer when the test ends.
struct RestoreAnswer {
    test::RestTestServer &server;
    QByteArray path;
    ~RestoreAnswer() { server.set(path, TestAnswer::json(test::RestTestServer::defaultDocuments().value(path))); }
};

class WalletSafety : public test::WalletPanelScreen {
protected:
    // The node's onion service: the SOCKS5 test server takes the onion name to the node stub.
    void withTor()
    {
        socks.route(kServerOnion, peers->node.port());
        // The node takes the device pass on its onion service, the node key on its own port.
        peers->node.setKeys({QByteArrayLiteral("device-pass-1"), QByteArray(test::stubNodeKey)});
        Config c = Config::current();
        c.socksPort = socks.port();
        useTor.emplace(c);
    }

    // The panel state on its own (no window), its wallet open and prepared for Tor by the server.
    void openPrepared()
    {
        startPanel();
        openWallet();
        ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
        test::WalletPanelTest::settle();
    }

    // Answers the open prompt after checking its title.
    void answer(const QString &title, const QString &text, bool save = true)
    {
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }, 10000)) << title.toStdString();
        EXPECT_EQ(state->promptTitle(), title);
        state->setDialogText(text);
        state->answerPrompt(save);
    }

    // The panel on a settings file of its own from here on.
    void onAFile()
    {
        store.emplace(settingsFile());
        usePrefs.reset();
        usePrefs.emplace(*store);
    }

    QString settingsFile() const { return folder.filePath(QStringLiteral("prefs.ini")); }

    // The settings file as it is on disk once every change asked for has been written.
    QByteArray onDisk()
    {
        store->written().waitForFinished();
        QFile file(settingsFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The REST double's requests of `path` since the `from`th.
    int asksOf(const QByteArray &path, qsizetype from) const
    {
        int n = 0;
        for (qsizetype i = from; i < peers->server.requests().size(); ++i)
            n += peers->server.requests()[i].path == path;
        return n;
    }

    // The process ends, and starts again on the same settings: a new window, no route state, the
    // app-wide stores read anew; the wallet is unlocked and its steps have ended.
    void restart()
    {
        scene = std::make_unique<test::QmlScene>();
        model = nullptr;
        ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }, 60000));
        Stores::reset();
        ApiService::resetProcessState();
        if (store) {
            usePrefs.reset();
            store.reset();
            onAFile();
        }
        load();
        ASSERT_EQ(model->view(), QStringLiteral("locked"));
        model->setPassword(test::kPassword);
        await(model->_unlock());
        ASSERT_EQ(model->view(), QStringLiteral("open"));
        ASSERT_TRUE(waitFor([&] { return !model->passPlace().isEmpty() && WalletPanelState::lopend() == 0; }, 60000));
        settle();
    }

    void showSafety()
    {
        const int index = int(model->tabsNu().indexOf(QStringLiteral("SAFETY")));
        ASSERT_GE(index, 0);
        showTab(index);
    }

    QTemporaryDir folder;
    std::optional<SettingsPreferences> store;
    SocksTestServer socks;
    std::optional<Config::Override> useTor;
    GeenDpapi dpapi;
    Dpapi::Override noProtection{dpapi};
    // The program's private keyring (the device-pass tests) would take the pass: these tests are
    // about the stored, sealed form.
    GeenSleutelbos keyring;
    Sleutelbos::Override noKeyring{keyring};
};

TEST_F(WalletSafety, SetUpFetchedAndTestedOverTheOnion)
{
    withTor();
    openPrepared();
    ApiService::onionAdres.clear();
    ApiService::ketenPas = SecretString();

    auto setUp = state->_stelOnionIn();
    ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
    EXPECT_EQ(state->status(), QStringLiteral("address fetched from the server"));
    // The server's address is the proposal.
    EXPECT_EQ(state->dialogText(), kServerOnion);
    // Typed with a secure scheme and in capitals: stored plain, in lower case.
    answer(QStringLiteral("Onion address"), QStringLiteral("https://") + kServerOnion.toUpper());
    await(std::move(setUp));

    EXPECT_EQ(ApiService::onionAdres, kServerOnion);
    EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("device-pass-1"));
    EXPECT_EQ(prefs.getString(WalletPanelState::kOnionKey), kServerOnion);
    const QString storedPass = prefs.getString(WalletPanelState::kPassKey).value_or(QString());
    EXPECT_FALSE(storedPass.isEmpty());
    EXPECT_FALSE(storedPass.contains(QStringLiteral("device-pass-1")));
    // The pass was asked for under the developer's name.
    const auto passAsked = peers->server.last("/chain/pass");
    ASSERT_TRUE(passAsked);
    EXPECT_EQ(state->devName(), QStringLiteral("ada"));
    EXPECT_TRUE(passAsked->body.contains("\"ada\"")) << passAsked->body.toStdString();

    static const QRegularExpression works(QStringLiteral("^Tor works — the chain is at block \\d+$"));
    EXPECT_TRUE(works.match(state->status()).hasMatch()) << state->status().toStdString();
    // The height came through the onion service, with the pass.
    bool overOnion = false;
    for (const auto &connection : socks.connections())
        overOnion = overOnion || (connection.host == kServerOnion.toUtf8() && connection.tunnelled);
    EXPECT_TRUE(overOnion);
}

// The local node answers but the onion does not: no "Tor works", and the set-up stays stored.
TEST_F(WalletSafety, HeightFromTheLocalNodeIsNoProofOfTor)
{
    openPrepared();
    auto setUp = state->_stelOnionIn();
    answer(QStringLiteral("Onion address"), kServerOnion);
    await(std::move(setUp));
    EXPECT_FALSE(state->status().startsWith(QStringLiteral("Tor works"))) << state->status().toStdString();
    EXPECT_FALSE(state->status().isEmpty());
    EXPECT_NE(state->status(), QStringLiteral("trying Tor…"));
    EXPECT_EQ(prefs.getString(WalletPanelState::kOnionKey), kServerOnion);
    EXPECT_TRUE(ApiService::torReady());
}

TEST_F(WalletSafety, FailedFetchesFallBackToTyping)
{
    RestoreAnswer onionBack{peers->server, "/chain/onion"};
    RestoreAnswer passBack{peers->server, "/chain/pass"};
    openPrepared();
    const QString before = ApiService::onionAdres;
    peers->server.set("/chain/onion", TestAnswer::drop());
    peers->server.set("/chain/pass", TestAnswer::json(R"({"error":"no passes today"})"));

    // A 55-character name is refused after the pass is typed, and nothing is stored.
    {
        auto setUp = state->_stelOnionIn();
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
        EXPECT_TRUE(state->status().startsWith(QStringLiteral("could not fetch it ("))) << state->status().toStdString();
        EXPECT_TRUE(state->status().endsWith(QStringLiteral(") — type it by hand")));
        // The proposal stays the address held.
        EXPECT_EQ(state->dialogText(), before);
        answer(QStringLiteral("Onion address"), kServerOnion.mid(1));
        ASSERT_TRUE(waitFor([&] { return state->promptOpen(); }));
        EXPECT_EQ(state->status(), QStringLiteral("could not get a pass: no passes today"));
        EXPECT_EQ(state->promptHint(), WalletPanelState::passPrefix + QStringLiteral("…"));
        EXPECT_EQ(state->promptExplanation(), QStringLiteral("The pass this device uses to reach the node."));
        EXPECT_EQ(state->dialogText(), QString());
        answer(QStringLiteral("Pass for this device"), QStringLiteral("typed-pass"));
        await(std::move(setUp));
        EXPECT_TRUE(state->status().endsWith(QStringLiteral("— this one has 61"))) << state->status().toStdString();
        EXPECT_EQ(ApiService::onionAdres, before);
        EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("device-pass-1"));
    }

    // An empty pass stops the set-up.
    {
        auto setUp = state->_stelOnionIn();
        answer(QStringLiteral("Onion address"), kServerOnion);
        answer(QStringLiteral("Pass for this device"), QString());
        await(std::move(setUp));
        EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("device-pass-1"));
    }

    // A typed pass is taken, trimmed, and leaves no trace in the prompt's field.
    {
        auto setUp = state->_stelOnionIn();
        answer(QStringLiteral("Onion address"), kServerOnion);
        answer(QStringLiteral("Pass for this device"), QStringLiteral("  typed-pass "));
        await(std::move(setUp));
        EXPECT_EQ(ApiService::ketenPas.toQString(), QStringLiteral("typed-pass"));
        EXPECT_EQ(state->dialogText(), QString());
        EXPECT_FALSE(prefs.getString(WalletPanelState::kPassKey).value_or(QString()).contains(QStringLiteral("typed-pass")));
    }

    // No answer to the address: nothing asked for a pass.
    {
        const auto asked = peers->server.requests().size();
        auto setUp = state->_stelOnionIn();
        answer(QStringLiteral("Onion address"), kServerOnion, false);
        await(std::move(setUp));
        int passAsks = 0;
        for (qsizetype i = qsizetype(asked); i < peers->server.requests().size(); ++i)
            passAsks += peers->server.requests()[i].path == "/chain/pass";
        EXPECT_EQ(passAsks, 0);
    }
}

TEST_F(WalletSafety, TorOnlySwitch)
{
    openPrepared();
    // No onion service answers: the switch goes back off, and is stored off.
    await(state->_zetTorAlleen(true));
    EXPECT_FALSE(ApiService::torAlleen);
    EXPECT_EQ(prefs.getBool(WalletPanelState::kTorOnlyKey), false);
    EXPECT_EQ(state->status(),
              QStringLiteral("Tor did not answer, so the switch stayed off — see WHERE DOES IT GET STUCK?"));
    EXPECT_FALSE(state->busy());

    withTor();
    ApiService::onionPauzeTot = Clock::current().nowMs() + 600000;
    await(state->_zetTorAlleen(true));
    EXPECT_TRUE(ApiService::torAlleen);
    EXPECT_EQ(prefs.getBool(WalletPanelState::kTorOnlyKey), true);
    EXPECT_EQ(state->status(), QStringLiteral("everything from this device now goes through Tor"));

    await(state->_zetTorAlleen(false));
    EXPECT_FALSE(ApiService::torAlleen);
    EXPECT_EQ(prefs.getBool(WalletPanelState::kTorOnlyKey), false);
    EXPECT_EQ(state->status(), QStringLiteral("back to whichever way works"));
}

TEST_F(WalletSafety, ForgetTorKeepsTheSwitch)
{
    openPrepared();
    ApiService::torAlleen = true;
    prefs.setBool(WalletPanelState::kTorOnlyKey, true);
    ApiService::onionFout = QStringLiteral("HTTP 502");
    ApiService::viaOnion = true;
    // The refresh that follows would prepare Tor again at once: the server has nothing this time.
    RestoreAnswer onionBack{peers->server, "/chain/onion"};
    peers->server.set("/chain/onion", TestAnswer::json(R"({"error":"closed"})"));
    await(state->_zetTorUit());
    EXPECT_TRUE(ApiService::onionAdres.isEmpty());
    EXPECT_TRUE(ApiService::ketenPas.empty());
    EXPECT_TRUE(ApiService::onionFout.isEmpty());
    EXPECT_FALSE(ApiService::viaOnion);
    EXPECT_FALSE(prefs.contains(WalletPanelState::kOnionKey));
    EXPECT_FALSE(prefs.contains(WalletPanelState::kPassKey));
    EXPECT_TRUE(ApiService::torAlleen);
    EXPECT_EQ(prefs.getBool(WalletPanelState::kTorOnlyKey), true);
    EXPECT_EQ(state->status(), QStringLiteral("this device forgot its Tor address and pass — everything runs in the "
                                              "open until you prepare it again"));
    EXPECT_FALSE(state->torReady());
    test::WalletPanelTest::settle(500);
    ApiService::torAlleen = false;
}

// A keyring that answers but does not let go of what it holds.
class KeepingKeyring final : public Sleutelbos {
public:
    QCoro::Task<bool> beschikbaar() override { co_return true; }
    QCoro::Task<std::optional<QString>> lees(QString) override { co_return QStringLiteral("kept-pass"); }
    QCoro::Task<bool> schrijf(QString, QString) override { co_return true; }
    QCoro::Task<Wissen> wis(QString) override { co_return Wissen::gehouden; }
};

// When the keyring keeps the pass, forgetting Tor says so, and the kept pass is not used: not now,
// nor at the next start.
TEST_F(WalletSafety, ForgetTorSaysWhenTheKeyringKeepsThePass)
{
    openPrepared();
    KeepingKeyring keeping;
    Sleutelbos::Override useKeeping{keeping};
    await(state->_zetTorUit());
    EXPECT_EQ(state->status(), QStringLiteral("this device forgot its Tor address, but the keyring kept the pass — it "
                                              "is not used, and everything runs in the open until you prepare Tor "
                                              "again"));
    EXPECT_EQ(state->torLeft(), QStringLiteral("keyring-kept"));
    EXPECT_TRUE(ApiService::ketenPas.empty());
    state = std::make_unique<WalletPanelState>();
    startPanel();
    ASSERT_TRUE(waitFor([&] { return !state->passPlace().isEmpty(); }));
    EXPECT_TRUE(ApiService::ketenPas.empty());
    EXPECT_EQ(state->torLeft(), QStringLiteral("keyring-kept"));
}

// FORGET TOR through the SAFETY tab, on a settings file: neither the refresh that follows, nor a
// lock and an unlock, nor a second panel, nor a restart on the file prepares Tor again: no address
// or pass on disk, none asked of the server, and the tab says that Tor stays forgotten until
// CHANGE TOR SETUP, which brings it back.
TEST_F(WalletSafety, ForgottenTorStaysForgotten)
{
    onAFile();
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    ASSERT_TRUE(onDisk().contains("quenmark_onion="));
    ASSERT_TRUE(onDisk().contains("quenmark_pass="));
    showSafety();
    const qsizetype before = peers->server.requests().size();
    const auto nothingPrepared = [&] {
        EXPECT_FALSE(ApiService::torReady());
        EXPECT_EQ(asksOf("/chain/onion", before), 0);
        EXPECT_EQ(asksOf("/chain/pass", before), 0);
        const QByteArray disk = onDisk();
        EXPECT_FALSE(disk.contains("quenmark_onion=")) << disk.toStdString();
        EXPECT_FALSE(disk.contains("quenmark_pass=")) << disk.toStdString();
        EXPECT_TRUE(disk.contains("quenmark_tor_vergeten=")) << disk.toStdString();
    };

    tap("forgetTorButton");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("this device forgot its Tor address and pass — everything "
                                                          "runs in the open until you prepare it again")));
    // The refresh the press ends with, then another, a lock and an unlock.
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    nothingPrepared();
    model->refresh();
    model->lock();
    model->setPassword(test::kPassword);
    await(model->_unlock());
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    nothingPrepared();
    // A second panel of the same process reads the route settings and refreshes.
    startPanel();
    ASSERT_TRUE(waitFor([&] { return !state->passPlace().isEmpty() && WalletPanelState::lopend() == 0; }));
    nothingPrepared();
    state = std::make_unique<WalletPanelState>();

    const QString forgotten = QStringLiteral("You had this device forget its Tor address and pass. It asks for them "
                                             "again only when you press CHANGE TOR SETUP.");
    showSafety();
    EXPECT_EQ(text("forgottenNoteText"), forgotten);
    EXPECT_FALSE(scene->shows(QStringLiteral("torOnlyCard")));
    scrollTo("forgetTorButton");
    scene->screenshot(QStringLiteral("wallet_safety_tor_forgotten"));

    restart();
    nothingPrepared();
    showSafety();
    EXPECT_EQ(text("forgottenNoteText"), forgotten);
    await(model->_torDiagnose());
    EXPECT_TRUE(model->diagnosis().startsWith(QStringLiteral("0. this device has NO onion address or pass: you had it "
                                                             "forget them\n")))
        << model->diagnosis().toStdString();
    model->closeDiagnosis();

    // The user asks for it: Tor is back, on disk and after the next start. (Its test over the
    // onion finds no Tor here, and need not wait long to try once more.)
    ApiService::_onionHerhaalNa = std::chrono::milliseconds(10);
    tap("changeTorButton");
    ASSERT_TRUE(waitFor([&] { return model->promptOpen(); }));
    EXPECT_EQ(model->dialogText(), kServerOnion);
    model->answerPrompt(true);
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }, 60000));
    EXPECT_TRUE(onDisk().contains("quenmark_onion="));
    EXPECT_TRUE(onDisk().contains("quenmark_pass="));
    EXPECT_FALSE(onDisk().contains("quenmark_tor_vergeten="));
    settle();
    EXPECT_FALSE(scene->shows(QStringLiteral("forgottenNote")));
    restart();
    EXPECT_TRUE(ApiService::torReady());
}

// Tor forgotten earlier, CHANGE TOR SETUP waits for the server's pass while another panel is built
// (the lock's gate, the desktop panel): that panel's start tidies what the forgetting left, which
// is no new FORGET TOR. The set-up the user asked for goes on to its end, on disk and after a
// restart. (It was dropped without a word: no Tor, the mark still there.)
TEST_F(WalletSafety, ASetUpIsKeptWhenAnotherPanelIsBuiltMeanwhile)
{
    onAFile();
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    showSafety();
    tap("forgetTorButton");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("this device forgot its Tor address and pass — everything "
                                                          "runs in the open until you prepare it again")));
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    ApiService::_onionHerhaalNa = std::chrono::milliseconds(10);
    RestoreAnswer passBack{peers->server, "/chain/pass"};
    peers->server.set("/chain/pass", TestAnswer::silent());
    const qsizetype before = peers->server.requests().size();
    tap("changeTorButton");
    ASSERT_TRUE(waitFor([&] { return model->promptOpen(); }));
    model->answerPrompt(true);
    ASSERT_TRUE(waitFor([&] { return asksOf("/chain/pass", before) == 1; }));
    // Another panel is built meanwhile.
    state = std::make_unique<WalletPanelState>();
    startPanel();
    ASSERT_TRUE(waitFor([&] { return !state->passPlace().isEmpty(); }));
    peers->server.answerSilent("/chain/pass");
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }, 60000));
    settle();
    EXPECT_TRUE(ApiService::torReady()) << "the set-up the user asked for was dropped; status: "
                                        << text("openStatusText").toStdString();
    EXPECT_TRUE(onDisk().contains("quenmark_onion="));
    EXPECT_TRUE(onDisk().contains("quenmark_pass="));
    EXPECT_FALSE(onDisk().contains("quenmark_tor_vergeten="));
    EXPECT_NE(text("openStatusText"), QStringLiteral("address fetched from the server"));
    EXPECT_FALSE(scene->shows(QStringLiteral("forgottenNote")));
    restart();
    EXPECT_TRUE(ApiService::torReady());
}

// CHANGE TOR SETUP waits for the server's pass when FORGET TOR is pressed. The forgetting took the
// address and the pass off the disk and said so; then the pass came, and the set-up wrote the
// address and the pass back, the mark that keeps Tor forgotten gone with them. What FORGET TOR
// forgot stays forgotten, on disk and after a restart, and its words stand.
TEST_F(WalletSafety, ASetUpCutByForgetTorKeepsNothing)
{
    onAFile();
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    showSafety();
    RestoreAnswer passBack{peers->server, "/chain/pass"};
    peers->server.set("/chain/pass", TestAnswer::silent());
    const qsizetype before = peers->server.requests().size();

    tap("changeTorButton");
    ASSERT_TRUE(waitFor([&] { return model->promptOpen(); }));
    EXPECT_EQ(model->dialogText(), kServerOnion);
    model->answerPrompt(true);
    ASSERT_TRUE(waitFor([&] { return asksOf("/chain/pass", before) == 1; }));
    settle();
    const QString forgot = QStringLiteral("this device forgot its Tor address and pass — everything runs in the open "
                                          "until you prepare it again");
    tap("forgetTorButton");
    ASSERT_TRUE(waitText("openStatusText", forgot));
    // The pass comes after all.
    peers->server.answerSilent("/chain/pass");
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }, 60000));
    settle();
    EXPECT_EQ(text("openStatusText"), forgot);
    const auto nothingKept = [&] {
        EXPECT_FALSE(ApiService::torReady());
        EXPECT_TRUE(ApiService::onionAdres.isEmpty());
        EXPECT_TRUE(ApiService::ketenPas.empty());
        const QByteArray disk = onDisk();
        EXPECT_FALSE(disk.contains("quenmark_onion=")) << disk.toStdString();
        EXPECT_FALSE(disk.contains("quenmark_pass=")) << disk.toStdString();
        EXPECT_TRUE(disk.contains("quenmark_tor_vergeten=")) << disk.toStdString();
    };
    nothingKept();
    restart();
    nothingKept();
}

// A keyring that holds one pass and answers or stays silent, as the test says.
class SwitchedKeyring final : public Sleutelbos {
public:
    QCoro::Task<bool> beschikbaar() override { co_return answers; }
    QCoro::Task<std::optional<QString>> lees(QString) override
    {
        co_return answers ? held : std::nullopt;
    }
    QCoro::Task<bool> schrijf(QString, QString waarde) override
    {
        if (answers)
            held = waarde;
        co_return answers;
    }
    QCoro::Task<Wissen> wis(QString) override
    {
        if (!answers)
            co_return Wissen::zonderAntwoord;
        held.reset();
        co_return Wissen::weg;
    }

    bool answers = true;
    std::optional<QString> held;
};

// The pass is in the keyring, which does not answer when the user has Tor forgotten: the tab says
// the pass may still be in it, and it is used neither now nor after a start while the keyring
// stays silent. At the first start where the keyring answers, it is taken out.
TEST_F(WalletSafety, AKeyringThatDidNotAnswerIsNoForgottenPass)
{
    SwitchedKeyring keyring;
    Sleutelbos::Override useIt{keyring};
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    ASSERT_TRUE(waitFor([] { return WalletPanelState::lopend() == 0; }));
    ASSERT_TRUE(keyring.held.has_value());
    EXPECT_FALSE(prefs.contains(WalletPanelState::kPassKey));
    showSafety();

    keyring.answers = false;
    tap("forgetTorButton");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("this device forgot its Tor address, but the keyring did not "
                                                          "answer, so the pass may still be in it — it is not used, "
                                                          "and everything runs in the open until you prepare Tor again")));
    const QString silent = QStringLiteral("You had this device forget its Tor address and pass. It asks for them "
                                          "again only when you press CHANGE TOR SETUP. The keyring did not answer, "
                                          "so the pass may still be in it: this device does not use it, and takes it "
                                          "out at a start when the keyring answers.");
    settle();
    EXPECT_EQ(text("forgottenNoteText"), silent);
    scrollTo("forgetTorButton");
    scene->screenshot(QStringLiteral("wallet_safety_tor_forgotten_keyring_silent"));
    EXPECT_TRUE(keyring.held.has_value());
    EXPECT_TRUE(ApiService::ketenPas.empty());

    restart();
    EXPECT_TRUE(ApiService::ketenPas.empty());
    showSafety();
    EXPECT_EQ(text("forgottenNoteText"), silent);

    keyring.answers = true;
    restart();
    EXPECT_FALSE(keyring.held.has_value());
    EXPECT_TRUE(ApiService::ketenPas.empty());
    EXPECT_FALSE(ApiService::torReady());
    showSafety();
    EXPECT_EQ(text("forgottenNoteText"), QStringLiteral("You had this device forget its Tor address and pass. It asks "
                                                        "for them again only when you press CHANGE TOR SETUP."));
}

TEST_F(WalletSafety, Diagnosis)
{
    openPrepared();
    await(state->_torDiagnose());
    EXPECT_TRUE(state->diagnosis().startsWith(QStringLiteral("0. this device has an onion address and a pass\n\n")))
        << state->diagnosis().toStdString();
    EXPECT_GT(state->diagnosis().size(), 60);
    state->closeDiagnosis();
    EXPECT_TRUE(state->diagnosis().isEmpty());
    EXPECT_EQ(state->status(), QString());
}

TEST_F(WalletSafety, OnScreen)
{
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    const QString key = QString::fromLatin1(test::AnvilPeer::devAccounts()[1].privateKeyHex);
    const Account imported = await(wallet().importeerSleutel(SecretString(key)));
    wallet().select(0);
    settle();
    const int index = int(model->tabsNu().indexOf(QStringLiteral("SAFETY")));
    ASSERT_GE(index, 0);
    showTab(index);
    EXPECT_EQ(text("routeHeadingText"), QStringLiteral("HOW THIS DEVICE REACHES THE CHAIN"));
    EXPECT_EQ(text("torOnlyLabel"), QStringLiteral("WHICHEVER WAY WORKS"));
    EXPECT_TRUE(scene->find(QStringLiteral("torOnlyCard"))->isVisible());
    EXPECT_TRUE(text("importedTextText").startsWith(QStringLiteral("One account here was imported as a key.")));
    EXPECT_EQ(text("imported0Value"), SafetyTabModel::shortDisplay(imported.displayAddress()));
    // The secrets stay out of the view until asked for.
    EXPECT_FALSE(scene->shows(QStringLiteral("phraseSecret")));
    EXPECT_FALSE(scene->shows(QStringLiteral("keySecret")));
    EXPECT_EQ(model->shownPhrase(), QString());
    EXPECT_EQ(model->shownKey(), QString());
    scene->screenshot(QStringLiteral("wallet_safety_top"));

    tap("phraseButton");
    tap("keyButton");
    EXPECT_EQ(text("phraseSecretText"), test::kAbandon);
    EXPECT_EQ(text("keySecretText").size(), 64);
    EXPECT_EQ(text("keyOpensValue"), model->accountName());
    scrollTo("backupHeading");
    scene->screenshot(QStringLiteral("wallet_safety_backup"));
    // Where the device pass lives: no keyring answers here, so it is sealed under the phrase and
    // the route waits for the wallet to open after every start; SAFETY says so.
    EXPECT_EQ(text("lockPassLabel"), QStringLiteral("DEVICE PASS"));
    EXPECT_EQ(text("lockPassValue"), QStringLiteral("sealed under your phrase"));
    EXPECT_TRUE(text("passNoteText").startsWith(QStringLiteral("No keyring answered on this device")));
    scrollTo("keysHeading");
    scene->screenshot(QStringLiteral("wallet_safety_keys"));

    // Locked: both secrets are hidden again.
    model->lock();
    settle();
    EXPECT_FALSE(model->showPhrase());
    EXPECT_EQ(model->shownPhrase(), QString());
    EXPECT_EQ(model->shownKey(), QString());
}

// THROUGH TOR ONLY turned on where the onion answers: the tab row gains PRIVATE before SAFETY,
// and SAFETY stays the tab shown.
TEST_F(WalletSafety, TorOnlyKeepsSafetyShown)
{
    withTor();
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([] { return ApiService::torReady(); }));
    showTab(int(model->tabsNu().indexOf(QStringLiteral("SAFETY"))));
    ASSERT_FALSE(model->tabsNu().contains(QStringLiteral("PRIVATE")));
    tap("torOnlySwitch");
    ASSERT_TRUE(waitText("openStatusText", QStringLiteral("everything from this device now goes through Tor")));
    ASSERT_TRUE(waitFor([&] { return model->tabsNu().contains(QStringLiteral("PRIVATE")); }));
    settle();
    EXPECT_EQ(model->tabsNu().value(model->tab()), QStringLiteral("SAFETY"));
    EXPECT_TRUE(scene->shows(QStringLiteral("safetyTab")));
    EXPECT_FALSE(scene->shows(QStringLiteral("poolTab")));
    EXPECT_EQ(text("torOnlyLabel"), QStringLiteral("THROUGH TOR ONLY"));
    scrollTo("walletTab0");
    scene->screenshot(QStringLiteral("wallet_safety_tor_only"));
    ApiService::torAlleen = false;
}

TEST_F(WalletSafety, DiagnosisDialogOnScreen)
{
    load();
    openWalletHere();
    const int index = int(model->tabsNu().indexOf(QStringLiteral("SAFETY")));
    ASSERT_GE(index, 0);
    showTab(index);
    tap("diagnoseButton");
    ASSERT_TRUE(waitFor([&] { return !model->diagnosis().isEmpty(); }));
    settle();
    EXPECT_TRUE(scene->find(QStringLiteral("diagnosisDialog"))->isVisible());
    EXPECT_EQ(text("diagnosisText"), model->diagnosis());
    scene->screenshot(QStringLiteral("wallet_safety_diagnosis"));
    tap("diagnosisClose");
    EXPECT_FALSE(scene->find(QStringLiteral("diagnosisDialog"))->isVisible());
}

} // namespace
} // namespace qm
