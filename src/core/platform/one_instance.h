#pragma once
// One program per settings file. Two windows on one settings file each wrote what they held over
// what the other had written: a new wallet made in the second went over the first one's, whose
// words it had just shown as the only copy. So the first start holds a lock on a file beside the
// settings file ("<name>.running") for its whole run and listens on a local socket named after
// the file; a later start on the same file finds the lock held, asks the first to bring its
// window forward, and ends.
//
// The settings file is the one a path leads to: a linked file or folder names the file it points
// at, so that a start through a link finds the lock of a start without it. The lock is one the
// kernel holds for the process (flock) and lets go when the process ends however it ends: a
// process id written in a file said nothing in a PID namespace (a sandbox, a container), where a
// program killed with -9 restarts under its own old number, nor on a folder copied or synced
// from another machine. A lock file that cannot be made at all (a read-only folder, where the
// store cannot write either) stops nobody; one that is there but cannot be held (a link, a folder
// in its way) stops this start, which says so (lockProblem()): a window without the lock could
// write over another's settings.
// The socket lies in the user's own runtime folder, where no other user can put one first; when
// it cannot listen, listenProblem() says why.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <optional>

namespace qm {

class OneInstance final : public QObject {
    Q_OBJECT

public:
    explicit OneInstance(const QString &settingsFile, QObject *parent = nullptr);
    ~OneInstance() override;

    // The settings file a path leads to, through links of the file or of its folders; made of the
    // parts that exist when it does not exist yet.
    static QString resolvedFile(const QString &settingsFile);

    // This process is the one on the settings file.
    bool first() const { return _first; }
    // Why the lock file that is there cannot be held, if so: then this process is not first and
    // must not go on, whether or not another window runs.
    const std::optional<QString> &lockProblem() const { return _lockProblem; }
    // In a later start: asks the first to bring its window forward; true once it said it does.
    bool askFirstForward(int ms = 5000);
    // In a later start: the first one's process id as its lock file names it (as that process
    // sees it: in another PID namespace the number is that namespace's).
    std::optional<qint64> firstProcess() const;
    // The settings file as resolved, and the file whose lock the first start holds.
    const QString &settingsFile() const { return _file; }
    QString lockFile() const { return _file + QStringLiteral(".running"); }
    // The path of the socket a later start asks on.
    const QString &socketPath() const { return _socket; }
    // In the first start: why a later start cannot ask it for its window (the socket could not
    // listen), if it cannot.
    const std::optional<QString> &listenProblem() const { return _listenProblem; }

signals:
    // A later start asked for the window.
    void askedForward();

private:
    void listen();

    QString _file;
    QString _socket;
    int _lock = -1;
    QLocalServer _server;
    bool _first = false;
    std::optional<QString> _listenProblem;
    std::optional<QString> _lockProblem;
};

} // namespace qm
