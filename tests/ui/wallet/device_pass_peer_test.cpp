// The device pass in a real keyring: a private session bus (dbus-daemon) with an unlocked
// gnome-keyring in it, reached through the platform's Sleutelbos (QtKeychain, libsecret). The
// pass is readable at start without the seed and never sits in the preferences; older forms (plain,
// sealed under the seed) move into the keyring. Without a keyring the sealed form stays.

#include "device_pass.h"

#include "crypto/vault.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"

#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace qm {
namespace {

const QString kKey = QStringLiteral("quenmark_pass");

// A session bus and an unlocked keyring for this program, gone with it.
class PrivateKeyring {
public:
    PrivateKeyring()
    {
        const QString root = test::isolateUserData() + QStringLiteral("/keyring");
        QDir().mkpath(root + QStringLiteral("/run"));
        QFile::setPermissions(root + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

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
        // Both daemons end with this program, never before it: the session bus connection the
        // keyring client opens ends its process (SIGTERM) when the bus goes away.
        for (QProcess *p : {&_bus, &_keyring})
            p->setChildProcessModifier([] {
                ::setsid();
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            });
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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address));
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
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
    QProcess _bus;
    QProcess _keyring;
};

class DevicePassKeyring : public ::testing::Test {
protected:
    // One keyring for the program's life (see above); the kernel ends it with the program. The
    // whole-program run under Xvfb leaves these tests out, as the keyring would answer the
    // tests after them.
    static void SetUpTestSuite()
    {
        if (!keyring)
            keyring = new PrivateKeyring;
    }

    DevicePassKeyring()
    {
        // The keyring answers once it owns its name on the bus, and stores once its login
        // collection is made and unlocked, which takes a while longer on a busy machine.
        QTest::qWaitFor([] { return Sleutelbos::platform().beschikbaar(); }, 30000);
        QTest::qWaitFor([] { return Sleutelbos::platform().schrijf(QStringLiteral("ready"), QStringLiteral("yes")); }, 30000);
        Sleutelbos::platform().wis(kKey);
    }

    static inline PrivateKeyring *keyring = nullptr;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    SecretBytes seed{Bytes(64, 7)};
};

TEST_F(DevicePassKeyring, TheKeyringStoresReadsAndForgets)
{
    Sleutelbos &bos = Sleutelbos::platform();
    ASSERT_TRUE(bos.beschikbaar());
    EXPECT_EQ(bos.lees(QStringLiteral("never written")), std::nullopt);
    ASSERT_TRUE(bos.schrijf(QStringLiteral("a name"), QStringLiteral("a secret \u00e9")));
    EXPECT_EQ(bos.lees(QStringLiteral("a name")), QStringLiteral("a secret \u00e9"));
    EXPECT_TRUE(bos.wis(QStringLiteral("a name")));
    EXPECT_EQ(bos.lees(QStringLiteral("a name")), std::nullopt);
    EXPECT_TRUE(bos.wis(QStringLiteral("a name")));
}

TEST_F(DevicePassKeyring, ThePassIsInTheKeyringAndReadableWithoutTheSeed)
{
    ASSERT_TRUE(device_pass::bewaar(SecretString(QStringLiteral("device-pass-1")), nullptr));
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_TRUE(device_pass::opgeslagen());
    EXPECT_EQ(device_pass::lees(nullptr)->toQString(), QStringLiteral("device-pass-1"));

    // An empty pass forgets it everywhere.
    ASSERT_TRUE(device_pass::bewaar(SecretString(), nullptr));
    EXPECT_FALSE(device_pass::opgeslagen());
    EXPECT_EQ(device_pass::lees(nullptr)->toQString(), QString());
}

TEST_F(DevicePassKeyring, OlderFormsMoveIntoTheKeyring)
{
    // Plain, from an older version: taken, in the keyring, gone from the preferences.
    prefs.setString(kKey, QStringLiteral("old-plain-pass"));
    bool wasPlain = false;
    EXPECT_EQ(device_pass::lees(nullptr, &wasPlain)->toQString(), QStringLiteral("old-plain-pass"));
    EXPECT_TRUE(wasPlain);
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_EQ(Sleutelbos::platform().lees(kKey), QStringLiteral("old-plain-pass"));

    // Sealed under the seed while no keyring answered: waits for the seed, then moves.
    Sleutelbos::platform().wis(kKey);
    {
        GeenSleutelbos none;
        Sleutelbos::Override noKeyring(none);
        ASSERT_TRUE(device_pass::bewaar(SecretString(QStringLiteral("sealed-pass")), &seed));
        ASSERT_TRUE(prefs.contains(kKey));
        EXPECT_FALSE(prefs.getString(kKey)->contains(QStringLiteral("sealed-pass")));
    }
    EXPECT_EQ(device_pass::lees(nullptr), std::nullopt);
    EXPECT_EQ(device_pass::lees(&seed)->toQString(), QStringLiteral("sealed-pass"));
    EXPECT_FALSE(prefs.contains(kKey));
    EXPECT_EQ(device_pass::lees(nullptr)->toQString(), QStringLiteral("sealed-pass"));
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

    EXPECT_FALSE(device_pass::bewaar(SecretString(QStringLiteral("pass")), nullptr));
    EXPECT_FALSE(prefs.contains(kKey));
    ASSERT_TRUE(device_pass::bewaar(SecretString(QStringLiteral("pass")), &seed));
    EXPECT_FALSE(prefs.getString(kKey)->contains(QStringLiteral("pass")));
    EXPECT_EQ(device_pass::lees(nullptr), std::nullopt);
    EXPECT_EQ(device_pass::lees(&seed)->toQString(), QStringLiteral("pass"));
}

} // namespace
} // namespace qm
