#include "platform/one_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace qm {

namespace {

// The socket's name: of the settings file, so that each settings folder has its own.
QString serverName(const QString &settingsFile)
{
    const QByteArray path = QFileInfo(settingsFile).absoluteFilePath().toUtf8();
    return QStringLiteral("quenmark-")
        + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

const QByteArray kForward = QByteArrayLiteral("forward\n");
const QByteArray kComing = QByteArrayLiteral("coming\n");

} // namespace

OneInstance::OneInstance(const QString &settingsFile, QObject *parent)
    : QObject(parent), _lock(settingsFile + QStringLiteral(".running")), _name(serverName(settingsFile))
{
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    // Only a process that has ended leaves its lock behind: no age makes a lock stale.
    _lock.setStaleLockTime(0);
    // A lock that cannot be made at all (a read-only folder) is no other window: the program goes
    // on, and the store says why nothing can be saved.
    _first = _lock.tryLock(0) || _lock.error() != QLockFile::LockFailedError;
    if (!_first)
        return;
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a first process that ended: this process holds the lock now.
    if (!_server.listen(_name)) {
        QLocalServer::removeServer(_name);
        _server.listen(_name);
    }
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == kForward) {
                    socket->write(kComing);
                    socket->flush();
                    emit askedForward();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

OneInstance::~OneInstance() = default;

bool OneInstance::askFirstForward(int ms)
{
    if (_first)
        return false;
    QLocalSocket socket;
    socket.connectToServer(_name);
    if (!socket.waitForConnected(ms))
        return false;
    socket.write(kForward);
    if (!socket.waitForBytesWritten(ms))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ms))
            return false;
    }
    return socket.readLine() == kComing;
}

std::optional<qint64> OneInstance::firstProcess() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (_first || !_lock.getLockInfo(&pid, &host, &application))
        return std::nullopt;
    return pid;
}

} // namespace qm
