/*
 * Finds the installed program, starts it on a port from freePort(), and returns from the
 * constructor once a connection succeeds and listensOn() confirms that the port belongs to the
 * started process. Otherwise it stops the process and tries another port, five times at most,
 * before it throws.
 */
#include "microsocks_peer.h"

#include "http_test_server.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <stdexcept>

namespace qm::test {

MicrosocksPeer::MicrosocksPeer(std::optional<QString> user, QString password)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
    if (program.isEmpty())
        throw std::runtime_error("microsocks is not installed (scripts/install-deps installs it)");
    // A port can be taken between the probe and the start: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        _port = freePort();
        QStringList args{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(_port)};
        // The password counts only together with a user; without one it is left out.
        if (user)
            args << QStringLiteral("-u") << *user << QStringLiteral("-P") << password;
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.setStandardOutputFile(QProcess::nullDevice());
        _process.start(program, args);
        if (!_process.waitForStarted(5000))
            throw std::runtime_error("microsocks did not start");
        QElapsedTimer clock;
        clock.start();
        // The loop also ends when the process has died, for instance because it could not bind the
        // port, so a lost port does not cost the full five seconds.
        while (clock.elapsed() < 5000 && _process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, _port);
            if (socket.waitForConnected(200)) {
                socket.abort();
                if (listensOn(_process.processId(), _port))
                    return;
                break;   // another program holds the port
            }
            QThread::msleep(20);
        }
        _process.kill();
        _process.waitForFinished(2000);
    }
    throw std::runtime_error("microsocks did not listen");
}

MicrosocksPeer::~MicrosocksPeer()
{
    // A polite stop first, then a kill after two seconds.
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(2000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
}

} // namespace qm::test
