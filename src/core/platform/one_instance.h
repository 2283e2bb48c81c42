#pragma once
// One program per settings folder. Two windows on one settings file each wrote what they held over
// what the other had written: a new wallet made in the second went over the first one's, whose
// words it had just shown as the only copy. So the first start holds a lock beside the settings
// file ("<name>.running") for its whole run and listens on a local socket named after the file; a
// later start on the same file finds the lock held, asks the first to bring its window forward,
// and ends. A lock left by a process that has ended is taken over; one that cannot be made at all
// (a read-only folder) stops nobody.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <optional>

namespace qm {

class OneInstance final : public QObject {
    Q_OBJECT

public:
    explicit OneInstance(const QString &settingsFile, QObject *parent = nullptr);
    ~OneInstance() override;

    // This process is the one on the settings file.
    bool first() const { return _first; }
    // In a later start: asks the first to bring its window forward; true once it said it does.
    bool askFirstForward(int ms = 5000);
    // In a later start: the first one's process id, when its lock names one.
    std::optional<qint64> firstProcess() const;

signals:
    // A later start asked for the window.
    void askedForward();

private:
    QLockFile _lock;
    QLocalServer _server;
    QString _name;
    bool _first = false;
};

} // namespace qm
