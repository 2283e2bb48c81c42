// The server's read requests against a TLS test server with the pinned certificate: what each
// request sends, what it makes of the server's documents, and which failures it lets through and
// which fall back to a fixed value.

#include "server_fixture.h"
#include "wait.h"

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

using Call = std::function<QCoro::Task<Json>(ApiService &)>;

// One row of the table that the tests below loop over. The path is both what the request must
// carry and the key under which the test server keeps its document, so the two can't drift apart.
struct Read {
    const char *path;
    Call call;
    // none: the failure reaches the caller; else the value every failure gives.
    std::optional<Json> fallback;
};

// Wraps the vector that getNotifications gives in a JSON array, so that this read fits the Call
// signature and compares with == like the others. An empty vector becomes [] and not null, which
// is what the row's fallback expects.
QCoro::Task<Json> notificationsAsJson(ApiService &api)
{
    const std::vector<Json> items = co_await api.getNotifications();
    co_return Json(items);
}

const Json leeg = Json::object();

// Every looping test runs over this table. A read added here needs a default document in the test
// server, and a branch in expectedFor if its result is only part of that document.
std::vector<Read> reads()
{
    // The total stays 10 although the list is empty: the fallback is a fixed value, not a count of
    // its nodes.
    const Json nodes = parsed(R"({"nodes":[],"online_count":0,"total":10})");
    return {
        {"/status", [](ApiService &a) { return a.getStatus(); }, std::nullopt},
        {"/goals", [](ApiService &a) { return a.getGoals(); }, std::nullopt},
        {"/chain/stats", [](ApiService &a) { return a.getLiquidatorStats(); }, std::nullopt},
        {"/hud/api/notifications", notificationsAsJson, Json::array()},
        {"/hud/api/wallet-total", [](ApiService &a) { return a.getWalletTotal(); }, leeg},
        {"/hud/api/nodes/status", [](ApiService &a) { return a.getNodesStatus(); }, nodes},
        {"/mev/stats", [](ApiService &a) { return a.getMevStats(); }, leeg},
        {"/learning/stats", [](ApiService &a) { return a.getLearningStats(); }, leeg},
        {"/defi/arsenal", [](ApiService &a) { return a.getDefiArsenal(); }, leeg},
        {"/services/status", [](ApiService &a) { return a.getServicesStatus(); }, leeg},
        {"/liquidation/log", [](ApiService &a) { return a.getLiquidationLog(); }, leeg},
        {"/sniper/positions", [](ApiService &a) { return a.getSniperPositions(); }, leeg},
        {"/arb/stats", [](ApiService &a) { return a.getArbStats(); }, leeg},
        {"/funding-arb/stats", [](ApiService &a) { return a.getFundingArbStats(); }, leeg},
        {"/trader/stats", [](ApiService &a) { return a.getTraderStats(); }, leeg},
        {"/multi-trader/stats", [](ApiService &a) { return a.getMultiTraderStats(); }, leeg},
        {"/signal/fusion", [](ApiService &a) { return a.getSignalFusion(); }, leeg},
        {"/quenmark/graph", [](ApiService &a) { return a.getChainGraph(); }, std::nullopt},
    };
}

// What a read gives for the server's default document.
Json expectedFor(const Read &read)
{
    const Json document = parsed(RestTestServer::defaultDocuments().value(read.path));
    // Held as std::string so that == compares the text; on the plain char pointers it would
    // compare addresses.
    const std::string path = read.path;
    // Two reads hand on only a part of their document. Indexing a const document does not add a
    // missing key, so the server's default documents must hold "chains" and "notifications".
    if (path == "/chain/stats")
        return document["chains"];
    if (path == "/hud/api/notifications")
        return document["notifications"];
    return document;
}

class ServerReads : public ServerPeer {};

