#pragma once
// A SOCKS5 proxy for tests (RFC 1928 with the user name and password method of RFC 1929) on a
// free loopback port. It records every connection (every byte received, the user name, the
// CONNECT target), maps host names (".onion" ones included) to local ports, and can misbehave on
// purpose: refuse, stall, close mid-handshake, pick another method, answer with any address type.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <optional>
#include <vector>

namespace qm::test {

class SocksTestServer : public QObject {
    Q_OBJECT
public:
    // The steps of the exchange at which the server can stall or close instead of answering.
    enum class Stage {
        Greeting,    // the method choice
        Auth,        // the user name and password reply
        Connect,     // the CONNECT reply
        ReplyHead,   // after the 4-byte head of the CONNECT reply (close only)
    };

    struct Behaviour {
        std::optional<quint8> methodAnswer;        // answer the greeting with this method, whatever was offered
        bool requireAuth = false;                  // a plain greeting gets 0xFF (no acceptable method)
        std::optional<QByteArray> acceptUser;      // when set, any other user name is refused
        quint8 authStatus = 0;                     // status of the user name and password reply
        std::optional<quint8> replyCode;           // force this CONNECT reply code
        quint8 addressType = 1;                    // of the bound address in the reply: 1, 3 or 4
        QByteArray boundDomain = "bound.test";     // for address type 3
        bool dribble = false;                      // send the replies one byte per event-loop turn
        std::optional<Stage> stallAt;              // never answer at this step
        std::optional<Stage> closeAt;              // close the connection at this step
    };

    struct Connection {
        QByteArray received;                       // every byte the client sent, tunnelled ones included
        qint64 sent = 0;                           // bytes written to the client, tunnelled ones included
        QByteArray methods;                        // the methods the greeting offered
        std::optional<QByteArray> user;            // the user name (the circuit name)
        QByteArray password;
        std::optional<QByteArray> host;            // the CONNECT target
        quint16 port = 0;
        bool tunnelled = false;                    // the CONNECT succeeded
        bool closed = false;                       // the connection has ended
    };

    explicit SocksTestServer(QObject *parent = nullptr);
    ~SocksTestServer() override;

    quint16 port() const { return _server.serverPort(); }
    // CONNECTs to `host` go to 127.0.0.1:`localPort`. Unknown hosts get reply code 4.
    void route(const QString &host, quint16 localPort) { _routes.insert(host, localPort); }
    // CONNECTs to `host` go to 127.0.0.1 at the port asked, as an exit reaches a public host.
    void passThrough(const QString &host) { _routes.insert(host, 0); }
    void setBehaviour(const Behaviour &behaviour) { _behaviour = behaviour; }
    Behaviour &behaviour() { return _behaviour; }

    const std::vector<Connection> &connections() const { return _connections; }
    // The user names of all connections so far, in order (empty for a connection without one).
    QList<QByteArray> users() const;

private:
    class Session;
    void accept();

    QTcpServer _server;
    QHash<QString, quint16> _routes;
    Behaviour _behaviour;
    std::vector<Connection> _connections;
};

} // namespace qm::test
