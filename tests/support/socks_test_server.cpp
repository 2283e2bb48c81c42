#include "socks_test_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <stdexcept>

namespace qm::test {

class SocksTestServer::Session : public QObject {
public:
    Session(SocksTestServer *owner, QTcpSocket *client, std::size_t index)
        : QObject(owner), _owner(owner), _client(client), _index(index)
    {
        client->setParent(this);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QIODevice::readyRead, this, &Session::onClientData);
        connect(client, &QAbstractSocket::disconnected, this, &Session::onClientGone);
        onClientData();
    }

private:
    enum class State { Greeting, Auth, Request, Connecting, Tunnel, Stalled, Done };

    Connection &record() { return _owner->_connections[_index]; }
    const Behaviour &behaviour() const { return _owner->_behaviour; }

    void onClientData()
    {
        const QByteArray data = _client->readAll();
        if (data.isEmpty())
            return;
        record().received += data;
        if (_state == State::Tunnel && _upstream) {
            _upstream->write(data);
            return;
        }
        _in += data;
        pump();
    }

    void onClientGone()
    {
        record().closed = true;
        _state = State::Done;
        if (_upstream)
            _upstream->disconnectFromHost();
        deleteLater();
    }

    // Takes whole messages from the input while the state asks for one.
    void pump()
    {
        while (true) {
            const State before = _state;
            const qsizetype used = _in.size();
            switch (_state) {
            case State::Greeting:
                greeting();
                break;
            case State::Auth:
                auth();
                break;
            case State::Request:
                request();
                break;
            default:
                return;
            }
            if (_state == before && _in.size() == used)
                return; // waiting for more bytes
        }
    }

    bool stop(Stage stage)
    {
        if (behaviour().stallAt == stage) {
            _state = State::Stalled;
            return true;
        }
        if (behaviour().closeAt == stage) {
            _state = State::Done;
            _client->disconnectFromHost();
            return true;
        }
        return false;
    }

    void greeting()
    {
        if (_in.size() < 2 || _in.size() < 2 + quint8(_in[1]))
            return;
        const int n = quint8(_in[1]);
        const QByteArray methods = _in.mid(2, n);
        _in.remove(0, 2 + n);
        record().methods = methods;
        if (stop(Stage::Greeting))
            return;
        quint8 method = 0xff;
        if (behaviour().methodAnswer)
            method = *behaviour().methodAnswer;
        else if (methods.contains(char(2)))
            method = 2;
        else if (methods.contains(char(0)) && !behaviour().requireAuth)
            method = 0;
        send(QByteArray{"\x05"} + char(method));
        if (method == 2)
            _state = State::Auth;
        else if (method == 0)
            _state = State::Request;
        else
            finish();
    }

    void auth()
    {
        if (_in.size() < 2)
            return;
        const int ulen = quint8(_in[1]);
        if (_in.size() < 2 + ulen + 1)
            return;
        const int plen = quint8(_in[2 + ulen]);
        if (_in.size() < 3 + ulen + plen)
            return;
        record().user = _in.mid(2, ulen);
        record().password = _in.mid(3 + ulen, plen);
        _in.remove(0, 3 + ulen + plen);
        if (stop(Stage::Auth))
            return;
        quint8 status = behaviour().authStatus;
        if (behaviour().acceptUser && *behaviour().acceptUser != *record().user)
            status = 1;
        send(QByteArray{"\x01"} + char(status));
        if (status == 0)
            _state = State::Request;
        else
            finish();
    }