TEST_F(ServerReads, EachGetGoesToItsPathWithTheApiClaimOnlyWhenHeld)
{
    // The round without claims has to come first: holdClaims fills static fields of ApiService,
    // and nothing in the loop empties them again.
    for (bool held : {false, true}) {
        if (held)
            holdClaims();
        for (const Read &read : reads()) {
            const Json result = await(read.call(api));
            EXPECT_EQ(result, expectedFor(read)) << read.path;
            // In the second round each path has been asked twice, so the latest request is the one
            // to check. The ASSERT ends the test before a missing request is dereferenced.
            const auto request = server.last(read.path);
            ASSERT_TRUE(request) << read.path;
            EXPECT_EQ(request->method, QByteArray("GET")) << read.path;
            EXPECT_EQ(request->path, QByteArray(read.path));
            EXPECT_TRUE(request->body.isEmpty()) << read.path;
            // The explicit optional gives both arms of the conditional a common type. An empty one
            // makes expectClaim demand that none of the three headers is there.
            expectClaim(*request, held ? std::optional(claimOf("0xapi")) : std::nullopt);
        }
    }
}

TEST_F(ServerReads, AClaimWithoutItsSignatureSendsNoHeadersAtAll)
{
    holdClaims();
    ApiService::apiHandtekening.clear();   // the brain and trader signatures stay
    await(api.getStatus());
    expectClaim(*server.last("/status"), std::nullopt);

    // Puts the signature back, so that the missing address is the only reason left for sending no
    // headers.
    holdClaims();
    ApiService::claimAdres.clear();        // after the gate forgets the account
    await(api.getStatus());
    expectClaim(*server.last("/status"), std::nullopt);
}

// Status 500 by itself triggers neither an error nor a fallback. The body decides: as long as it
// is the usual object, the result is the same as with a normal answer.
TEST_F(ServerReads, AnErrorStatusWithAnObjectIsUsedLikeAnAnswer)
{
    for (const Read &read : reads()) {
        const QByteArray document = RestTestServer::defaultDocuments().value(read.path);
        server.set(read.path, TestAnswer::json(document, 500));
        EXPECT_EQ(await(read.call(api)), expectedFor(read)) << read.path;
    }
}

// Every way a server can fail a read: reads with a fallback give it, the others raise the error.
class ServerReadFailures : public ServerPeer, public ::testing::WithParamInterface<Breakdown> {};

TEST_P(ServerReadFailures, FallBackOrReachTheCaller)
{
    // Must come before the first call. For Silent it also shrinks the time-outs, which every read
    // in the loop would otherwise sit out in full.
    breakDown(GetParam());
    for (const Read &read : reads()) {
        SCOPED_TRACE(read.path);
        if (read.fallback) {
            EXPECT_EQ(await(read.call(api)), *read.fallback);
        } else {
            // The error type follows the breakdown: FormatError for NotJson, TimeoutError for
            // Silent, HttpError for the other three.
            expectRaised(GetParam(), read.call(api));
        }
    }
    if (GetParam() == Breakdown::WrongPin) {
        EXPECT_EQ(server.requests().size(), 0);   // the handshake failed before any request
    }
}

// The lambda names each case after its breakdown, so a failure shows up as .../Silent and not as
// .../2. GoogleTest wants these names unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Breakdowns, ServerReadFailures, ::testing::ValuesIn(allBreakdowns),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

// The shapes that are not a failure of the transport.
TEST_F(ServerReads, AnEmptyBodyIsNotJson)
{
    // The counterpart of the 500 with an object: here the read fails because nothing can be
    // parsed, and the error is FormatError, not one about the status 502.
    server.setAll(TestAnswer::json("", 502));
    for (const Read &read : reads()) {
        SCOPED_TRACE(read.path);
        if (read.fallback) {
            EXPECT_EQ(await(read.call(api)), *read.fallback);
        } else {
            EXPECT_THROW(await(read.call(api)), FormatError);
        }
    }
}

TEST_F(ServerReads, AnArrayWhereAnObjectIsExpected)
{
    // Valid JSON of the wrong type. For the notifications too this means the fallback [], not the
    // list [1,2].
    server.setAll(TestAnswer::json("[1,2]"));
    for (const Read &read : reads()) {
        SCOPED_TRACE(read.path);
        if (read.fallback) {
            EXPECT_EQ(await(read.call(api)), *read.fallback);
        } else if (std::string(read.path) == "/quenmark/graph") {
            // The graph tells two cases apart: the empty body above raises FormatError, while JSON
            // that parses but is no object gives {}.
            EXPECT_EQ(await(read.call(api)), Json::object());   // the graph reads it as empty
        } else {
            EXPECT_THROW(await(read.call(api)), FormatError);
        }
    }
}

