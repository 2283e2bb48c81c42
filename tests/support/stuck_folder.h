#pragma once
// A folder whose writes can be made to fail for real: read-only, or full. Tests put a settings
// file in it, use it while it works, then stop it and see what a write says and what a restart
// finds.
//
// Run as root (as CI does), permissions stop nothing: the folder is then a small tmpfs of its own
// (2 MiB), remounted read-only, or filled by a file that takes all of its room. As another user
// the folder is made read-only by its mode, and "full" is a file-size limit of the process of
// nothing at all (every write fails with "File too large"). Where neither can be had, the test is
// skipped.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qm::test {

class StuckFolder {
public:
    // Makes `path` (created when missing); skip the test when `usable()` is false.
    explicit StuckFolder(QString path) : _path(std::move(path))
    {
        QDir().mkpath(_path);
        if (::geteuid() != 0) {
            _usable = true;
            return;
        }
        _mounted = ::mount("tmpfs", QFile::encodeName(_path).constData(), "tmpfs", 0, "size=2m,mode=0700") == 0;
        _usable = _mounted;
    }
    ~StuckFolder()
    {
        release();
        if (_mounted)
            ::umount2(QFile::encodeName(_path).constData(), MNT_DETACH);
    }
    StuckFolder(const StuckFolder &) = delete;
    StuckFolder &operator=(const StuckFolder &) = delete;

    bool usable() const { return _usable; }
    const QString &path() const { return _path; }

    // Every write into the folder fails from now on.
    void readOnly()
    {
        if (_mounted) {
            ASSERT_EQ(::mount("tmpfs", QFile::encodeName(_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                              "size=2m,mode=0700"),
                      0);
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(_path).constData(), 0500), 0);
        }
        _readOnly = true;
    }

    // No room is left: a file that grows fails.
    void full()
    {
        if (_mounted) {
            QFile filler(_path + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (filler.write(block) == block.size()) {
            }
            filler.close();
            // The last part of a block may still fit: what is left goes too.
            QFile rest(_path + QStringLiteral("/filler-rest"));
            if (rest.open(QIODevice::WriteOnly))
                while (rest.write("x", 1) == 1) {
                }
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            _limit = limit;
            // No file of the process may take a byte more.
            limit.rlim_cur = 0;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        _full = true;
    }

    // About `room` bytes are left: a small write goes through, a large one fails. (As another user,
    // every file of the process may grow to `room` bytes and no more.)
    void nearlyFull(qint64 room)
    {
        if (_mounted) {
            struct statvfs info {};
            ASSERT_EQ(::statvfs(QFile::encodeName(_path).constData(), &info), 0);
            const qint64 free = qint64(info.f_bavail) * qint64(info.f_frsize);
            ASSERT_GT(free, room);
            QFile filler(_path + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            for (qint64 left = free - room; left > 0; left -= block.size())
                filler.write(block.constData(), std::min<qint64>(left, block.size()));
            filler.close();
        } else {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
            _limit = limit;
            limit.rlim_cur = rlim_t(room);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        _full = true;
    }

    // Writable again, with room.
    void release()
    {
        if (_readOnly) {
            if (_mounted)
                ::mount("tmpfs", QFile::encodeName(_path).constData(), "tmpfs", MS_REMOUNT, "size=2m,mode=0700");
            else
                ::chmod(QFile::encodeName(_path).constData(), 0700);
            _readOnly = false;
        }
        if (_full) {
            if (_mounted) {
                QFile::remove(_path + QStringLiteral("/filler"));
                QFile::remove(_path + QStringLiteral("/filler-rest"));
            } else if (_limit) {
                ::setrlimit(RLIMIT_FSIZE, &*_limit);
                _limit.reset();
            }
            _full = false;
        }
    }

private:
    QString _path;
    bool _usable = false;
    bool _mounted = false;
    bool _readOnly = false;
    bool _full = false;
    std::optional<struct rlimit> _limit;
};

} // namespace qm::test
