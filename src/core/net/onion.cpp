/*
 * Carries one HTTP request per TCP connection, through a SOCKS5 proxy or straight to an onion
 * name, and takes the peer's close as the end of the answer. A call first checks and builds the
 * whole request as bytes, connects with `verbind`, goes through the SOCKS5 exchange where there is
 * a proxy, writes the request and then cuts the collected answer into head and body. One `Lezer`
 * at a time listens to a socket; it has to let go before TLS starts on that same socket. Each of
 * the three request calls also puts its socket in a process-wide list through `OpWeg`, so that the
 * end of the program can abort it.
 */
#include "net/onion.h"

#include "base/process_end.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

#include <memory>

namespace qm {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Zero or negative once the deadline has passed, which is what the waiting loops test for. The
// cast cuts towards zero, so with 0.4 ms left a loop already counts as out of time.
std::chrono::milliseconds over(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// Does not look at the text itself: a line break inside `line` would start a new header, so the
// calls run `zonderRegelbreuk` over their host and headers before they build a request.
void regel(QByteArray &out, const QString &line)
{
    out += line.toUtf8();
    out += "\r\n";
}

QByteArray jsonPost(const QString &pad, const QString &host, const QString &body, const OnionHeaders &headers)
{
    const QByteArray bodyBytes = body.toUtf8();
    QByteArray out;
    out.reserve(256 + bodyBytes.size());
    regel(out, QStringLiteral("POST ") + pad + QStringLiteral(" HTTP/1.1"));
    regel(out, QStringLiteral("Host: ") + host);
    regel(out, QStringLiteral("Content-Type: application/json"));
    // Counts the UTF-8 bytes and not the QString's units: a body of one "é" is 1 unit but 2 bytes,
    // and a length of 1 would cut it in half at the receiver.
    regel(out, QStringLiteral("Content-Length: ") + QString::number(bodyBytes.size()));
    // `restBytes` reads until the peer closes and does not look at the answer's own length, so a
    // connection kept open would run into the time-out.
    regel(out, QStringLiteral("Connection: close"));
    for (const auto &[name, value] : headers)
        regel(out, name + QStringLiteral(": ") + value);
    out += "\r\n";
    out += bodyBytes;
    return out;
}

QByteArray httpsRequest(const QString &method, const QString &path, const QString &host, const QString &body,
                        const OnionHeaders &headers)
{
    const QByteArray bodyBytes = body.toUtf8();
    QByteArray out;
    out.reserve(256 + bodyBytes.size());
    regel(out, method + u' ' + path + QStringLiteral(" HTTP/1.1"));
    regel(out, QStringLiteral("Host: ") + host);
    regel(out, QStringLiteral("Accept: application/json"));
    regel(out, QStringLiteral("User-Agent: orvane-wallet"));
    // A POST gets these headers even with an empty body, and then says "Content-Length: 0"; a GET
    // without a body gets neither of them.
    if (!body.isEmpty() || method == QStringLiteral("POST")) {
        // A content type among the caller's headers, in any letter case, replaces the JSON
        // default, so that the request does not carry two.
        bool eigenType = false;
        for (const auto &header : headers)
            eigenType = eigenType || header.first.compare(QStringLiteral("content-type"), Qt::CaseInsensitive) == 0;
        if (!eigenType)
            regel(out, QStringLiteral("Content-Type: application/json"));
        regel(out, QStringLiteral("Content-Length: ") + QString::number(bodyBytes.size()));
    }
    regel(out, QStringLiteral("Connection: close"));
    for (const auto &[name, value] : headers)
        regel(out, name + QStringLiteral(": ") + value);
    out += "\r\n";
    out += bodyBytes;
    return out;
}

// Walks from size line to size line. For "4\r\nWiki\r\n0\r\n\r\n" the first line ends at 1 and
// gives size 4, the data starts at 3, the next size line at 3 + 4 + 2 = 9, and the size 0 there
// ends the loop with "Wiki". A size line that is missing or not hexadecimal ends it too, with what
// was gathered so far.
QByteArray zonderChunks(QByteArrayView body, bool chunked)
{
    if (!chunked)
        return body.toByteArray();
    QByteArray out;
    out.reserve(body.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype eol = body.indexOf(QByteArrayView("\r\n"), pos);
        if (eol < 0)
            break;
        QByteArrayView sizeLine = body.sliced(pos, eol - pos);
        // A chunk extension (";name=value") says nothing about the size.
        if (const qsizetype semi = sizeLine.indexOf(';'); semi >= 0)
            sizeLine = sizeLine.first(semi);
        bool ok = false;
        const qulonglong size = sizeLine.toByteArray().trimmed().toULongLong(&ok, 16);
        if (!ok || size == 0)
            break;
        const qsizetype start = eol + 2;
        // Compared as unsigned before the size is narrowed: ffffffffffffffff would turn into -1 as
        // a qsizetype and pass a signed comparison. A chunk that claims more than is there gives
        // the bytes that did arrive.
        if (size > qulonglong(body.size() - start)) {
            out += body.sliced(start);
            break;
        }
        out += body.sliced(start, qsizetype(size));
        // The extra 2 steps over the line break that closes the chunk's data.
        pos = start + qsizetype(size) + 2;
        if (pos >= body.size())
            break;
    }
    return out;
}

// A cut at `n` UTF-16 units that never splits a surrogate pair.
QString eerste(const QString &text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    // With n = 200 and a high surrogate at index 199, the cut moves back to 199 and the whole pair
    // is dropped.
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QString jsonAntwoord(const QByteArray &raw)
{
    const HttpAntwoord antwoord = _ontleedAntwoord(raw);
    // Any status but 200 becomes an exception whose text holds "answered:" and the status line.
    // `probeer` searches for that word to tell a service that was reached from one that was not,
    // so the two texts have to change together.
    if (antwoord.status != 200)
        throw OnionException(QStringLiteral("the chain answered: ") + antwoord.statusLine);
    return QString::fromUtf8(zonderChunks(antwoord.body, antwoord.chunked));
}

QString noTorOn(const OnionSettings &settings, const QString &fout)
{
    return QStringLiteral("no Tor on ") + settings.socksHost + u':' + QString::number(settings.socksPort)
        + QStringLiteral(" — is Orbot running? (") + fout + u')';
}

} // namespace

namespace {

// A request of this file on its way. The program's end aborts its socket, as it aborts the HTTP
// clients' requests: a request over Tor waiting for its answer would otherwise keep the end
// waiting for it, or run on past it. A request the end cut short fails with "the app is closing";
// one already written may have arrived.
class OpWeg {
public:
    explicit OpWeg(QAbstractSocket *socket) : _socket(socket)
    {
        // The static initialiser runs once per process, when the first request is made, so the
        // handlers are registered a single time however many requests follow.
        static const bool endsWithTheProcess = [] {
            onProcessEnd(
                [] {
                    // A copy, because an `OpWeg` that goes away while the sockets are being
                    // aborted erases itself from the list, and that would upset a loop over the
                    // list itself.
                    const std::vector<OpWeg *> alle = lopend();
                    for (OpWeg *w : alle) {
                        // Set before the abort, since `abort()` emits socket signals at once and
                        // whatever looks at the flag afterwards must already see the reason.
                        w->_afgebroken = true;
                        w->_socket->abort();
                    }
                },
                [] { return !lopend().empty(); });
            return true;
        }();
        Q_UNUSED(endsWithTheProcess);
        lopend().push_back(this);
    }
    // The list holds bare pointers, so an entry has to leave it before its socket dies. The calls
    // declare the `OpWeg` after the socket, and reverse destruction gives that order.
    ~OpWeg() { std::erase(lopend(), this); }
    // The list knows an object by its address; a copy would not be in it and its socket would not
    // be aborted.
    OpWeg(const OpWeg &) = delete;
    OpWeg &operator=(const OpWeg &) = delete;

    // After a step the abort may have ended: the end's own failure. `verzonden`: whether any byte
    // of the request may have left.
    void nagaan(bool verzonden) const
    {
        if (!_afgebroken)
            return;
        if (verzonden)
            throw OnionException(QStringLiteral("the app is closing"));
        // The type tells the caller what may be repeated: this one promises that nothing of the
        // request went out, the plain `OnionException` above makes no such promise.
        throw OnionNietVerzonden(QStringLiteral("the app is closing"));
    }

private:
    static std::vector<OpWeg *> &lopend()
    {
        static std::vector<OpWeg *> alle;
        return alle;
    }
    QAbstractSocket *_socket;
    bool _afgebroken = false;
};

// The whole answer of a written request, or the end's failure when the end cut it short.
QCoro::Task<QByteArray> antwoordOf(Lezer &lezer, const OpWeg &opWeg)
{
    QByteArray antwoord;
    try {
        antwoord = co_await lezer.restBytes();
    } catch (const OnionException &) {
        // The end's abort can show up here as a broken connection; the check comes first so that
        // the caller gets the true reason instead.
        opWeg.nagaan(true);
        throw;
    }
    // An abort also closes the socket, and `restBytes` then returns normally with whatever it had.
    // Without this check a half answer would pass for a complete one.
    opWeg.nagaan(true);
    co_return antwoord;
}

} // namespace

namespace {
VerbindWaarnemer &waarnemer()
{
    // Empty until `zetVerbindWaarnemer` fills it, and an empty function tests false, so `verbind`
    // skips the call. One observer serves the whole process.
    static VerbindWaarnemer w;
    return w;
}
} // namespace

void zetVerbindWaarnemer(VerbindWaarnemer w)
{
    waarnemer() = std::move(w);
}

bool isOnionNaam(const QString &host)
{
    // Compared in one normal form: " Abc.ONION. " becomes "abc.onion" and matches, while
    // "notonion" does not, because the suffix includes its dot.
    QString naam = host.trimmed().toLower();
    while (naam.endsWith(u'.'))
        naam.chop(1);
    return naam == QLatin1String("onion") || naam.endsWith(QLatin1String(".onion"));
}

QCoro::Task<std::optional<QString>> verbind(QAbstractSocket *socket, QString host, quint16 port,
                                            std::chrono::milliseconds timeout, bool systeemOnion)
{
    // Called before the onion check, so the observer also sees names that are then refused.
    if (const VerbindWaarnemer &w = waarnemer())
        w(host);
    // Asking the system for an onion name leaks it to the DNS (RFC 7686): only Tor resolves them,
    // unless Tor itself is the system's network (a VPN-style Tor that the user has said is there).
    if (isOnionNaam(host) && !systeemOnion)
        co_return QStringLiteral("an onion name is reached only through Tor");
    // Fixed once for the name look-up and the connect together: of 8 s, a look-up of 5 s leaves 3
    // s.
    const auto deadline = Clock::now() + timeout;
    socket->connectToHost(host, port);
    // The state can change twice in one turn of the event loop (the name found, then connected at
    // once): the waker takes the changes, and the second finds nobody waiting.
    Wekker wekker;
    QObject::connect(socket, &QAbstractSocket::stateChanged, &wekker, &Wekker::wek, Qt::QueuedConnection);
    // The state is read before each wait, so a change that came before the signal was connected is
    // not missed.
    while (socket->state() != QAbstractSocket::ConnectedState) {
        // `connectToHost` has already left this state, so being back in it means that the attempt
        // failed and the error text is set.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            co_return socket->errorString();
        const auto left = over(deadline);
        if (left <= 0ms) {
            // Stops the attempt itself; otherwise the socket could still connect after the caller
            // was told that it had failed.
            socket->abort();
            co_return QStringLiteral("Connection timed out");
        }
        co_await wekker.wacht(left);
    }
    co_return std::nullopt;
}

void zonderRegelbreuk(const QString &text)
{
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            throw ArgumentError(QStringLiteral("a request line or header may not contain a line break"));
    }
}

void zonderRegelbreuk(const OnionHeaders &headers)
{
    for (const auto &[name, value] : headers) {
        zonderRegelbreuk(name);
        zonderRegelbreuk(value);
    }
}

// ---- Lezer ----

Lezer::Lezer(QAbstractSocket *socket, std::chrono::milliseconds timeout, qsizetype maxBytes)
    : _socket(socket), _timeout(timeout), _maxBytes(maxBytes)
{
    // Every change wakes the waiting step once the event loop has left the socket's handler.
    connect(this, &Lezer::changed, &_wekker, &Wekker::wek, Qt::QueuedConnection);
    connect(socket, &QIODevice::readyRead, this, &Lezer::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &Lezer::onError);
    connect(socket, &QAbstractSocket::disconnected, this, &Lezer::onClosed);
    connect(socket, &QIODevice::readChannelFinished, this, &Lezer::onClosed);
    if (auto *tls = qobject_cast<QSslSocket *>(socket)) {
        connect(tls, &QSslSocket::encrypted, this, &Lezer::changed);
        // Only collects the texts, and does not tell the socket to ignore the errors, so the
        // handshake still fails. `versleuteld` joins them into its message.
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const auto &error : errors)
                _tlsFouten << error.errorString();
            Q_EMIT changed();
        });
    }
    _subscribed = true;
    // Whatever arrived before the subscription belongs to this reader too.
    if (socket->bytesAvailable() > 0)
        onReadyRead();
    // A socket that is already closed sends no further close signal, so a waiting step would sit
    // out its whole time-out without this.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        _closed = true;
}