TEST_F(ServerReads, NotificationsOfEveryShape)
{
    // Only an array under "notifications" counts; a bare array at the top does not. Its elements
    // pass through unchecked, so the number 3 stays beside the object.
    const struct {
        const char *body;
        const char *expected;
    } cases[] = {
        {R"({"notifications":null})", "[]"},
        {R"({"other":1})", "[]"},
        {R"({"notifications":"x"})", "[]"},
        {R"([{"ts":"1"}])", "[]"},
        {R"({"notifications":[{"ts":"2","title":"<i>x</i>"},3]})", R"([{"ts":"2","title":"<i>x</i>"},3])"},
    };
    for (const auto &c : cases) {
        server.set("/hud/api/notifications", TestAnswer::json(c.body));
        EXPECT_EQ(Json(await(api.getNotifications())), parsed(c.expected)) << c.body;
    }
}

TEST_F(ServerReads, LiquidatorStatsTakeTheChainsOrTheWholeAnswer)
{
    server.set("/chain/stats", TestAnswer::json(R"({"chains":{"a":{"borrowers":1}}})"));
    EXPECT_EQ(await(api.getLiquidatorStats()), parsed(R"({"a":{"borrowers":1}})"));
    // Without a "chains" key the answer itself is taken as the map of chains.
    server.set("/chain/stats", TestAnswer::json(R"({"a":{"borrowers":1}})"));
    EXPECT_EQ(await(api.getLiquidatorStats()), parsed(R"({"a":{"borrowers":1}})"));
    // A null counts as absent, so the whole answer comes back, the null key included.
    server.set("/chain/stats", TestAnswer::json(R"({"chains":null,"b":{}})"));
    EXPECT_EQ(await(api.getLiquidatorStats()), parsed(R"({"chains":null,"b":{}})"));
    // A value that is present but no object is an error; it does not fall back to the whole
    // answer.
    server.set("/chain/stats", TestAnswer::json(R"({"chains":[1]})"));
    EXPECT_THROW(await(api.getLiquidatorStats()), FormatError);
}

TEST_F(ServerReads, TextsFromTheServerStayAsTheyCame)
{
    // Markup is data here: nothing unescapes, strips or interprets it.
    server.set("/status", TestAnswer::json(R"({"status":"<img src=x onerror=alert(1)>","n":"&amp;"})"));
    const Json status = await(api.getStatus());
    EXPECT_EQ(status["status"], "<img src=x onerror=alert(1)>");
    EXPECT_EQ(status["n"], "&amp;");
}

TEST_F(ServerReads, ChatSendsABriefRequestWithTheApiClaim)
{
    holdClaims();
    EXPECT_EQ(await(api.chat(QStringLiteral("what is \"up\"?"))), QStringLiteral("hello"));
    const auto request = server.last("/chat");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QByteArray("POST"));
    // Compared byte for byte, so the key order and the escaped quotes are fixed as well.
    EXPECT_EQ(request->body, QByteArray(R"({"message":"what is \"up\"?","brief":true})"));
    EXPECT_EQ(request->header("Content-Type"), QByteArray("application/json"));
    // Looking up the value alone would not reveal a second header of the same name.
    EXPECT_EQ(headerCount(*request, "Content-Type"), 1);
    expectClaim(*request, claimOf("0xapi"));
}

TEST_F(ServerReads, ChatReadsResponseThenErrorThenNothing)
{
    // The first of "response" and "error" that is not null wins: {"response":null,"error":"busy"}
    // gives "busy". A number is turned into its text, so 42 gives "42".
    const struct {
        const char *body;
        const char *text;
    } cases[] = {
        {R"({"response":"hi","error":"busy"})", "hi"},
        {R"({"error":"busy"})", "busy"},
        {R"({"response":null,"error":"busy"})", "busy"},
        {R"({})", "No response"},
        {R"({"response":null,"error":null})", "No response"},
        {R"({"response":42})", "42"},
    };
    for (const auto &c : cases) {
        // Sent with 503 throughout, to show that the status does not change which text is chosen.
        server.set("/chat", TestAnswer::json(c.body, 503));
        EXPECT_EQ(await(api.chat(QStringLiteral("x"))), QString::fromUtf8(c.text)) << c.body;
    }
}

