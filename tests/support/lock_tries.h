#pragma once
// Whether another process is trying a lock file the test holds (the settings file's ".lock", held
// as another program writing it would). Qt's QLockFile, finding the file taken, opens it to read
// whose it is (to judge whether it is stale) at each try, up to its limit; the holder never opens
// it again. So a test waits for "the program's write now waits for the lock" instead of guessing
// how long the work before that write takes.

#include <QFile>
#include <QString>

#include <cerrno>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qm::test {

class LockTries {
public:
    // Watches `heldLockFile`, which the test has already locked: opens from now on are others'.
    explicit LockTries(const QString &heldLockFile)
        : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (_fd < 0 || ::inotify_add_watch(_fd, QFile::encodeName(heldLockFile).constData(), IN_OPEN) < 0)
            throw std::runtime_error("cannot watch " + heldLockFile.toStdString() + ": " + std::to_string(errno));
    }
    ~LockTries() { ::close(_fd); }
    LockTries(const LockTries &) = delete;
    LockTries &operator=(const LockTries &) = delete;

    // Whether another process has tried the lock since the watch began (reads what came since).
    bool seen()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(_fd, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                _seen = _seen || (event->mask & IN_OPEN);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return _seen;
    }

private:
    int _fd;
    bool _seen = false;
};

} // namespace qm::test