Lezer::~Lezer()
{
    stop();
}

void Lezer::stop()
{
    // Can be called again without effect: `restBytes`, an oversized answer and the destructor each
    // end up here.
    if (!_subscribed)
        return;
    _subscribed = false;
    // Cuts the socket's signals to this reader, so it no longer drains what arrives. Bytes already
    // in `_buffer` do not go back to the socket; whoever takes over sees only later ones.
    disconnect(_socket, nullptr, this, nullptr);
}

void Lezer::onReadyRead()
{
    if (_tooLarge)
        return;
    const QByteArray chunk = _socket->readAll();
    if (chunk.isEmpty())
        return;
    // Tested before appending, so `_buffer` never grows past `_maxBytes`; an answer of exactly
    // that size still passes.
    if (_buffer.size() + chunk.size() > _maxBytes) {
        // Stop listening; the waiting call fails and destroys the socket.
        _tooLarge = true;
        _buffer.clear();
        stop();
    } else {
        _buffer += chunk;
    }
    Q_EMIT changed();
}

void Lezer::onError(QAbstractSocket::SocketError error)
{
    // The peer closing is the normal end of an answer, not a failure.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    // Keeps the first error, which is nearest to the cause; later ones often only follow from it.
    if (!_error)
        _error = _socket->errorString();
    Q_EMIT changed();
}

