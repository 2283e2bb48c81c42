// One program per settings file: a second start on the same settings file is not the first, one
// on another file is, and a folder where no lock can be made stops nobody. (The real program's
// second start, which brings the first window forward, is tested by running it: OneWindowPerSettings.)
#include "platform/one_instance.h"
#include "held_to_modes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm {
namespace {

TEST(OneInstance, OnePerSettingsFile)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark/QuenMark.ini");
    OneInstance first(file);
    EXPECT_TRUE(first.first());
    OneInstance second(file);
    EXPECT_FALSE(second.first());
    EXPECT_EQ(second.firstProcess(), QCoreApplication::applicationPid());
    EXPECT_TRUE(OneInstance(folder.path() + QStringLiteral("/other/QuenMark.ini")).first());
    // Where no lock can be made (a file stands where the folder should be), the program goes on.
    QFile blocking(folder.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    EXPECT_TRUE(OneInstance(folder.path() + QStringLiteral("/blocked/QuenMark.ini")).first());
}

// The settings file through a link is the file it points at: a link of the file, of its folder, a
// link to a file not made yet, and a link of a link. The lock and the socket were named after the
// path as given, so a start through a link and one without it both ran, each writing over the
// other's wallet.
TEST(OneInstance, ALinkedSettingsFileOrFolderIsTheSameFile)
{
    QTemporaryDir root;
    const QString real = root.path() + QStringLiteral("/real/QuenMark");
    ASSERT_TRUE(QDir().mkpath(real));
    QFile made(real + QStringLiteral("/QuenMark.ini"));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/linked-file/QuenMark")));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/twice/QuenMark")));
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/QuenMark.ini"),
                            root.path() + QStringLiteral("/linked-file/QuenMark/QuenMark.ini")));
    ASSERT_TRUE(QFile::link(real, root.path() + QStringLiteral("/linked-folder/QuenMark")));
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/linked-file/QuenMark/QuenMark.ini"),
                            root.path() + QStringLiteral("/twice/QuenMark/QuenMark.ini")));
    const QString plain = real + QStringLiteral("/QuenMark.ini");

    OneInstance first(plain);
    ASSERT_TRUE(first.first());
    for (const char *through : {"/linked-file/QuenMark/QuenMark.ini", "/linked-folder/QuenMark/QuenMark.ini",
                                "/twice/QuenMark/QuenMark.ini"}) {
        SCOPED_TRACE(through);
        OneInstance later(root.path() + QString::fromLatin1(through));
        EXPECT_FALSE(later.first());
        EXPECT_EQ(later.settingsFile(), first.settingsFile());
        EXPECT_EQ(later.socketPath(), first.socketPath());
    }

    // A link to a settings file that is not there yet (a new user's synced folder).
    const QString empty = root.path() + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(empty + QStringLiteral("/QuenMark.ini"), root.path() + QStringLiteral("/dangling/QuenMark.ini")));
    OneInstance fresh(empty + QStringLiteral("/QuenMark.ini"));
    ASSERT_TRUE(fresh.first());
    OneInstance throughIt(root.path() + QStringLiteral("/dangling/QuenMark.ini"));
    EXPECT_FALSE(throughIt.first());
}