TEST_F(ServerReads, ChatLetsItsFailuresThrough)
{
    server.set("/chat", TestAnswer::json("[]"));
    EXPECT_THROW(await(api.chat(QStringLiteral("x"))), FormatError);
    server.set("/chat", TestAnswer::json("nope"));
    EXPECT_THROW(await(api.chat(QStringLiteral("x"))), FormatError);
    // Shrunk only now, as just the silent answer needs it; the two before it are answered at once.
    shortTimeouts();
    server.set("/chat", TestAnswer::silent());
    EXPECT_THROW(await(api.chat(QStringLiteral("x"))), TimeoutError);
}

TEST_F(ServerReads, TheBrainChatSendsTheBrainClaimAndFallsBack)
{
    // Shares the path /chat with chat() but returns the whole document instead of one text, and
    // its body has no "brief".
    EXPECT_EQ(await(api.chatGraph(QStringLiteral("recall"))), parsed(RestTestServer::defaultDocuments().value("/chat")));
    auto request = server.last("/chat");
    EXPECT_EQ(request->body, QByteArray(R"({"message":"recall"})"));
    EXPECT_EQ(request->header("Content-Type"), QByteArray("application/json"));
    expectClaim(*request, std::nullopt);

    holdClaims();
    await(api.chatGraph(QStringLiteral("recall")));
    expectClaim(*server.last("/chat"), claimOf("0xbrein"));

    const Json fallback = parsed(R"({"response":"Neural link error."})");
    // Wrong type, no JSON, a dropped connection and a time-out all end in the same fallback; none
    // of them reaches the caller. With the factor at 0.01 the 90 s of this chat become 0.9 s.
    for (const TestAnswer &bad : {TestAnswer::json("[]"), TestAnswer::json("x"), TestAnswer::drop(), TestAnswer::silent()}) {
        shortTimeouts();
        server.set("/chat", bad);
        EXPECT_EQ(await(api.chatGraph(QStringLiteral("recall"))), fallback);
    }
}

TEST_F(ServerReads, TheNodesFallbackIsExact)
{
    shortTimeouts();
    server.set("/hud/api/nodes/status", TestAnswer::silent());
    const Json nodes = await(api.getNodesStatus());
    // Compared as text, which pins the written form and not just equal values.
    EXPECT_EQ(nodes.dump(), R"({"nodes":[],"online_count":0,"total":10})");
}

TEST_F(ServerReads, RequestsMayOverlap)
{
    // The poll and the brain screen call independently: a slow chat does not hold up the status.
    // The chat waits on a server that says nothing until the test makes it hang up (and drop the
    // request should the client send it again).
    const Json fallback = parsed(R"({"response":"Neural link error."})");
    server.set("/chat", TestAnswer::silent());
    bool chatDone = false;
    // The lambda captures nothing and takes its references as parameters, because the closure is
    // gone at the end of this statement while the coroutine is still suspended. Parameters live in
    // the coroutine's own frame; chatDone must outlive the task.
    auto chat = [](ApiService &a, bool &done) -> QCoro::Task<Json> {
        Json answer = co_await a.chatGraph(QStringLiteral("slow"));
        done = true;
        co_return answer;
    }(api, chatDone);
    // Makes sure the chat has reached the server before the status is asked. Otherwise chatDone
    // could be false merely because the chat had not been sent yet.
    WAIT_FOR(server.last("/chat"), 30000);
    EXPECT_EQ(await(api.getStatus()), parsed(RestTestServer::defaultDocuments().value("/status")));
    EXPECT_FALSE(chatDone);
    // Has to precede the hang-up: a request sent again would otherwise meet the silent answer and
    // wait out the full time-out.
    server.set("/chat", TestAnswer::drop());
    server.hangUpSilent();
    EXPECT_EQ(await(std::move(chat)), fallback);

    // Each request takes its time-out when it starts: a chat started with its time-out shrunk (to
    // 2.7 s) gives up by it although the factor is back, long before its own 90 s.
    server.set("/chat", TestAnswer::silent());
    ApiService::_tijdSchaal = 0.03;
    // A QCoro task runs at once up to its first suspension, so this call has read the factor
    // before the next line puts it back.
    auto shrunk = api.chatGraph(QStringLiteral("slow"));
    ApiService::_tijdSchaal = 1.0;
    // The limit of 60 s lies between 2.7 s and 90 s, so a chat that used the restored factor would
    // fail here instead of passing slowly.
    EXPECT_EQ(await(std::move(shrunk), std::chrono::seconds(60)), fallback);
}

} // namespace