void Lezer::onClosed()
{
    // One close can arrive three ways (the remote-closed error, `disconnected`,
    // `readChannelFinished`); only the first counts.
    if (_closed)
        return;
    // The last bytes have to be in `_buffer` before `_closed` is set, because `restBytes` ends on
    // that flag and takes the buffer as the whole answer.
    if (_socket->bytesAvailable() > 0)
        onReadyRead();
    _closed = true;
    Q_EMIT changed();
}

void Lezer::throwIfBroken() const
{
    if (_tooLarge)
        throw OnionTeGroot(QStringLiteral("the answer is larger than 16 MiB"));
    if (_error)
        throw OnionException(QStringLiteral("the connection broke: ") + *_error);
}

QCoro::Task<QByteArray> Lezer::lees(qsizetype n)
{
    const auto deadline = Clock::now() + _timeout;
    // Bytes already buffered win over an error or a close: a proxy that sends its refusal and
    // hangs up at once still gets its reply read.
    while (_buffer.size() < n) {
        throwIfBroken();
        if (_closed)
            throw OnionException(QStringLiteral("the connection closed mid-handshake"));
        const auto left = over(deadline);
        if (left <= 0ms)
            throw OnionException(QStringLiteral("no answer in time"));
        co_await _wekker.wacht(left);
    }
    QByteArray taken = _buffer.first(n);
    // What came beyond n bytes stays for the next `lees` or for `restBytes`.
    _buffer.remove(0, n);
    co_return taken;
}