// The lock is the kernel's, held for the process: one whose process was killed with -9 is free at
// once, whatever process id its file names (in a PID namespace a restarted program has the number
// of the one killed, and a lock file of another machine names a number of that machine).
TEST(OneInstance, TheLockOfAKilledProcessIsFreeWhateverItsFileSays)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark.ini");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OneInstance held(file);
        const char said = held.first() ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        ::pause();
        ::_exit(0);
    }
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    EXPECT_EQ(said, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_FALSE(OneInstance(file).first());
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // Its file names this very process, as a restarted program's own number would.
    QFile lock(file + QStringLiteral(".running"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nquenmark\n" + QByteArray("another-host\n"));
    lock.close();
    OneInstance restarted(file);
    EXPECT_TRUE(restarted.first());
}

// A lock file that is there but cannot be held (a link, whether or not it leads anywhere, a folder
// in its way) let the window run with no lock and said nothing, so a second window ran beside it
// on the same settings. Such a start is not the first now and says why; a lock file the user made
// read-only is still held, so a second start finds it held.
TEST(OneInstance, ALockFileThatCannotBeHeldStopsTheStartAndSaysWhy)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark.ini");
    const QString lock = file + QStringLiteral(".running");
    struct Case {
        const char *name;
        std::function<bool()> make;
        QString why;
    };
    const std::vector<Case> cases = {
        {"a link to a file", [&] { return QFile::link(folder.path() + QStringLiteral("/elsewhere"), lock) && QFile(folder.path() + QStringLiteral("/elsewhere")).open(QIODevice::WriteOnly); },
         QStringLiteral("it is a link, and the lock is taken on no file a link leads to")},
        {"a link that leads nowhere", [&] { return QFile::link(folder.path() + QStringLiteral("/none/there"), lock); },
         QStringLiteral("it is a link, and the lock is taken on no file a link leads to")},
        {"a folder", [&] { return QDir().mkpath(lock); }, QStringLiteral("Is a directory")},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        QFile::remove(lock);
        QDir(lock).removeRecursively();
        ASSERT_TRUE(each.make());
        OneInstance start(file);
        EXPECT_FALSE(start.first());
        ASSERT_TRUE(start.lockProblem().has_value());
        EXPECT_EQ(*start.lockProblem(), each.why);
        EXPECT_EQ(start.lockFile(), lock);
    }
    QFile::remove(lock);
    QDir(lock).removeRecursively();

    // Read-only: the lock needs no write.
    {
        OneInstance made(file);
        ASSERT_TRUE(made.first());
    }
    ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0400), 0);
    test::HeldToModes modes;
    if (!modes.holds())
        GTEST_SKIP() << "the file's mode cannot be made to hold here";
    OneInstance first(file);
    EXPECT_TRUE(first.first());
    EXPECT_FALSE(first.lockProblem().has_value());
    OneInstance second(file);
    EXPECT_FALSE(second.first());
    EXPECT_FALSE(second.lockProblem().has_value());
}

// A lock file left on a file system mounted read-only stopped every start ("cannot be held
// (Read-only file system)", with advice to remove a file that cannot be removed there): the lock
// needs no write, so it is held read-only, and a second start beside it still finds it held.
TEST(OneInstance, AnOldLockFileOnAReadOnlyFileSystemIsHeld)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark.ini");
    {
        OneInstance earlier(file);
        ASSERT_TRUE(earlier.first());
    }
    ASSERT_TRUE(QFileInfo::exists(file + QStringLiteral(".running")));
    const QByteArray path = QFile::encodeName(folder.path());
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // In a mount namespace of its own, the folder bound onto itself read-only.
        char said[3] = {'s', 's', 's'};
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
            && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
            const bool readOnly = ::access(path.constData(), W_OK) != 0 && errno == EROFS;
            OneInstance first(file);
            OneInstance second(file);
            said[0] = readOnly ? 'r' : 'w';
            said[1] = first.first() && !first.lockProblem() ? 'y' : 'n';
            said[2] = !second.first() && !second.lockProblem() ? 'y' : 'n';
        }
        (void)!::write(answer[1], said, sizeof said);
        ::_exit(0);
    }
    char said[3] = {};
    const ssize_t got = ::read(answer[0], said, sizeof said);
    ::close(answer[0]);
    ::close(answer[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 3);
    if (said[0] != 'r')
        GTEST_SKIP() << "no read-only mount can be made here";
    EXPECT_EQ(said[1], 'y') << "the first start on a read-only file system runs";
    EXPECT_EQ(said[2], 'y') << "a second start beside it finds the lock held";
}

// The socket a later start asks on lies in the user's own runtime folder, where no other user can
// put one first: it lay in the shared temporary folder under a name anyone could work out. A
// socket that cannot listen is said.
TEST(OneInstance, TheSocketIsTheUsersOwnAndAFailureToListenIsSaid)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark.ini");
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    ASSERT_FALSE(runtime.isEmpty());
    {
        OneInstance first(file);
        ASSERT_TRUE(first.first());
        EXPECT_EQ(QFileInfo(first.socketPath()).absolutePath(), runtime);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(runtime).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, ::getuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(first.listenProblem(), std::nullopt);
    }
    // Something that is no socket and cannot be removed stands where it would listen.
    const QString socket = OneInstance(file).socketPath();
    ASSERT_TRUE(QDir().mkpath(socket + QStringLiteral("/in-the-way")));
    {
        OneInstance first(file);
        ASSERT_TRUE(first.first());
        ASSERT_TRUE(first.listenProblem().has_value());
        EXPECT_FALSE(first.listenProblem()->isEmpty());
    }
    QDir(socket).removeRecursively();
}

} // namespace
} // namespace qm
