#pragma once
// Requests over Tor without an HTTP library: SOCKS5 (RFC 1928, user name and password of
// RFC 1929) spoken to the local Tor proxy by hand, a minimal HTTP/1.1 request written onto the
// tunnelled socket, and the answer read until the peer closes. Writing the exchange ourselves is
// what lets every request carry its own circuit name (`kring`) as the SOCKS5 user name, so that
// Tor keeps the circuits of different transactions and addresses apart.

#include "base/error.h"
#include "base/wekker.h"
#include "crypto/hex.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qm {

// A Tor, SOCKS5 or onion transport failure; its text is shown unchanged.
QM_DECLARE_ERROR(OnionException);

// An answer that ran past onionMaxAnswerBytes: the transfer was stopped there. The route worked;
// the request asks for more than any route carries, so it is not tried again as it is.
class OnionTeGroot : public OnionException {
public:
    using OnionException::OnionException;
};

// An onion failure before any byte of the request left this device (no proxy, or the proxy or the
// onion service refused the circuit): what the request carried was not sent.
class OnionNietVerzonden : public OnionException {
public:
    using OnionException::OnionException;
};

// The TLS layer of httpsOverSocks refused the server (certificate, name, handshake).
QM_DECLARE_ERROR(TlsError);

// Where the proxy and the diagnosis' well-known onion are. The defaults are the local Tor (or
// Orbot) port; the configuration module fills this from the settings, tests point it at peers.
struct OnionSettings {
    QString socksHost = QStringLiteral("127.0.0.1");
    quint16 socksPort = 9050;
    // A public onion service that is almost always up (the Tor Project's web site).
    QString knownOnionHost =
        QStringLiteral("2gzyxa5ihm7nsggfxnu52rck2vv4rvmdlkiu3zzui5du4xyclen53wid.onion");
    quint16 knownOnionPort = 80;
};

// Extra request headers, written in the order given.
using OnionHeaders = std::vector<std::pair<QString, QString>>;

// The password of the user name and password method. Tor only looks at the user name to keep
// circuits apart, so one fixed byte serves every circuit.
inline constexpr char onionKringWachtwoord = 'q';

// The largest answer a request reads; a larger one fails instead of filling the memory.
inline constexpr qsizetype onionMaxAnswerBytes = 16 * 1024 * 1024;

// A node path: a slash, then letters, digits, "/", "_" and "-" only. Anything else raises
// ArgumentError "not a node path: " + path.
QString veiligPad(const QString &pad);

// Text that goes into a request line or a header must not be able to start a line of its own: a
// CR, LF or NUL raises ArgumentError "a request line or header may not contain a line break".
void zonderRegelbreuk(const QString &text);
// The same for every header name and value.
void zonderRegelbreuk(const OnionHeaders &headers);

// A name in the ".onion" special-use domain (RFC 7686), in any case, with or without a final dot.
bool isOnionNaam(const QString &host);

// Connects `socket` to host:port within `timeout`; gives the socket's error text (or "Connection
// timed out") when that does not work, nothing once connected. An onion name is refused without
// any look-up unless `systeemOnion` says that the system routes onion names itself (Tor as a
// system VPN, a setting of the user's).
QCoro::Task<std::optional<QString>> verbind(QAbstractSocket *socket, QString host, quint16 port,
                                            std::chrono::milliseconds timeout, bool systeemOnion = false);

// Sees every host name `verbind` is asked for, before anything is looked up (tests; none by default).
using VerbindWaarnemer = std::function<void(const QString &host)>;
void zetVerbindWaarnemer(VerbindWaarnemer waarnemer);

// A JSON POST of `body` to host:port through the SOCKS5 proxy, with `kring` as the circuit name
// (none: no authentication offered). `timeout` bounds the connect and each read. Returns the
// answer body of an HTTP 200 (chunked coding undone).
QCoro::Task<QString> rpcOverSocks(QString body, QString host, quint16 port, OnionHeaders headers = {},
                                  std::optional<QString> kring = std::nullopt,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(45),
                                  OnionSettings settings = {});