QCoro::Task<QByteArray> Lezer::restBytes()
{
    const auto deadline = Clock::now() + _timeout;
    while (true) {
        if (_tooLarge)
            throwIfBroken();
        // Tested before the general error check: once the peer has closed, the gathered bytes are
        // returned even if an error was noted too. An error ends the wait only while the
        // connection still counts as open.
        if (_closed)
            break;
        throwIfBroken();
        const auto left = over(deadline);
        if (left <= 0ms)
            throw OnionException(QStringLiteral("no answer in time"));
        co_await _wekker.wacht(left);
    }
    stop();
    co_return std::exchange(_buffer, {});
}

QCoro::Task<void> Lezer::versleuteld()
{
    auto *tls = qobject_cast<QSslSocket *>(_socket);
    if (!tls)
        throw TlsError(QStringLiteral("this connection has no TLS layer"));
    const auto deadline = Clock::now() + _timeout;
    while (!tls->isEncrypted()) {
        // The certificate errors come first because they say the most; the general error and the
        // close usually follow from them. A time-out below is an `OnionException` and not a
        // `TlsError`, as the server refused nothing.
        if (!_tlsFouten.isEmpty())
            throw TlsError(_tlsFouten.join(QStringLiteral("; ")));
        if (_error)
            throw TlsError(*_error);
        if (_closed)
            throw TlsError(QStringLiteral("the server closed the connection during the TLS handshake"));
        const auto left = over(deadline);
        if (left <= 0ms)
            throw OnionException(QStringLiteral("no answer in time"));
        co_await _wekker.wacht(left);
    }
}

