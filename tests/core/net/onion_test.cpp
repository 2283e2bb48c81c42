// The pure pieces of the onion transport: reply-code texts, the chunked decoding, the answer
// parser and the node path check; and the socket reader's wake-ups.

#include "net/onion.h"

#include "await.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

#include <string>

using namespace qm;

namespace {

Bytes bytesOf(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

std::string stringOf(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(SocksFout, EveryCodeHasItsText)
{
    const std::pair<int, const char *> table[] = {
        {1, "Tor could not reach the service (yet). Is Orbot fully connected? The first attempt after starting "
            "often needs a second try."},
        {2, "the proxy refuses this connection"},
        {3, "no route to that address"},
        {4, "that host is unreachable"},
        {5, "the connection was refused — is the onion service running?"},
        {6, "the connection timed out"},
        {7, "the proxy refused it (code 7)"},
        {8, "the proxy refused it (code 8)"},
        {255, "the proxy refused it (code 255)"},
    };
    for (const auto &[code, text] : table)
        EXPECT_EQ(_socksFout(code), QString::fromUtf8(text)) << code;
}

TEST(ZonderChunks, UndoesTheChunkedCodingOnBytes)
{
    // "€" is E2 82 AC and "é" is C3 A9: both are cut across chunks here.
    const std::string euro = "\xE2\x82\xAC";
    const struct {
        const char *name;
        std::string in;
        bool chunked;
        std::string out;
    } table[] = {
        {"not chunked: unchanged", "5\r\nhello\r\n0\r\n\r\n", false, "5\r\nhello\r\n0\r\n\r\n"},
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", true, "hello"},
        {"two chunks, upper-case hex", "A\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n", true, "0123456789abc"},
        {"multi-byte characters split over chunks", "2\r\n\xE2\x82\r\n3\r\n\xAC\xC3\xA9\r\n0\r\n\r\n", true,
         euro + "\xC3\xA9"},
        {"trailers after the last chunk are dropped", "3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n", true, "abc"},
        {"a chunk extension is ignored", "3;name=value\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"blanks around the size", " 3 \r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"a chunk that runs past the end keeps what is there", "3\r\nabc\r\nA\r\nshort", true, "abcshort"},
        {"an unparsable size stops", "3\r\nabc\r\nzz\r\nmore\r\n", true, "abc"},
        {"an empty size line stops", "\r\nabc\r\n", true, ""},
        {"no line break at all", "abc", true, ""},
        {"empty body", "", true, ""},
        {"missing last chunk", "3\r\nabc\r\n", true, "abc"},
    };
    for (const auto &row : table)
        EXPECT_EQ(stringOf(_zonderChunks(bytesOf(row.in), row.chunked)), row.out) << row.name;
}

TEST(OntleedAntwoord, ReadsTheStatusCodeFromTheStatusLine)
{
    const struct {
        const char *statusLine;
        int status;
    } table[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 200", 200},
        {"HTTP/1.1 404 Not Found", 404},
        {"HTTP/1.1 500 200 is not the code", 500},   // " 200" elsewhere in the line is no success
        {"HTTP/1.1 2000 OK", -1},
        {"HTTP/1.1 +20 OK", -1},
        {"garbage 200 OK", -1},
        {"", -1},
    };
    for (const auto &row : table) {
        const QByteArray raw = QByteArray(row.statusLine) + "\r\nContent-Length: 2\r\n\r\n{}";
        const HttpAntwoord a = _ontleedAntwoord(raw);
        EXPECT_EQ(a.status, row.status) << row.statusLine;
        EXPECT_EQ(a.statusLine, QString::fromUtf8(row.statusLine));
        EXPECT_EQ(a.body, QByteArray("{}"));
    }
}

TEST(OntleedAntwoord, FindsTheChunkedCodingInItsHeader)
{
    const struct {
        const char *header;
        bool chunked;
    } table[] = {
        {"Transfer-Encoding: chunked", true},
        {"transfer-encoding:   Chunked  ", true},
        {"Transfer-Encoding: gzip, chunked", true},
        {"Transfer-Encoding: chunked, gzip", false},
        {"X-Note: chunked", false},
        {"Content-Length: 7", false},
    };
    for (const auto &row : table) {
        const QByteArray raw = QByteArray("HTTP/1.1 200 OK\r\n") + row.header + "\r\n\r\nbody";
        EXPECT_EQ(_ontleedAntwoord(raw).chunked, row.chunked) << row.header;
    }
}

TEST(OntleedAntwoord, AnAnswerWithoutEmptyLineHasNoHeaders)
{
    for (const QByteArray &raw : {QByteArray(), QByteArray("HTTP/1.1 200 OK\r\n"), QByteArray("garbage")}) {
        try {
            _ontleedAntwoord(raw);
            ADD_FAILURE() << "no failure for " << raw.constData();
        } catch (const OnionException &e) {
            EXPECT_EQ(e.text(), QStringLiteral("the answer had no headers"));
        }
    }
}

TEST(VeiligPad, AcceptsNodePathsOnly)
{
    for (const char *good : {"/", "/ruza", "/a/b_c-d/", "/ABC123"})
        EXPECT_EQ(veiligPad(QString::fromUtf8(good)), QString::fromUtf8(good));
    for (const char *bad : {"", "ruza", "/a b", "/../etc", "/x?y=1", "/x\n", "/x\r\nHost: evil", "/\xC3\xA4",
                            "//host:80"}) {
        const QString pad = QString::fromUtf8(bad);
        try {
            veiligPad(pad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("not a node path: ") + pad);
        }
    }
}

TEST(OnionNames, SpecialUseDomainInAnyCase)
{
    const struct {
        const char *host;
        bool onion;
    } cases[] = {
        {"qmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnodeqmnode56.onion", true},
        {"ABC.ONION", true},
        {"abc.onion.", true},
        {" abc.onion ", true},
        {"onion", true},
        {"onion.example.com", false},
        {"notonion", false},
        {"127.0.0.1", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isOnionNaam(QString::fromUtf8(c.host)), c.onion) << c.host;
}

// The one place a socket connects refuses an onion name before any look-up, unless the caller
// says the system routes onion names itself.
TEST(OnionNames, VerbindNeverLooksUpAnOnionName)
{
    QStringList seen;
    zetVerbindWaarnemer([&](const QString &host) { seen << host; });
    QTcpSocket socket;
    const std::optional<QString> fout =
        qm::test::await(verbind(&socket, QStringLiteral("abc.onion"), 80, std::chrono::seconds(5)));
    zetVerbindWaarnemer({});
    ASSERT_TRUE(fout.has_value());
    EXPECT_EQ(*fout, QStringLiteral("an onion name is reached only through Tor"));
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(seen, QStringList{QStringLiteral("abc.onion")});
}

TEST(Lezer, AChangeLeftOverFromAnEndedReadWakesNobody)
{
    // Data and the close of a socket come in one turn of the event loop: the reader hears of a
    // change twice. The first ends the read and the step that waited for it; the second must
    // find nobody waiting, not the step that has gone (its frame freed, its awaiter with it).
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    Lezer lezer(&client, std::chrono::seconds(30));

    QByteArray first;
    const auto readOne = [&]() -> QCoro::Task<void> { first = co_await lezer.lees(1); };
    QCoro::Task<void> step = readOne();   // waits: nothing has come yet
    peer->write("xy");
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    ASSERT_TRUE(client.waitForReadyRead(5000));   // the first change, its wake-up queued
    Q_EMIT lezer.changed();                       // a second one in the same turn
    test::await(std::move(step));
    EXPECT_EQ(first, QByteArray("x"));
    QCoreApplication::processEvents();            // the second wake-up: nobody waits
    // The reader goes on as before.
    EXPECT_EQ(test::await(lezer.lees(1)), QByteArray("y"));
}

TEST(OnionNames, AStateChangeLeftOverFromAnEndedConnectWakesNobody)
{
    // The socket's state can change twice in one turn of the event loop (a name looked up, then
    // the connecting started and done at once). The first change ends the connecting step; the
    // second must find nobody waiting, not the step that has gone while the socket lives on (the
    // calls keep it for the SOCKS exchange).
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    QCoro::Task<std::optional<QString>> step =
        verbind(&socket, QStringLiteral("127.0.0.1"), server.serverPort(), std::chrono::seconds(30));
    ASSERT_EQ(socket.state(), QAbstractSocket::ConnectingState);   // the step waits
    ASSERT_TRUE(socket.waitForConnected(5000));   // the first change, its wake-up queued
    Q_EMIT socket.stateChanged(socket.state());    // a second one in the same turn
    EXPECT_EQ(test::await(std::move(step)), std::nullopt);
    QCoreApplication::processEvents();             // what is left of the turn: nobody waits
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}
