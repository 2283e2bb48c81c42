// The device pass in a real keyring: a private session bus (dbus-daemon) with an unlocked
// gnome-keyring in it, reached through the platform's Sleutelbos (QtKeychain, libsecret). The
// pass is readable at start without the seed and never sits in the preferences; older forms (plain,
// sealed under the seed) move into the keyring. Without a keyring the sealed form stays, and a plain
// pass stays where it is until it can be stored. FORGET TOR takes the pass out of the keyring too.
// A keyring that never answers is waited for without an event loop of its own, and asked once.

#include "device_pass.h"
#include "wallet_panel_fixture.h"

#include "crypto/vault.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"

#include "await.h"
#include "own_process.h"
#include "sandbox.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace qm {
namespace {

const QString kKey = QStringLiteral("quenmark_pass");

using test::await;

// A private session bus for this program, gone with it; this process talks to it from then on.
class PrivateBus {
public:
    explicit PrivateBus(const QString &root)
    {
        QDir().mkpath(root);

        // A bus that starts no services of its own: the system's session configuration would
        // start a second, locked keyring on the first call, before ours owns its name.
        QFile config(root + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the bus configuration");
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        config.close();
        // The bus ends with this program, never before it: the session bus connection the keyring
        // client opens ends its process (SIGTERM) when the bus goes away.
        endsWithThisProgram(_bus);
        _bus.setProgram(QStringLiteral("dbus-daemon"));
        _bus.setArguments({QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        _bus.start();
        if (!_bus.waitForStarted(10000))
            throw std::runtime_error("dbus-daemon did not start (scripts/install-deps installs it)");
        QByteArray address;
        for (int i = 0; i < 100 && !address.contains('\n'); ++i) {
            _bus.waitForReadyRead(100);
            address += _bus.readAllStandardOutput();
        }
        address = address.trimmed();
        if (address.isEmpty())
            throw std::runtime_error("dbus-daemon gave no address");
        // This process talks to the private bus from now on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        _address = QString::fromLatin1(address);
    }

    const QString &address() const { return _address; }

    static void endsWithThisProgram(QProcess &p)
    {
        p.setChildProcessModifier([] {
            ::setsid();
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
    }

private:
    QProcess _bus;
    QString _address;
};

// A session bus and an unlocked keyring for this program, gone with it.
class PrivateKeyring {
public:
    PrivateKeyring() : _bus(test::isolateUserData() + QStringLiteral("/keyring"))
    {
        const QString root = test::isolateUserData() + QStringLiteral("/keyring");
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray address = _bus.address().toLatin1();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        PrivateBus::endsWithThisProgram(_keyring);
        _keyring.setProcessEnvironment(env);
        _keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        _keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        _keyring.start();
        if (!_keyring.waitForStarted(10000))
            throw std::runtime_error("gnome-keyring-daemon did not start (scripts/install-deps installs it)");
        _keyring.write("keyring-test-password");
        _keyring.closeWriteChannel();
    }

private:
    PrivateBus _bus;
    QProcess _keyring;
};

// One keyring for the program's life (see above); the kernel ends it with the program. The
// whole-program run under Xvfb leaves these tests out, as the keyring would answer the tests after
// them.
PrivateKeyring &programKeyring()
{
    static PrivateKeyring *keyring = new PrivateKeyring;
    return *keyring;
}

// Waits until the program's keyring answers and stores (its login collection is made and unlocked
// a while after it owns its name on a busy machine). A verdict of "absent" from before it was
// there is asked again.
void keyringReady()
{
    programKeyring();
    Sleutelbos &bos = Sleutelbos::platform();
    ASSERT_TRUE(qm::test::waitUntil([&] {
        bos._opnieuw();
        return await(bos.beschikbaar());
    }, 30000)) << "the program's keyring never answered";
    WAIT_FOR(await(bos.schrijf(QStringLiteral("ready"), QStringLiteral("yes"))), 30000);
    await(bos.wis(kKey));
}

class DevicePassKeyring : public ::testing::Test {
protected:
    DevicePassKeyring() { keyringReady(); }

    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    SecretBytes seed{Bytes(64, 7)};
};

TEST_F(DevicePassKeyring, TheKeyringStoresReadsAndForgets)
{
    Sleutelbos &bos = Sleutelbos::platform();
    ASSERT_TRUE(await(bos.beschikbaar()));
    EXPECT_EQ(await(bos.lees(QStringLiteral("never written"))), std::nullopt);
    ASSERT_TRUE(await(bos.schrijf(QStringLiteral("a name"), QStringLiteral("a secret \u00e9"))));
    EXPECT_EQ(await(bos.lees(QStringLiteral("a name"))), QStringLiteral("a secret \u00e9"));
    EXPECT_EQ(await(bos.wis(QStringLiteral("a name"))), Wissen::weg);
    EXPECT_EQ(await(bos.lees(QStringLiteral("a name"))), std::nullopt);
    EXPECT_EQ(await(bos.wis(QStringLiteral("a name"))), Wissen::weg);
}

TEST_F(DevicePassKeyring, ThePassIsInTheKeyringAndReadableWithoutTheSeed)
{
    ASSERT_TRUE(await(device_pass::bewaar(SecretString(QStringLiteral("device-pass-1")), std::nullopt)));
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_TRUE(await(device_pass::opgeslagen()));
    EXPECT_EQ(await(device_pass::lees(std::nullopt))->toQString(), QStringLiteral("device-pass-1"));
    EXPECT_EQ(await(device_pass::plek()), QStringLiteral("keyring"));

    // Forgotten, it is gone from every store, and no pass is stored until Tor is set up again.
    await(device_pass::vergeet({}, device_pass::Door::gebruiker));
    EXPECT_EQ(await(device_pass::uitHetBos()), device_pass::Rest::niets);
    EXPECT_FALSE(await(device_pass::opgeslagen()));
    EXPECT_EQ(await(device_pass::lees(std::nullopt))->toQString(), QString());
    EXPECT_FALSE(await(device_pass::bewaar(SecretString(QStringLiteral("device-pass-2")), std::nullopt)));
    EXPECT_EQ(await(Sleutelbos::platform().lees(kKey)), std::nullopt);
}

TEST_F(DevicePassKeyring, OlderFormsMoveIntoTheKeyring)
{
    // Plain, from an older version: taken, in the keyring, gone from the preferences.
    prefs.setString(kKey, QStringLiteral("old-plain-pass"));
    EXPECT_FALSE(await(device_pass::opgeslagen()));
    EXPECT_EQ(await(device_pass::lees(std::nullopt))->toQString(), QStringLiteral("old-plain-pass"));
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_EQ(await(Sleutelbos::platform().lees(kKey)), QStringLiteral("old-plain-pass"));

    // Sealed under the seed while no keyring answered: waits for the seed, then moves.
    await(Sleutelbos::platform().wis(kKey));
    {
        GeenSleutelbos none;
        Sleutelbos::Override noKeyring(none);
        ASSERT_TRUE(await(device_pass::bewaar(SecretString(QStringLiteral("sealed-pass")), seed)));
        ASSERT_TRUE(prefs.contains(kKey));
        EXPECT_FALSE(prefs.getString(kKey)->contains(QStringLiteral("sealed-pass")));
    }
    EXPECT_EQ(await(device_pass::lees(std::nullopt)), std::nullopt);
    EXPECT_EQ(await(device_pass::lees(seed))->toQString(), QStringLiteral("sealed-pass"));
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_EQ(await(device_pass::lees(std::nullopt))->toQString(), QStringLiteral("sealed-pass"));
}

// FORGET TOR ON THIS DEVICE takes the pass out of the keyring as well: it does not come back at
// the next start of the panel, nor when the wallet changes.
class DevicePassKeyringPanel : public test::WalletPanelTest {
protected:
    DevicePassKeyringPanel() { keyringReady(); }

    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
};

TEST_F(DevicePassKeyringPanel, ForgettingTorTakesThePassOutOfTheKeyring)
{
    // No fresh pass from the server: what comes back could only be the forgotten one.
    peers->server.set("/chain/onion", test::TestAnswer::drop());
    peers->server.set("/chain/pass", test::TestAnswer::drop());
    ASSERT_TRUE(await(device_pass::bewaar(SecretString(QStringLiteral("forgotten-pass")), std::nullopt)));
    prefs.setString(WalletPanelState::kOnionKey, QStringLiteral("x.onion"));
    startPanel();
    ASSERT_TRUE(waitFor([] { return ApiService::ketenPas.toQString() == QStringLiteral("forgotten-pass"); }));
    EXPECT_EQ(state->passPlace(), QStringLiteral("keyring"));
    openWallet();

    state->forgetTor();
    // Forgotten once it is gone from every store.
    ASSERT_TRUE(waitFor([] { return ApiService::ketenPas.empty(); }));
    EXPECT_FALSE(prefs.contains(WalletPanelState::kPassKey));
    ASSERT_TRUE(waitFor([] { return !await(Sleutelbos::platform().lees(QStringLiteral("quenmark_pass"))); }));

    // A wallet change and a new panel read nothing back.
    wallet().lock();
    state->setPassword(test::kPassword);
    await(state->_unlock());
    settle();
    state = std::make_unique<WalletPanelState>();
    startPanel();
    settle(500);
    EXPECT_TRUE(ApiService::ketenPas.empty());
    EXPECT_FALSE(await(device_pass::opgeslagen()));
    for (const QByteArray &path : {QByteArrayLiteral("/chain/onion"), QByteArrayLiteral("/chain/pass")})
        peers->server.set(path, test::TestAnswer::json(test::RestTestServer::defaultDocuments().value(path)));
}

TEST(DevicePassWithoutKeyring, SealedUnderTheSeedOrNotAtAll)
{
    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    GeenDpapi noProtection;
    Dpapi::Override useDpapi(noProtection);
    GeenSleutelbos none;
    Sleutelbos::Override noKeyring(none);
    const SecretBytes seed{Bytes(64, 9)};

    EXPECT_FALSE(await(device_pass::bewaar(SecretString(QStringLiteral("pass")), std::nullopt)));
    EXPECT_FALSE(prefs.contains(kKey));
    ASSERT_TRUE(await(device_pass::bewaar(SecretString(QStringLiteral("pass")), seed)));
    EXPECT_FALSE(prefs.getString(kKey)->contains(QStringLiteral("pass")));
    EXPECT_EQ(await(device_pass::lees(std::nullopt)), std::nullopt);
    EXPECT_EQ(await(device_pass::lees(seed))->toQString(), QStringLiteral("pass"));
    EXPECT_EQ(await(device_pass::plek()), QStringLiteral("seed"));

    // A plain pass from an older version, with neither a keyring nor the seed at hand: it stays
    // where it is (removed, it would be lost with this run) until it can be sealed.
    prefs.setString(kKey, QStringLiteral("old-plain-pass"));
    EXPECT_EQ(await(device_pass::lees(std::nullopt))->toQString(), QStringLiteral("old-plain-pass"));
    EXPECT_EQ(prefs.getString(kKey), QStringLiteral("old-plain-pass"));
    EXPECT_FALSE(await(device_pass::opgeslagen()));
    EXPECT_EQ(await(device_pass::lees(seed))->toQString(), QStringLiteral("old-plain-pass"));
    ASSERT_TRUE(prefs.contains(kKey));
    EXPECT_FALSE(prefs.getString(kKey)->contains(QStringLiteral("old-plain-pass")));
    EXPECT_TRUE(await(device_pass::opgeslagen()));
}

// A Secret Service that owns its name on the bus and never answers (a keyring waiting behind an
// unlock dialog nobody sees, a hung daemon).
class SilentSecrets : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++asked;
        return true;   // taken, and never answered
    }
    int asked = 0;
};

TEST(DevicePassSilentKeyring, IsWaitedForWithoutALoopOfItsOwnAndAskedOnce)
{
    // The process keeps the first session bus its keyring client reached.
    if (test::ranInItsOwnProcess())
        return;
    // The bus stays for the rest of the program: the keyring client's connection to it ends the
    // process when it goes away, and the kernel ends the bus with the program.
    static PrivateBus &bus = *new PrivateBus(test::isolateUserData() + QStringLiteral("/silent-bus"));
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("silent-secrets"));
    ASSERT_TRUE(connection.isConnected());
    SilentSecrets secrets;
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/"), &secrets, QDBusConnection::SubPath));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.secrets")));