// ---- SOCKS5 ----

QString _socksFout(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Tor could not reach the service (yet). Is Orbot fully connected? "
                              "The first attempt after starting often needs a second try.");
    case 2:
        return QStringLiteral("the proxy refuses this connection");
    case 3:
        return QStringLiteral("no route to that address");
    case 4:
        return QStringLiteral("that host is unreachable");
    case 5:
        return QStringLiteral("the connection was refused — is the onion service running?");
    case 6:
        return QStringLiteral("the connection timed out");
    default:
        return QStringLiteral("the proxy refused it (code ") + QString::number(code) + u')';
    }
}

QCoro::Task<void> _groet(QAbstractSocket *socket, Lezer *lezer, std::optional<QString> kring)
{
    if (!kring) {
        // Version 5, one method offered, method 0 (no authentication). The length is given
        // outright because the zero byte would end the literal as a C string.
        socket->write(QByteArray("\x05\x01\x00", 3));
        const QByteArray keuze = co_await lezer->lees(2);
        if (keuze.at(0) != 5 || keuze.at(1) != 0)
            throw OnionException(QStringLiteral("this proxy does not speak plain SOCKS5"));
        co_return;
    }
    const QByteArray naam = kring->toUtf8();
    // The length goes out as a single byte, and it counts UTF-8 bytes, so a name with accents
    // reaches the limit before 255 characters.
    if (naam.isEmpty() || naam.size() > 255)
        throw OnionException(QStringLiteral("a circuit name is 1 to 255 bytes"));
    // Offers only method 2 (user name and password). With method 0 beside it the proxy could
    // choose that, and the circuit name would be dropped without a word.
    socket->write(QByteArray("\x05\x01\x02", 3));
    const QByteArray keuze = co_await lezer->lees(2);
    if (keuze.at(0) != 5 || keuze.at(1) != 2)
        throw OnionException(QStringLiteral(
            "this proxy will not keep circuits apart (no SOCKS5 username/password) — nothing was sent"));
    // For the name "ab" this gives six bytes: 1 (version), 2 (length), "a", "b", 1 (password
    // length) and the password byte.
    QByteArray auth;
    auth.reserve(naam.size() + 4);
    auth += char(1);
    auth += char(naam.size());
    auth += naam;
    auth += char(1);
    auth += onionKringWachtwoord;
    socket->write(auth);
    const QByteArray status = co_await lezer->lees(2);
    if (status.at(1) != 0)
        throw OnionException(QStringLiteral("the proxy refused the circuit name — nothing was sent"));
}

QCoro::Task<void> _socksConnect(QAbstractSocket *socket, Lezer *lezer, QString host, quint16 port)
{
    const QByteArray naam = host.toUtf8();
    if (naam.size() > 255)
        throw OnionException(QStringLiteral("that address is too long for SOCKS5"));
    // Version 5, CONNECT, a reserved zero, and address type 3: a name. The proxy gets the name
    // itself, so this device does not look it up.
    QByteArray verzoek("\x05\x01\x00\x03", 4);
    verzoek += char(naam.size());
    verzoek += naam;
    // The port goes high byte first: 8645 is 0x21C5 and is sent as 0x21, 0xC5.
    verzoek += char(port >> 8);
    verzoek += char(port & 0xff);
    socket->write(verzoek);

    const QByteArray kop = co_await lezer->lees(4);
    const int code = static_cast<std::uint8_t>(kop.at(1));
    if (code != 0)
        throw OnionException(_socksFout(code));
    // The bound address is of no use here but must be read to its end, or its bytes would stand in
    // front of the answer. IPv4 takes 4 + 2 port bytes, a name its length byte, the name and 2,
    // IPv6 16 + 2.
    switch (kop.at(3)) {
    case 1:
        co_await lezer->lees(6);
        break;
    case 3: {
        const QByteArray lengte = co_await lezer->lees(1);
        // The cast keeps a length above 127 from turning negative where `char` is signed.
        co_await lezer->lees(static_cast<std::uint8_t>(lengte.at(0)) + 2);
        break;
    }
    case 4:
        co_await lezer->lees(18);
        break;
    default:
        throw OnionException(QStringLiteral("the proxy answered with an address type this code does not know"));
    }
}

