// The application program's own end, with a change still on its way to the settings file: the
// test holds the file's lock (another program writing it), a new wallet is made in the window,
// and the program is ended by SIGTERM (or twice by SIGHUP, as a closed terminal may send), or by
// its window's close button. Once the file is free, the vault is on disk. SIGTERM's default ended
// the program where it stood, with the change lost. And a key being imported when SIGTERM comes is
// sealed and written before the program ends.

#include "http_test_server.h"
#include "lock_tries.h"
#include "player_preload.h"

#include "await.h"
#include "platform/one_instance.h"
#include "platform/preferences.h"
#include "wallet/wallet.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace qm::test {
namespace {

class AppExit : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        if (_app.state() != QProcess::NotRunning) {
            _app.kill();
            _app.waitForFinished(10000);
        }
    }

    QString settingsFile() const { return _home.path() + QStringLiteral("/config/QuenMark/QuenMark.ini"); }

    // The program with the player in `role`, its folders in the test's own, every peer it would
    // reach on its own at a closed loopback port.
    void start(const QString &role) { startIn(_app, environmentFor(role)); }

    // `program` started as the application with `environment`, through `wrapper` (its program and
    // arguments before the application's) when one is given. The preload (the player, and a
    // sanitizer run's libraries) is the application's alone: the wrapper is a program of the
    // system, which cannot load a player built with the sanitizers' runtime, so it hands the
    // preload on through `env` to the application it starts.
    static void startIn(QProcess &program, QProcessEnvironment environment, const QStringList &wrapper = {})
    {
        QStringList command{QStringLiteral(QM_APPLICATION)};
        if (!wrapper.isEmpty() && environment.contains(QStringLiteral("LD_PRELOAD"))) {
            command.prepend(QStringLiteral("LD_PRELOAD=") + environment.value(QStringLiteral("LD_PRELOAD")));
            command.prepend(QStringLiteral("env"));
            environment.remove(QStringLiteral("LD_PRELOAD"));
        }
        command = wrapper + command;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(command.front(), command.mid(1));
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    QProcessEnvironment environmentFor(const QString &role) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString closed = QString::number(closedPort());
        const QString nowhere = QStringLiteral("http://127.0.0.1:") + closed;
        const std::pair<const char *, QString> values[] = {
            {"XDG_CONFIG_HOME", _home.path() + QStringLiteral("/config")},
            {"XDG_DATA_HOME", _home.path() + QStringLiteral("/data")},
            {"XDG_CACHE_HOME", _home.path() + QStringLiteral("/cache")},
            {"QM_APP_FOLDER", _home.path() + QStringLiteral("/app")},
            {"QM_LOCAL_HOST", QStringLiteral("127.0.0.1")},
            {"QM_NODE_PORT", closed},
            {"QM_HEALTH_PORT", closed},
            {"QM_SERVER_HOST", QStringLiteral("127.0.0.1")},
            {"QM_SERVER_PORT", closed},
            {"QM_SOCKS_HOST", QStringLiteral("127.0.0.1")},
            {"QM_SOCKS_PORT", closed},
            {"QM_RELAY_URL", nowhere},
            {"QM_EVMD_URL", nowhere + u'/'},
            {"QM_PRICE_URL", nowhere},
            {"QM_WORLD_CONNECT_HOST", QStringLiteral("127.0.0.1")},
            {"QM_WORLD_CONNECT_PORT", closed},
            {"QT_QPA_PLATFORM", QStringLiteral("xcb")},
            {"LD_PRELOAD", playerPreload(QStringLiteral(QM_DEMO_PLAYER))},
            {"DEMO_PLAYER_ROLE", role},
            {"DEMO_PLAYER_SHOTS", QStringLiteral(QM_SCREENSHOTS)},
            {"DEMO_PLAYER_GO", _home.path() + QStringLiteral("/go")},
        };
        for (const auto &[name, value] : values)
            environment.insert(QString::fromLatin1(name), value);
        return environment;
    }

    // Waits for the player's line; false when the program ended or the player failed first.
    bool player(const QByteArray &line, int ms) { return playerOf(_app, _output, line, ms); }

    static bool playerOf(QProcess &program, QByteArray &output, const QByteArray &line, int ms)
    {
        const bool seen = qm::test::waitUntil([&] {
            output += program.readAll();
            return output.contains("player: " + line + '\n') || output.contains("player: FAIL")
                || program.state() == QProcess::NotRunning;
        }, ms);
        return seen && output.contains("player: " + line + '\n');
    }

    // Plays a new wallet up to its write, which the test's lock holds back; `end` ends the
    // program meanwhile. Then frees the file and checks what the program left on it.
    void endWithAWriteUnderWay(const QString &role, const std::function<void()> &end)
    {
        start(role);
        ASSERT_TRUE(player("ready to create", 180000)) << _output.constData();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
        QLockFile otherProgram(settingsFile() + QStringLiteral(".lock"));
        ASSERT_TRUE(otherProgram.tryLock(0));
        QFile go(_home.path() + QStringLiteral("/go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        go.write("go");
        go.close();
        ASSERT_TRUE(player("create pressed", 60000)) << _output.constData();
        // The key's derivation, then the new wallet's write, which tries the file again and again
        // until it is free.
        LockTries tries(otherProgram.fileName());
        WAIT_FOR(tries.seen(), 60000);
        end();
        // The program waits for the file to write what it was asked for.
        qm::test::nothingHappensWithin(std::chrono::milliseconds(500));
        EXPECT_EQ(_app.state(), QProcess::Running) << _output.constData();
        otherProgram.unlock();
        ASSERT_TRUE(_app.waitForFinished(60000)) << _output.constData();
        _output += _app.readAll();
        EXPECT_EQ(_app.exitStatus(), QProcess::NormalExit) << _output.constData();
        EXPECT_EQ(_app.exitCode(), 0) << _output.constData();

        SettingsPreferences kept(settingsFile());
        EXPECT_TRUE(kept.getString(QStringLiteral("quenmark_vault")).has_value()) << _output.constData();
        EXPECT_EQ(kept.getBool(Wallet::kUnconfirmedKey), true);
    }

    QTemporaryDir _home;
    QProcess _app;
    QByteArray _output;
};

// Whether `signal`, sent to the process `program`, is still waiting to be taken by one of its
// threads (the process's pending set in /proc).
bool signalPending(pid_t program, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(program));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("ShdPnd:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1u;
    }
    return false;
}