    MemoryPreferences prefs;
    Preferences::Override usePrefs(prefs);
    GeenDpapi noProtection;
    Dpapi::Override useDpapi(noProtection);
    const auto wait = Sleutelbos::wachtTijd;
    Sleutelbos::wachtTijd = std::chrono::milliseconds(800);
    Sleutelbos &bos = Sleutelbos::platform();
    bos._opnieuw();
    const int before = bos.peilingen();

    // The step returns to its caller unfinished; the caller's loop turns while it waits.
    QCoro::Task<std::optional<SecretString>> reading = device_pass::lees(std::nullopt);
    EXPECT_FALSE(reading.isReady()) << "the keyring was waited for before the step returned";
    EXPECT_EQ(QThread::currentThread()->loopLevel(), 0);
    const std::optional<SecretString> pass = await(std::move(reading));
    EXPECT_EQ(pass->toQString(), QString());
    EXPECT_GE(secrets.asked, 1);
    const int asked = secrets.asked;

    // Silent once is silent for the rest of the run: no second wait, no second ask. Whatever it
    // holds it may still hold: nothing there is forgotten.
    EXPECT_FALSE(await(device_pass::opgeslagen()));
    EXPECT_FALSE(await(device_pass::bewaar(SecretString(QStringLiteral("pass")), std::nullopt)));
    EXPECT_EQ(await(device_pass::lees(std::nullopt))->toQString(), QString());
    EXPECT_EQ(await(bos.wis(kKey)), Wissen::zonderAntwoord);
    await(device_pass::vergeet({}, device_pass::Door::gebruiker));
    EXPECT_EQ(await(device_pass::uitHetBos()), device_pass::Rest::bosZwijgt);
    EXPECT_EQ(bos.peilingen(), before + 1);
    EXPECT_EQ(secrets.asked, asked);
    Sleutelbos::wachtTijd = wait;
    bos._opnieuw();
    connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("silent-secrets"));
}

} // namespace
} // namespace qm