QCoro::Task<void> _socksHanddruk(QAbstractSocket *socket, QString host, quint16 port,
                                 std::chrono::milliseconds timeout)
{
    Lezer lezer(socket, timeout);
    co_await _groet(socket, &lezer, std::nullopt);
    co_await _socksConnect(socket, &lezer, host, port);
    // From here on the socket's bytes belong to the TLS layer; a reader still listening would
    // drain them from under it.
    lezer.stop();
}

// ---- HTTP ----

Bytes _zonderChunks(ByteView body, bool chunked)
{
    const QByteArray out = zonderChunks(
        QByteArrayView(reinterpret_cast<const char *>(body.data()), qsizetype(body.size())), chunked);
    return Bytes(out.begin(), out.end());
}

HttpAntwoord _ontleedAntwoord(const QByteArray &raw)
{
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        throw OnionException(QStringLiteral("the answer had no headers"));
    HttpAntwoord a;
    a.head = raw.first(end);
    a.body = raw.sliced(end + 4);

    const QList<QByteArray> lines = a.head.split('\n');
    // Splitting at the line feed leaves the carriage return on each line; the status line loses it
    // here, the header lines through `trimmed()`.
    QByteArray status = lines.first();
    if (status.endsWith('\r'))
        status.chop(1);
    a.statusLine = QString::fromUtf8(status);

    // "HTTP/1.1 200 OK": the version, then the code as three digits.
    const QList<QByteArray> parts = status.split(' ');
    // "HTTP/1.1 404 Not Found" splits into "HTTP/1.1", "404", "Not", "Found" and gives 404. A code
    // such as "099" or "20" leaves the status at -1, which the callers treat like any other status
    // that is not 200.
    if (parts.size() >= 2 && parts[0].startsWith("HTTP/") && parts[1].size() == 3) {
        bool ok = false;
        const int code = parts[1].toInt(&ok);
        if (ok && code >= 100 && parts[1].at(0) != '+')
            a.status = code;
    }

    // The last coding named by Transfer-Encoding decides whether the body is chunked.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).trimmed().toLower() != "transfer-encoding")
            continue;
        const QList<QByteArray> codings = line.sliced(colon + 1).split(',');
        // "gzip, chunked" counts as chunked, "chunked, gzip" does not. A later Transfer-Encoding
        // line overrules an earlier one.
        a.chunked = codings.last().trimmed().toLower() == "chunked";
    }
    return a;
}

QString veiligPad(const QString &pad)
{
    // The loop starts after the slash, so "/" alone passes and an empty path fails. Without ".",
    // "?" and "%" a path can hold no "..", no query and no escape.
    bool goed = pad.startsWith(u'/');
    for (qsizetype i = 1; goed && i < pad.size(); ++i) {
        const char16_t c = pad.at(i).unicode();
        goed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'/'
            || c == u'_' || c == u'-';
    }
    if (!goed)
        throw ArgumentError(QStringLiteral("not a node path: ") + pad);
    return pad;
}

// ---- the calls ----