// A logout (SIGHUP), a closed terminal or Ctrl-C (SIGINT), a plain kill (SIGTERM).
TEST_P(AppExit, ASignalWritesWhatIsPendingFirst)
{
    endWithAWriteUnderWay(QStringLiteral("exit-signal"), [this] {
        ASSERT_EQ(::kill(pid_t(_app.processId()), GetParam()), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Signals, AppExit, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

using AppWindowExit = AppExit;

// A closed terminal may send SIGHUP twice: the second, once the end is under way, waits for the
// final write like the first.
TEST_F(AppWindowExit, ASecondSignalWaitsForTheWriteToo)
{
    endWithAWriteUnderWay(QStringLiteral("exit-signal"), [this] {
        const pid_t program = pid_t(_app.processId());
        ASSERT_EQ(::kill(program, SIGHUP), 0);
        // The second comes once the program has taken the first (two pending would be one).
        WAIT_FOR(!signalPending(program, SIGHUP), 60000);
        ASSERT_EQ(::kill(program, SIGHUP), 0);
    });
}

// SIGTERM as an imported key is being sealed into the vault: the key is in the vault on disk.
TEST_F(AppWindowExit, AKeyBeingImportedIsKeptAtTheEnd)
{
    start(QStringLiteral("exit-import"));
    ASSERT_TRUE(player("import pressed", 180000)) << _output.constData();
    ASSERT_TRUE(_app.waitForFinished(60000)) << _output.constData();
    _output += _app.readAll();
    EXPECT_EQ(_app.exitStatus(), QProcess::NormalExit) << _output.constData();
    EXPECT_EQ(_app.exitCode(), 0) << _output.constData();

    SettingsPreferences kept(settingsFile());
    Preferences::Override useKept(kept);
    Wallet wallet;
    test::await(wallet.load());
    test::await(wallet.unlock(SecretString(std::string("exit password"))));
    ASSERT_EQ(wallet.ingevoerd().size(), 1u) << _output.constData();
    EXPECT_EQ(wallet.ingevoerd()[0].sleutel.str(), "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
}

TEST_F(AppWindowExit, ClosingTheWindowWritesWhatIsPendingFirst)
{
    endWithAWriteUnderWay(QStringLiteral("exit-window"), [this] {
        ASSERT_TRUE(player("window closed", 30000)) << _output.constData();
    });
}

// Two windows on one settings folder each wrote what they held over the other's: a new wallet in
// the second went over the first one's, whose words it had shown as the only copy. A second start
// on the same settings now brings the first window forward and ends, touching none of them.
using OneWindowPerSettings = AppExit;

TEST_F(OneWindowPerSettings, ASecondStartBringsTheFirstWindowForward)
{
    start(QStringLiteral("instance"));
    ASSERT_TRUE(player("focus elsewhere", 180000)) << _output.constData();
    const QByteArray before = [&] {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QProcess second;
    QProcessEnvironment environment = _app.processEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("DEMO_PLAYER_ROLE"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(QM_APPLICATION), {});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second start went on";
    const QByteArray said = second.readAll();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("Quen Mark is already open on the settings in "
                              + QFileInfo(OneInstance::resolvedFile(settingsFile())).absolutePath().toUtf8()
                              + ": its window is brought forward."))
        << said.constData();
    EXPECT_TRUE(player("window came forward", 60000)) << _output.constData();
    EXPECT_EQ(_app.state(), QProcess::Running);
    QFile file(settingsFile());
    EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
}

// The second program's end: what it said, its exit code, or none when it was still running after
// `ms` (then it is killed).
struct Ended {
    QByteArray said;
    std::optional<int> code;
};

Ended endOf(QProcess &program, int ms)
{
    Ended out;
    if (program.waitForFinished(ms) && program.exitStatus() == QProcess::NormalExit)
        out.code = program.exitCode();
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(10000);
    }
    out.said = program.readAll();
    return out;
}

// Settings reached through a link: another folder whose QuenMark folder, or whose QuenMark.ini,
// links to the first window's. The second start ran beside the first (the lock and the socket were
// named after the path as given); it brings the first window forward and ends.
class LinkedSettings : public AppExit {};

TEST_P(LinkedSettings, BringTheFirstWindowForward)
{
    const bool folderLink = GetParam() == 0;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    {
        // A settings file there already, as a user's synced one is.
        QFile made(settingsFile());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("[General]\n");
    }
    start(QStringLiteral("instance"));
    ASSERT_TRUE(player("focus elsewhere", 180000)) << _output.constData();

    const QString linked = _home.path() + QStringLiteral("/linked");
    if (folderLink) {
        ASSERT_TRUE(QDir().mkpath(linked));
        ASSERT_TRUE(QFile::link(QFileInfo(settingsFile()).absolutePath(), linked + QStringLiteral("/QuenMark")));
    } else {
        ASSERT_TRUE(QDir().mkpath(linked + QStringLiteral("/QuenMark")));
        ASSERT_TRUE(QFile::link(settingsFile(), linked + QStringLiteral("/QuenMark/QuenMark.ini")));
    }
    QProcess second;
    QProcessEnvironment environment = _app.processEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("DEMO_PLAYER_ROLE"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), linked);
    startIn(second, environment);
    const Ended ended = endOf(second, 60000);
    ASSERT_EQ(ended.code, 0) << "the second start went on: " << ended.said.constData();
    EXPECT_TRUE(ended.said.contains("Quen Mark is already open on the settings in "
                                    + QFileInfo(OneInstance::resolvedFile(settingsFile())).absolutePath().toUtf8()
                                    + ": its window is brought forward."))
        << ended.said.constData();
    EXPECT_TRUE(player("window came forward", 60000)) << _output.constData();
}

INSTANTIATE_TEST_SUITE_P(OneWindowPerSettings, LinkedSettings, ::testing::Values(0, 1),
                         [](const auto &info) { return std::string(info.param == 0 ? "Folder" : "File"); });

// QuenMark.ini a link to a link to the real file: the lock followed the whole chain, the store one
// link, so the new wallet's write replaced the middle link with a file of its own, and a second
// start, through the chain now cut, locked that file and ran beside the first window on it. The
// store writes where the lock is: the chain stays, and the second start brings the first forward.
TEST_F(OneWindowPerSettings, AChainOfLinksHasOneWindow)
{
    const QString real = _home.path() + QStringLiteral("/real/QuenMark.ini");
    const QString middle = _home.path() + QStringLiteral("/middle/QuenMark.ini");
    for (const QString &each : {real, middle, settingsFile()})
        ASSERT_TRUE(QDir().mkpath(QFileInfo(each).absolutePath()));
    {
        QFile made(real);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("[General]\n");
    }
    ASSERT_TRUE(QFile::link(real, middle));
    ASSERT_TRUE(QFile::link(middle, settingsFile()));
    start(QStringLiteral("exit-signal"));
    ASSERT_TRUE(player("ready to create", 180000)) << _output.constData();
    QFile go(_home.path() + QStringLiteral("/go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.write("go");
    go.close();
    ASSERT_TRUE(player("create pressed", 60000)) << _output.constData();
    // The new wallet is on disk, wherever the path leads now.
    const auto vaultWritten = [&] {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("quenmark_vault=");
    };
    WAIT_FOR(vaultWritten(), 120000);
    EXPECT_TRUE(QFileInfo(middle).isSymLink());

    QProcess second;
    QProcessEnvironment environment = _app.processEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("DEMO_PLAYER_ROLE"));
    startIn(second, environment);
    const Ended ended = endOf(second, 60000);
    EXPECT_EQ(ended.code, 0) << "the second start went on: " << ended.said.constData();
    EXPECT_TRUE(ended.said.contains(": its window is brought forward.")) << ended.said.constData();

    ::kill(pid_t(_app.processId()), SIGTERM);
    ASSERT_TRUE(_app.waitForFinished(60000)) << _output.constData();
    EXPECT_TRUE(QFileInfo(middle).isSymLink());
    EXPECT_TRUE(SettingsPreferences(real).getString(QStringLiteral("quenmark_vault")).has_value());
}

// A lock file that is there but cannot be held (here a link, which the lock never follows): the
// window ran with no lock and said nothing, so a second window could run beside it on the same
// settings. The start now ends before it reads the settings, saying which file and why.
TEST_F(OneWindowPerSettings, ALockThatCannotBeHeldStopsTheStartInWords)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    const QString lock = OneInstance::resolvedFile(settingsFile()) + QStringLiteral(".running");
    ASSERT_TRUE(QFile::link(_home.path() + QStringLiteral("/nowhere/QuenMark.ini.running"), lock));
    start(QStringLiteral("instance"));
    const bool ended = _app.waitForFinished(120000);
    _output += _app.readAll();
    ASSERT_TRUE(ended) << "the window ran without its lock: " << _output.constData();
    EXPECT_EQ(_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(_app.exitCode(), 1) << _output.constData();
    EXPECT_TRUE(_output.contains("Quen Mark cannot take its lock on the settings in "
                                 + QFileInfo(lock).absolutePath().toUtf8() + ": " + lock.toUtf8()
                                 + " cannot be held (it is a link, and the lock is taken on no file a link leads "
                                   "to). Without it a second window could write over this one's settings, so this "
                                   "one does not start. Remove "
                                 + lock.toUtf8() + " (it holds nothing else) and start again.\n"))
        << _output.constData();
    EXPECT_FALSE(_output.contains("player: window usable")) << _output.constData();
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));
}

// The process's own child under `unshare`: the program itself, the first process of its namespace.
std::optional<pid_t> childOf(qint64 parent)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const pid_t child = pid_t(children.readAll().trimmed().split(' ').value(0).toInt(&ok));
    return ok ? std::optional<pid_t>(child) : std::nullopt;
}

// A sandbox (Flatpak, a container) runs the program in a PID namespace of its own, as its first
// process. Killed with -9, its lock named process 1, and the next start, process 1 again, took it
// for a live window: every later start ended "already open ... only one window can use them".
TEST_F(OneWindowPerSettings, AWindowKilledInAPidNamespaceLetsTheNextStartIn)
{
    const QStringList unshare = {QStringLiteral("unshare"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                 QStringLiteral("--mount-proc"), QStringLiteral("--kill-child")};
    {
        QProcess probe;
        probe.start(unshare.front(), unshare.mid(1) + QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "this machine does not let a test make a PID namespace: "
                         << probe.readAllStandardError().constData() << probe.errorString().toStdString();
    }
    startIn(_app, environmentFor(QStringLiteral("instance")), unshare);
    ASSERT_TRUE(player("focus elsewhere", 180000)) << _output.constData();
    const std::optional<pid_t> program = childOf(_app.processId());
    ASSERT_TRUE(program.has_value());
    ASSERT_EQ(::kill(*program, SIGKILL), 0);
    ASSERT_TRUE(_app.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(settingsFile() + QStringLiteral(".running")));

    QProcess again;
    QByteArray output;
    startIn(again, environmentFor(QStringLiteral("instance")), unshare);
    const bool started = playerOf(again, output, "focus elsewhere", 180000);
    if (again.state() != QProcess::NotRunning) {
        again.kill();
        again.waitForFinished(10000);
    }
    output += again.readAll();
    EXPECT_TRUE(started) << output.constData();
    EXPECT_FALSE(output.contains("only one window can use them")) << output.constData();
}

// The socket a second start asks on could not be made (something is in its way): the first window
// said nothing, and a second start found nobody to ask. It is said when the first starts, and the
// second start names the lock that keeps it out.
TEST_F(OneWindowPerSettings, AWindowThatCannotListenSaysSo)
{
    const QString runtime = _home.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QString socket;
    {
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        socket = OneInstance(settingsFile()).socketPath();
        if (before.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", before);
    }
    ASSERT_TRUE(socket.startsWith(runtime + u'/')) << socket.toStdString();
    ASSERT_TRUE(QDir().mkpath(socket + QStringLiteral("/in-the-way")));

    QProcessEnvironment environment = environmentFor(QStringLiteral("instance"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    startIn(_app, environment);
    ASSERT_TRUE(player("focus elsewhere", 180000)) << _output.constData();
    const QString resolved = OneInstance::resolvedFile(settingsFile());
    EXPECT_TRUE(_output.contains("Quen Mark cannot listen for a second start on the settings in "
                                 + QFileInfo(resolved).absolutePath().toUtf8() + " (" + socket.toUtf8() + "): "))
        << _output.constData();

    QProcess second;
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("DEMO_PLAYER_ROLE"));
    startIn(second, environment);
    const Ended ended = endOf(second, 60000);
    EXPECT_EQ(ended.code, 1) << ended.said.constData();
    EXPECT_TRUE(ended.said.contains(": only one window can use them. Its lock on " + resolved.toUtf8()
                                    + ".running goes when that window ends."))
        << ended.said.constData();
}

// A user with no runtime folder of their own (the variable names a folder another user owns, and
// so does the fallback in the temporary folder): the window said it could not listen "(): ...",
// naming a socket that is not there. It says why, without one.
TEST_F(OneWindowPerSettings, AWindowWithNoRuntimeFolderSaysSoPlainly)
{
    const passwd *user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const QString runtime = _home.path() + QStringLiteral("/not-ours");
    const QString temporary = _home.path() + QStringLiteral("/tmp");
    const QString fallback = temporary + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
    for (const QString &folder : {runtime, fallback}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        if (::chown(QFile::encodeName(folder).constData(), ::geteuid() + 1, ::getegid()) != 0)
            GTEST_SKIP() << "a folder of another user cannot be made here";
    }
    QProcessEnvironment environment = environmentFor(QStringLiteral("instance"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    startIn(_app, environment);
    ASSERT_TRUE(player("focus elsewhere", 180000)) << _output.constData();
    EXPECT_TRUE(_output.contains("Quen Mark cannot listen for a second start on the settings in "
                                 + QFileInfo(OneInstance::resolvedFile(settingsFile())).absolutePath().toUtf8()
                                 + ": this user has no runtime folder to put it in. A second start will not bring "
                                   "this window forward.\n"))
        << _output.constData();
    EXPECT_FALSE(_output.contains("()")) << _output.constData();
}

} // namespace
} // namespace qm::test
