#include "platform/one_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm {

namespace {

const QByteArray kForward = QByteArrayLiteral("forward\n");
const QByteArray kComing = QByteArrayLiteral("coming\n");

// The socket's path: in the user's own runtime folder (none without one), named after the
// resolved settings file, so that each settings file has its own.
QString socketPathOf(const QString &resolved)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QString();
    const QByteArray hash = QCryptographicHash::hash(resolved.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return folder + QStringLiteral("/quenmark-") + QString::fromLatin1(hash);
}

} // namespace

QString OneInstance::resolvedFile(const QString &settingsFile)
{
    QFileInfo info(QFileInfo(settingsFile).absoluteFilePath());
    // The file's own links, to a file that may not be there yet.
    for (int hop = 0; hop < 40 && info.isSymLink(); ++hop)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    // The folders that are there, through their links; then the rest as named.
    QString folder = info.absolutePath();
    QString rest = info.fileName();
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder) {
        rest = QFileInfo(folder).fileName() + u'/' + rest;
        folder = QFileInfo(folder).absolutePath();
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QDir(canonical.isEmpty() ? folder : canonical).filePath(rest);
}

OneInstance::OneInstance(const QString &settingsFile, QObject *parent)
    : QObject(parent), _file(resolvedFile(settingsFile)), _socket(socketPathOf(_file))
{
    QDir().mkpath(QFileInfo(_file).absolutePath());
#ifdef Q_OS_UNIX
    const QByteArray lockName = QFile::encodeName(lockFile());
    // Never through a link: what the lock file is emptied and written to is this file alone.
    _lock = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // One the user made read-only, or one on a read-only file system, locks all the same: a lock
    // asks for no write.
    if (_lock < 0 && (errno == EACCES || errno == EROFS))
        _lock = ::open(lockName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int failure = _lock < 0 ? errno : 0;
    if (_lock >= 0 && ::flock(_lock, LOCK_EX | LOCK_NB) != 0) {
        failure = errno;
        ::close(_lock);
        _lock = -1;
        // Held by another process.
        if (failure == EWOULDBLOCK) {
            _first = false;
            return;
        }
    }
    // A lock file that is there but cannot be held (a link, a folder in its way, a file system
    // without locks) would let a second window write the same settings unguarded: this start does
    // not go on, and says why.
    struct stat there {};
    if (_lock < 0 && ::lstat(lockName.constData(), &there) == 0) {
        _lockProblem = failure == ELOOP ? tr("it is a link, and the lock is taken on no file a link leads to")
                                        : QString::fromLocal8Bit(std::strerror(failure));
        _first = false;
        return;
    }
    // A lock file that cannot be made at all (a read-only folder) is no other window: the program
    // goes on, and the store, which cannot write there either, says why nothing can be saved.
    _first = true;
    if (_lock >= 0) {
        // Who holds it, for a later start to name (in the form an earlier build's lock took).
        const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QCoreApplication::applicationName().toUtf8() + '\n' + QHostInfo::localHostName().toUtf8() + '\n';
        if (::ftruncate(_lock, 0) == 0)
            (void)!::pwrite(_lock, holder.constData(), size_t(holder.size()), 0);
    }
#else
    _first = true;
#endif
    listen();
}

void OneInstance::listen()
{
    if (_socket.isEmpty()) {
        _listenProblem = tr("this user has no runtime folder to put it in");
        return;
    }
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(_socket)) {
        // A socket left by a first process that ended: this process holds the lock now.
        QLocalServer::removeServer(_socket);
        if (!_server.listen(_socket)) {
            _listenProblem = _server.errorString();
            return;
        }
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

OneInstance::~OneInstance()
{
    _server.close();
#ifdef Q_OS_UNIX
    // The kernel lets go of the lock with the file; the file stays, so that nobody who opened it
    // meanwhile holds a lock on a file no longer there.
    if (_lock >= 0)
        ::close(_lock);
#endif
}

bool OneInstance::askFirstForward(int ms)
{
    if (_first || _socket.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(_socket);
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
    if (_first)
        return std::nullopt;
    QFile lock(lockFile());
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = lock.readLine(64).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace qm