QCoro::Task<QString> rpcOverSocks(QString body, QString host, quint16 port, OnionHeaders headers,
                                  std::optional<QString> kring, std::chrono::milliseconds timeout,
                                  OnionSettings settings)
{
    // Checked before a socket exists, so bad input raises `ArgumentError` without a connection
    // being made.
    zonderRegelbreuk(host);
    zonderRegelbreuk(headers);
    const QByteArray verzoek = jsonPost(veiligPad(QStringLiteral("/")), host, body, headers);

    auto socket = std::make_unique<QTcpSocket>();
    OpWeg opWeg(socket.get());
    const std::optional<QString> fout = co_await verbind(socket.get(), settings.socksHost, settings.socksPort, timeout);
    // Before looking at `fout`: an abort by the program's end also makes `verbind` fail, and would
    // otherwise be reported as a missing Tor.
    opWeg.nagaan(false);
    if (fout)
        throw OnionNietVerzonden(noTorOn(settings, *fout));
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Lezer lezer(socket.get(), timeout);
    // Until the circuit stands, nothing of the request has left this device.
    try {
        co_await _groet(socket.get(), &lezer, std::move(kring));
        co_await _socksConnect(socket.get(), &lezer, host, port);
    } catch (const OnionNietVerzonden &) {
        opWeg.nagaan(false);
        throw;
    } catch (const OnionException &e) {
        opWeg.nagaan(false);
        // The same text under the narrower type, so that the caller knows the request may be tried
        // another way without being sent twice.
        throw OnionNietVerzonden(e.text());
    }
    // The last point at which nothing has left. After the write below a failure is a plain
    // `OnionException`, since the request may have arrived.
    opWeg.nagaan(false);

    socket->write(verzoek);
    socket->flush();
    const QByteArray antwoord = co_await antwoordOf(lezer, opWeg);
    co_return jsonAntwoord(antwoord);
}

QCoro::Task<QString> rpcOverOnionDirect(QString body, QString host, quint16 port, OnionHeaders headers,
                                        std::chrono::milliseconds timeout)
{
    zonderRegelbreuk(host);
    zonderRegelbreuk(headers);
    const QByteArray verzoek = jsonPost(veiligPad(QStringLiteral("/")), host, body, headers);

    auto socket = std::make_unique<QTcpSocket>();
    OpWeg opWeg(socket.get());
    // Only called where the user has said that Tor is the system's network.
    const std::optional<QString> fout = co_await verbind(socket.get(), host, port, timeout, true);
    opWeg.nagaan(false);
    if (fout)
        throw OnionNietVerzonden(
            QStringLiteral("no route to that onion address -- is Orbot connected, with this app in its tunnel? (")
            + *fout + u')');
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Lezer lezer(socket.get(), timeout);
    socket->write(verzoek);
    socket->flush();
    const QByteArray antwoord = co_await antwoordOf(lezer, opWeg);
    co_return jsonAntwoord(antwoord);
}

QCoro::Task<QString> httpsOverSocks(QString body, OnionHeaders headers, QString host, QString method, QString path,
                                    OnionSettings settings, QList<QSslCertificate> extraRoots,
                                    std::chrono::milliseconds timeout, quint16 port, QString pin)
{
    zonderRegelbreuk(host);
    zonderRegelbreuk(method);
    zonderRegelbreuk(path);
    zonderRegelbreuk(headers);
    // A user's endpoint may name its own port; the Host header then carries it too.
    const QString hostKop = port == 443 ? host : host + u':' + QString::number(port);
    const QByteArray verzoek = httpsRequest(method, path, hostKop, body, headers);

    // One QSslSocket carries the plain SOCKS5 exchange first and then the TLS on top of it.
    auto socket = std::make_unique<QSslSocket>();
    OpWeg opWeg(socket.get());
    const std::optional<QString> fout = co_await verbind(socket.get(), settings.socksHost, settings.socksPort, timeout);
    opWeg.nagaan(false);
    if (fout)
        throw OnionException(noTorOn(settings, *fout));
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // No circuit name is passed, so unlike `rpcOverSocks` this call does not ask the proxy to keep
    // its circuit apart.
    co_await _socksHanddruk(socket.get(), host, port, timeout);

    QSslConfiguration tls = socket->sslConfiguration();
    const QString wanted = pin.trimmed().toLower();
    if (!wanted.isEmpty()) {
        // Pinned: no root at all; the certificate's digest alone decides, after the handshake.
        tls.setCaCertificates({});
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    } else {
        // The extra roots come on top of the system's, as in the plain client. The system's are
        // named outright: Qt loads them on demand only while no root was set by hand.
        if (!extraRoots.isEmpty())
            tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraRoots);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    socket->setSslConfiguration(tls);
    // The socket is connected to the proxy, so without this the certificate would be checked
    // against the proxy's name. It is the bare host, without the port that the Host header may
    // carry.
    socket->setPeerVerifyName(host);
    // Made before the encryption starts, so that no signal of the handshake is missed.
    Lezer lezer(socket.get(), timeout);
    socket->startClientEncryption();
    co_await lezer.versleuteld();
    // Runs after the handshake but before the write, so a server with another certificate gets
    // nothing of the request. A missing certificate gives an empty digest, which cannot equal the
    // non-empty `wanted`.
    if (!wanted.isEmpty()) {
        const QSslCertificate peer = socket->peerCertificate();
        const QString digest = peer.isNull() ? QString()
            : QString::fromLatin1(QCryptographicHash::hash(peer.toDer(), QCryptographicHash::Sha256).toHex());
        if (digest != wanted)
            throw TlsError(QStringLiteral("the server's certificate is not the pinned one"));
    }

    socket->write(verzoek);
    socket->flush();
    const QByteArray ruw = co_await antwoordOf(lezer, opWeg);
    const HttpAntwoord antwoord = _ontleedAntwoord(ruw);
    const QString tekst = QString::fromUtf8(zonderChunks(antwoord.body, antwoord.chunked));
    // Here the server's own words are shown, cut to 200 units, and the status line only when the
    // body is blank.
    if (antwoord.status != 200) {
        const QString kort = tekst.trimmed();
        if (kort.isEmpty())
            throw OnionException(QStringLiteral("the chain answered: ") + antwoord.statusLine);
        throw OnionException(eerste(kort, 200));
    }
    co_return tekst;
}