// The same exchange over a direct TCP connection to the onion name (Tor as a system VPN). The
// callers try it only when the user's setting says Tor is the system's network.
QCoro::Task<QString> rpcOverOnionDirect(QString body, QString host, quint16 port, OnionHeaders headers = {},
                                        std::chrono::milliseconds timeout = std::chrono::seconds(45));

// An HTTPS request (port 443 unless the address names another) through the proxy, TLS on top of
// the tunnel. `path` carries the query. The server must chain to the system's roots or to one of
// `extraRoots` (tests' CAs) and match `host`; with a `pin` (SHA-256 of the certificate, hex) no
// root is trusted and the pin alone decides, as in the pinned client.
QCoro::Task<QString> httpsOverSocks(QString body, OnionHeaders headers, QString host, QString method, QString path,
                                    OnionSettings settings = {}, QList<QSslCertificate> extraRoots = {},
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                    quint16 port = 443, QString pin = {});

// The three-step diagnosis text: is the proxy there, does our node answer, does a known onion.
QCoro::Task<QString> onionDiagnose(QString onionAdres, OnionSettings settings = {});

// ---- the pieces the calls share (public for the tests) ----

// Reads from one socket. It wakes on the socket's own signals (data, close, error) or its
// deadline, never by polling. `lees` and `restBytes` each get `timeout` from the moment they are called.
class Lezer : public QObject {
    Q_OBJECT
public:
    Lezer(QAbstractSocket *socket, std::chrono::milliseconds timeout, qsizetype maxBytes = onionMaxAnswerBytes);
    ~Lezer() override;

    // Exactly n bytes.
    QCoro::Task<QByteArray> lees(qsizetype n);
    // Everything until the peer closes, as bytes.
    QCoro::Task<QByteArray> restBytes();
    // Waits for the TLS handshake of a QSslSocket; its refusals raise TlsError.
    QCoro::Task<void> versleuteld();
    // Lets go of the socket (for the TLS layer to take over).
    void stop();

Q_SIGNALS:
    void changed();

private:
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onClosed();
    void throwIfBroken() const;

    QAbstractSocket *_socket;
    std::chrono::milliseconds _timeout;
    qsizetype _maxBytes;
    QByteArray _buffer;
    std::optional<QString> _error;
    QStringList _tlsFouten;
    bool _closed = false;
    bool _tooLarge = false;
    bool _subscribed = false;
    // Wakes the waiting step on every change: the change can come twice in one turn of the event
    // loop (data, then the close), and the second must not resume a step that has gone on.
    Wekker _wekker;
};

// The SOCKS5 greeting, with the user name and password step when there is a circuit name.
QCoro::Task<void> _groet(QAbstractSocket *socket, Lezer *lezer, std::optional<QString> kring);
// CONNECT to host:port and read the reply (the greeting has been done).
QCoro::Task<void> _socksConnect(QAbstractSocket *socket, Lezer *lezer, QString host, quint16 port);
// Greeting without circuit name and CONNECT, with a reader of its own that lets go at the end.
QCoro::Task<void> _socksHanddruk(QAbstractSocket *socket, QString host, quint16 port,
                                 std::chrono::milliseconds timeout);
// The text of a SOCKS5 reply code.
QString _socksFout(int code);
// Undoes the HTTP/1.1 chunked transfer coding when `chunked` is set.
Bytes _zonderChunks(ByteView body, bool chunked);

// An HTTP answer cut into its parts.
struct HttpAntwoord {
    QString statusLine;    // without its line break
    int status = -1;       // the status code, -1 when the status line is not HTTP
    QByteArray head;       // the head up to (not including) the empty line
    QByteArray body;       // the bytes after the empty line, still coded
    bool chunked = false;  // Transfer-Encoding ends in "chunked"
};
// Throws OnionException "the answer had no headers" when there is no empty line.
HttpAntwoord _ontleedAntwoord(const QByteArray &raw);

} // namespace qm