    void request()
    {
        if (_in.size() < 5)
            return;
        const quint8 command = _in[1];
        const quint8 type = _in[3];
        qsizetype length = 0;
        QByteArray host;
        if (type == 1) {
            length = 4 + 4 + 2;
            if (_in.size() < length)
                return;
            host = QHostAddress(qFromBigEndian<quint32>(_in.constData() + 4)).toString().toUtf8();
        } else if (type == 3) {
            length = 5 + quint8(_in[4]) + 2;
            if (_in.size() < length)
                return;
            host = _in.mid(5, quint8(_in[4]));
        } else if (type == 4) {
            length = 4 + 16 + 2;
            if (_in.size() < length)
                return;
            host = QHostAddress(reinterpret_cast<const quint8 *>(_in.constData() + 4)).toString().toUtf8();
        } else {
            reply(8);
            finish();
            return;
        }
        record().host = host;
        record().port = qFromBigEndian<quint16>(_in.constData() + length - 2);
        _in.remove(0, length);
        if (stop(Stage::Connect))
            return;
        if (behaviour().closeAt == Stage::ReplyHead) {
            send(QByteArray("\x05\x00\x00", 3) + char(behaviour().addressType));
            _state = State::Done;
            finish();
            return;
        }
        if (command != 1) {
            reply(7);
            finish();
            return;
        }
        if (behaviour().replyCode && *behaviour().replyCode != 0) {
            reply(*behaviour().replyCode);
            finish();
            return;
        }
        const auto route = _owner->_routes.constFind(QString::fromUtf8(host));
        if (route == _owner->_routes.constEnd()) {
            reply(4);
            finish();
            return;
        }
        _state = State::Connecting;
        _upstream = new QTcpSocket(this);
        _upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(_upstream, &QAbstractSocket::connected, this, [this] {
            reply(0);
            record().tunnelled = true;
            _state = State::Tunnel;
            if (!_in.isEmpty())
                _upstream->write(std::exchange(_in, {}));
        });
        connect(_upstream, &QIODevice::readyRead, this, [this] { send(_upstream->readAll(), false); });
        connect(_upstream, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (_state == State::Connecting) {
                reply(5);
                finish();
            }
        });
        connect(_upstream, &QAbstractSocket::disconnected, this, [this] {
            if (_state == State::Tunnel) {
                send(_upstream->readAll(), false);
                finish();
            }
        });
        _upstream->connectToHost(QHostAddress::LocalHost, route.value() ? route.value() : record().port);
    }

    void reply(quint8 code)
    {
        QByteArray r("\x05", 1);
        r += char(code);
        r += char(0);
        r += char(behaviour().addressType);
        switch (behaviour().addressType) {
        case 1:
            r += QByteArray("\x7f\x00\x00\x01", 4);
            break;
        case 3:
            r += char(behaviour().boundDomain.size());
            r += behaviour().boundDomain;
            break;
        case 4:
            r += QByteArray(15, '\0') + char(1);
            break;
        default:
            break;
        }
        r += QByteArray("\x04\x38", 2); // port 1080
        send(r);
    }

    // Writes to the client; when dribbling, one byte per event-loop turn.
    void send(const QByteArray &bytes, bool handshake = true)
    {
        if (bytes.isEmpty())
            return;
        record().sent += bytes.size();
        if (!_queue.isEmpty() || (handshake && behaviour().dribble)) {
            _queue += bytes;
            if (!_dribbling)
                dribble();
            return;
        }
        _client->write(bytes);
    }

    void dribble()
    {
        if (_queue.isEmpty()) {
            _dribbling = false;
            if (_closeWhenSent)
                _client->disconnectFromHost();
            return;
        }
        _dribbling = true;
        _client->write(_queue.first(1));
        _queue.remove(0, 1);
        QTimer::singleShot(1, this, [this] { dribble(); });
    }

    // Closes the client side once everything queued has gone out.
    void finish()
    {
        if (_state != State::Tunnel && _state != State::Done)
            _state = State::Done;
        if (_dribbling || !_queue.isEmpty())
            _closeWhenSent = true;
        else
            _client->disconnectFromHost();
    }

    SocksTestServer *_owner;
    QTcpSocket *_client;
    std::size_t _index;
    QPointer<QTcpSocket> _upstream;
    State _state = State::Greeting;
    QByteArray _in;
    QByteArray _queue;
    bool _dribbling = false;
    bool _closeWhenSent = false;
};

SocksTestServer::SocksTestServer(QObject *parent) : QObject(parent)
{
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("SocksTestServer: cannot listen on loopback");
    connect(&_server, &QTcpServer::newConnection, this, &SocksTestServer::accept);
}

SocksTestServer::~SocksTestServer()
{
    // The sessions write into _connections: they go before it does.
    qDeleteAll(findChildren<Session *>(Qt::FindDirectChildrenOnly));
}

void SocksTestServer::accept()
{
    while (QTcpSocket *client = _server.nextPendingConnection()) {
        _connections.emplace_back();
        new Session(this, client, _connections.size() - 1);
    }
}

QList<QByteArray> SocksTestServer::users() const
{
    QList<QByteArray> out;
    for (const Connection &c : _connections)
        out << c.user.value_or(QByteArray());
    return out;
}

} // namespace qm::test