namespace {

// Any HTTP answer proves that the service was reached, whatever its status; a transport failure
// comes back as its own text, cut to 70 units. Only `OnionException` is caught, so the
// `ArgumentError` for an address with a line break goes on to the caller.
QCoro::Task<QString> probeer(QString host, quint16 port, OnionSettings settings)
{
    QString fout;
    try {
        auto probe = rpcOverSocks(QString(), host, port, OnionHeaders(), std::nullopt, 40s, settings);
        co_await std::move(probe);
        co_return QStringLiteral("answered");
    } catch (const OnionException &e) {
        fout = e.text();
    }
    // "the chain answered: HTTP/1.1 405 Method Not Allowed" becomes "reached (HTTP/1.1 405 Method
    // Not Allowed)": everything after the last colon.
    if (fout.contains(QStringLiteral("answered:")))
        co_return QStringLiteral("reached (") + fout.mid(fout.lastIndexOf(u':') + 1).trimmed() + u')';
    if (fout.size() > 70)
        co_return eerste(fout, 70) + QStringLiteral("…");
    co_return fout;
}

} // namespace

QCoro::Task<QString> onionDiagnose(QString onionAdres, OnionSettings settings)
{
    const QString proxy = settings.socksHost + u':' + QString::number(settings.socksPort);
    QStringList lines;
    {
        QTcpSocket socket;
        const std::optional<QString> fout = co_await verbind(&socket, settings.socksHost, settings.socksPort, 8s);
        if (fout) {
            lines << QStringLiteral("1. proxy on ") + proxy + QStringLiteral(" — NOT reachable")
                  << QStringLiteral("   Orbot is not giving its SOCKS port to other apps.")
                  << QStringLiteral("   Turn on Orbot VPN mode and put this app in its tunnel.");
            // Stops here, because both further steps go through the same proxy.
            co_return lines.join(u'\n');
        }
        socket.abort();
    }
    lines << QStringLiteral("1. proxy on ") + proxy + QStringLiteral(" — reachable");
    const QString ours = co_await probeer(onionAdres, 8645, settings);
    lines << QStringLiteral("2. our chain — ") + ours;
    // The comparison that gives the diagnosis its meaning: if this one answers and ours does not,
    // Tor works and the fault lies with our address or service.
    const QString known = co_await probeer(settings.knownOnionHost, settings.knownOnionPort, settings);
    lines << QStringLiteral("3. a known onion — ") + known;
    lines << QString() << QStringLiteral("Both failed? Then Tor is not through yet, or this network blocks")
          << QStringLiteral("it. Only ours failed? Then the address is wrong or the service is")
          << QStringLiteral("down — the address is 56 letters and digits before .onion.");
    co_return lines.join(u'\n');
}

} // namespace qm
