// Our SOCKS5 client against an independent proxy, Debian's microsocks. With a user, microsocks
// takes only the user name and password method, so the circuit name is its user and the password
// is our one fixed byte.

#include "net/onion.h"

#include "await.h"
#include "http_test_server.h"
#include "microsocks_peer.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

// Runs rpcOverSocks end to end: an HTTP test server is the target, microsocks stands in between,
// and the settings carry just the proxy's host and port. One test starts the proxy with a user and
// password, the other without, and both try a call that fits the proxy and one that does not. The
// target's request count is checked again after the refusals, so a request that slipped out after
// a failed handshake would show.
const QString circuit = QStringLiteral("qm-5f2a9c0d1e7b3a48");

template <typename T>
QString microsocksFailure(QCoro::Task<T> &&task)
{
    // Only an OnionException becomes text. Another type of exception escapes and fails the test,
    // and a call that succeeds adds a failure.
    try {
        await(std::move(task));
    } catch (const OnionException &e) {
        return e.text();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

OnionSettings through(const MicrosocksPeer &proxy)
{
    OnionSettings s;
    s.socksHost = QStringLiteral("127.0.0.1");
    s.socksPort = proxy.port();
    return s;
}

QCoro::Task<QString> post(const OnionSettings &settings, quint16 port, std::optional<QString> kring)
{
    return rpcOverSocks(QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"eth_blockNumber","params":[]})"),
                        QStringLiteral("127.0.0.1"), port, {{QStringLiteral("X-QM-Key"), QStringLiteral("k")}},
                        std::move(kring), 10s, settings);
}

} // namespace

TEST(OnionMicrosocks, CircuitNameIsTheUserName)
{
    HttpTestServer http;
    MicrosocksPeer proxy(circuit, QString(QChar(QLatin1Char(onionKringWachtwoord))));
    const OnionSettings settings = through(proxy);

    EXPECT_EQ(await(post(settings, http.port(), circuit)), QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
    ASSERT_EQ(http.requests().size(), 1);
    EXPECT_EQ(http.requests()[0].header("X-QM-Key"), QByteArray("k"));

    EXPECT_EQ(microsocksFailure(post(settings, http.port(), QStringLiteral("qm-another-circuit"))),
              QStringLiteral("the proxy refused the circuit name — nothing was sent"));
    // Without a circuit name the client offers method 0 alone, which this proxy does not accept,
    // so the call ends at the greeting.
    EXPECT_EQ(microsocksFailure(post(settings, http.port(), std::nullopt)), QStringLiteral("this proxy does not speak plain SOCKS5"));
    EXPECT_EQ(http.requests().size(), 1);

    // microsocks reports a refused target with reply code 5.
    EXPECT_EQ(microsocksFailure(post(settings, closedPort(), circuit)),
              QStringLiteral("the connection was refused — is the onion service running?"));
}

TEST(OnionMicrosocks, PlainGreetingWithoutAuthentication)
{
    HttpTestServer http;
    MicrosocksPeer proxy;
    const OnionSettings settings = through(proxy);

    EXPECT_EQ(await(post(settings, http.port(), std::nullopt)),
              QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
    // With a circuit name the client offers method 2 alone and does not fall back to no
    // authentication.
    EXPECT_EQ(microsocksFailure(post(settings, http.port(), circuit)),
              QStringLiteral("this proxy will not keep circuits apart (no SOCKS5 username/password) — nothing was sent"));
    EXPECT_EQ(http.requests().size(), 1);
}
