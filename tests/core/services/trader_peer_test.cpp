// The trader requests against a TLS test server with the pinned certificate: addresses and
// queries (percent-encoded), the documents of an older server (404), answers out of shape, the
// failures that reach the caller, and setting a knob with the trader claim.

#include "server_fixture.h"

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

using Call = std::function<QCoro::Task<Json>(ApiService &)>;

// One read request and what each kind of answer must turn into. The tests below loop over these
// rows, so a new read added to traderReads() is at once held to its address, its claim, the 404,
// the odd shapes and the failures.
struct TraderRead {
    const char *name;
    Call call;
    const char *path;         // without the query
    const char *query;        // as sent, "" for none
    // With a nullptr the 404's body is parsed as usual, so a body that is not JSON raises
    // FormatError instead of giving a stand-by document.
    const char *notServed;    // the document a 404 gives; nullptr: a 404 is read like any answer
    const char *notObject;    // what an answer that is not an object gives
    // For these reads the caller finds "open": true added to an object, or written over the value
    // the server sent. An answer that is not an object gives "open": false instead.
    bool opens;               // the answer comes back with "open": true
};

// The calls leave out optional arguments where they can, so the queries also pin the defaults:
// traderZegel() must send limiet=40 and traderBoek() limiet=20. An empty date leaves sinds out of
// the query altogether, and the stake 50 goes out as 50.0.
std::vector<TraderRead> traderReads()
{
    return {
        {"traderStand", [](ApiService &a) { return a.traderStand(); }, "/multi-trader/stats", "", nullptr, "{}", false},
        {"traderHartslag", [](ApiService &a) { return a.traderHartslag(); }, "/trader/hartslag", "",
         R"({"draait":false,"toestand":"de server meet het nog niet"})", "{}", false},
        {"traderZegel", [](ApiService &a) { return a.traderZegel(); }, "/trader/zegel", "?limiet=40",
         R"({"open":false,"reden":"de server kent /trader/zegel nog niet"})", R"({"open":false})", true},
        {"traderKnoppen", [](ApiService &a) { return a.traderKnoppen(); }, "/trader/instellingen", "",
         R"({"open":false,"knoppen":[]})", R"({"open":false})", true},
        {"traderBoek", [](ApiService &a) { return a.traderBoek(); }, "/trader/verrichtingen", "?limiet=20",
         R"({"verrichtingen":[],"per_dag":[]})", "{}", false},
        {"traderVerwachting", [](ApiService &a) { return a.traderVerwachting(QString(), 50); }, "/trader/verwachting",
         "?inzet=50.0", R"({"verrichtingen":0,"uitleg":"the server does not serve /trader/verwachting yet"})", "{}",
         false},
    };
}

// Takes the test server's own default document for the path, which is looked up without the query,
// and applies the "open" mark the service is expected to add. A changed default document therefore
// needs no change here.
Json traderExpectedFor(const TraderRead &read)
{
    Json document = parsed(RestTestServer::defaultDocuments().value(read.path));
    if (read.opens)
        document["open"] = true;
    return document;
}

class TraderRequests : public ServerPeer {};

TEST_F(TraderRequests, ReadsAskTheirPathsWithTheApiClaimOnlyWhenHeld)
{
    // The round without claims has to come first: nothing in the loop takes the claims away again,
    // so the other order would run both rounds with them.
    for (bool held : {false, true}) {
        if (held)
            holdClaims();
        for (const TraderRead &read : traderReads()) {
            SCOPED_TRACE(read.name);
            EXPECT_EQ(await(read.call(api)), traderExpectedFor(read));
            // The await above has finished by now, so the last recorded request is the one this
            // row made.
            const HttpTestRequest &request = server.requests().last();
            EXPECT_EQ(request.method, QByteArray("GET"));
            // The recorded path includes the query, so path and query are compared as one string.
            EXPECT_EQ(request.path, QByteArray(read.path) + read.query);
            EXPECT_TRUE(request.body.isEmpty());
            // Reads carry the 0xapi claim even when a trader signature is held; the 0xtrader claim
            // belongs to setting a knob.
            expectClaim(request, held ? std::optional(claimOf("0xapi")) : std::nullopt);
        }
    }
}

// The date is free text and must stay one value. In "2024-05-01&inzet=9 #x" the ampersand becomes
// %26, the equals sign %3D and the hash %23, so it can neither add a second inzet nor cut the
// query off. The stake 1e21 is written 1e+21 and its plus must become %2B, since a bare plus is
// commonly read as a space.
TEST_F(TraderRequests, QueriesArePercentEncoded)
{
    const struct {
        std::function<QCoro::Task<Json>(ApiService &)> call;
        const char *path;
    } cases[] = {
        {[](ApiService &a) { return a.traderZegel(6); }, "/trader/zegel?limiet=6"},
        {[](ApiService &a) { return a.traderZegel(-1); }, "/trader/zegel?limiet=-1"},
        {[](ApiService &a) { return a.traderVerwachting(QStringLiteral("2024-05-01"), 0.1); },
         "/trader/verwachting?inzet=0.1&sinds=2024-05-01"},
        {[](ApiService &a) { return a.traderVerwachting(QStringLiteral("2024-05-01&inzet=9 #x"), 1e-7); },
         "/trader/verwachting?inzet=1e-7&sinds=2024-05-01%26inzet%3D9%20%23x"},
        {[](ApiService &a) { return a.traderVerwachting(QStringLiteral("../../app/dev?x=1"), 1e21); },
         "/trader/verwachting?inzet=1e%2B21&sinds=..%2F..%2Fapp%2Fdev%3Fx%3D1"},
        {[](ApiService &a) { return a.traderVerwachting(QStringLiteral("mei é"), 2.5); },
         "/trader/verwachting?inzet=2.5&sinds=mei%20%C3%A9"},
    };
    for (const auto &c : cases) {
        await(c.call(api));
        // The path is compared as it was sent, still encoded, so this also fixes the order of
        // inzet before sinds and the two UTF-8 bytes %C3%A9 for é.
        EXPECT_EQ(server.requests().last().path, QByteArray(c.path));
    }
}

TEST_F(TraderRequests, AnOlderServerGivesTheNotServedDocuments)
{
    for (const TraderRead &read : traderReads()) {
        SCOPED_TRACE(read.name);
        // Without reading the body: a 404 that is not JSON still gives the document.
        server.set(read.path, TestAnswer::json("<html>Not Found</html>", 404));
        if (read.notServed) {
            // Comparing the dumped text checks the order of the keys as well as their values.
            EXPECT_EQ(await(read.call(api)).dump(), parsed(read.notServed).dump());
        } else {
            // Only traderStand comes here. The HTML body fails to parse, while the JSON body set
            // next is returned unchanged although the status is still 404.
            EXPECT_THROW(await(read.call(api)), FormatError);
            server.set(read.path, TestAnswer::json(R"({"daily_pnl":1})", 404));
            EXPECT_EQ(await(read.call(api)), parsed(R"({"daily_pnl":1})"));
        }
    }
}

// Valid JSON that is not an object must not reach the caller as it is. An array, a string, null
// and a number all end in the row's notObject document.
TEST_F(TraderRequests, AnswersOutOfShapeGiveEmptyOrClosedDocuments)
{
    for (const TraderRead &read : traderReads()) {
        SCOPED_TRACE(read.name);
        for (const char *body : {"[1,2]", "\"x\"", "null", "3"}) {
            server.set(read.path, TestAnswer::json(body, 200));
            EXPECT_EQ(await(read.call(api)), parsed(read.notObject)) << body;
        }
        // Any other status is read like a 200.
        server.set(read.path, TestAnswer::json(R"({"aantal":3})", 500));
        // The added "open" comes last because the server's object did not have the key yet.
        EXPECT_EQ(await(read.call(api)).dump(), read.opens ? R"({"aantal":3,"open":true})" : R"({"aantal":3})");
    }
    // Here the server does send "open", as false. The value is replaced where it stands, so the
    // key stays first in the dumped text, unlike the appended one above.
    server.set("/trader/zegel", TestAnswer::json(R"({"open":false,"aantal":3})"));
    EXPECT_EQ(await(api.traderZegel()).dump(), R"({"open":true,"aantal":3})");
}

// No connection, a refused certificate, the time-out and a body that is not JSON reach the caller
// of every trader request.
class TraderFailures : public ServerPeer, public ::testing::WithParamInterface<Breakdown> {};

// The breakdown is set up once and has to last through all the calls, the six reads and then the
// knob.
TEST_P(TraderFailures, ReachTheCaller)
{
    // Without a trader signature traderKnopZetten() returns a text and sends nothing, so the
    // failure expected at the end would not be raised.
    holdClaims();
    breakDown(GetParam());
    for (const TraderRead &read : traderReads()) {
        SCOPED_TRACE(read.name);
        expectRaised(GetParam(), read.call(api));
    }
    SCOPED_TRACE("traderKnopZetten");
    expectRaised(GetParam(), api.traderKnopZetten(QStringLiteral("risico"), 1));
}

// Every value in allBreakdowns becomes a test of its own. GoogleTest needs the names from nameOf()
// to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Breakdowns, TraderFailures, ::testing::ValuesIn(allBreakdowns),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

// The value's JSON type must survive: 0.75 stays a number, true a boolean, and null is sent as
// null rather than left out.
TEST_F(TraderRequests, AKnobIsSetWithTheTraderClaim)
{
    holdClaims();
    const struct {
        Json value;
        const char *body;
    } cases[] = {
        {Json(0.75), R"({"zet":{"risico":0.75}})"},
        {Json(true), R"({"zet":{"risico":true}})"},
        {Json("hoog"), R"({"zet":{"risico":"hoog"}})"},
        {Json(nullptr), R"({"zet":{"risico":null}})"},
    };
    for (const auto &c : cases) {
        // An empty string means the knob was set; any other text is the reason it was not.
        EXPECT_EQ(await(api.traderKnopZetten(QStringLiteral("risico"), c.value)), QString());
        const HttpTestRequest &request = server.requests().last();
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.path, QByteArray("/trader/instellingen"));
        EXPECT_EQ(request.body, QByteArray(c.body));
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        expectClaim(request, claimOf("0xtrader"));
    }
}

TEST_F(TraderRequests, WithoutATraderSignatureNothingIsSent)
{
    holdClaims();
    // The other claims stay in place, so the missing trader signature alone must stop the request.
    // It is a static member, and the holdClaims() further down puts it back.
    ApiService::traderHandtekening.clear();
    EXPECT_EQ(await(api.traderKnopZetten(QStringLiteral("risico"), 1)),
              QStringLiteral("this device has no dev signature for the trader — unlock the wallet on a dev device"));
    EXPECT_TRUE(server.requests().isEmpty());

    // A signature kept after the account was forgotten goes out without claim headers: the
    // server decides.
    holdClaims();
    ApiService::claimAdres.clear();
    EXPECT_EQ(await(api.traderKnopZetten(QStringLiteral("risico"), 1)), QString());
    expectClaim(server.requests().last(), std::nullopt);
}

// The reason is looked for in a fixed order: geweigerd first, then error, with null counting as
// absent. An error that is an object is returned as its JSON text. Without either, a 200 counts as
// success and the 500 and 404 rows give the status number; "detail" is not read.
TEST_F(TraderRequests, TheServersVerdictOnAKnob)
{
    holdClaims();
    const struct {
        int status;
        const char *body;
        const char *text;
    } cases[] = {
        {403, R"({"geweigerd":"knob is fixed"})", "knob is fixed"},
        {200, R"({"geweigerd":"<b>nee</b>","error":"x"})", "<b>nee</b>"},
        {200, R"({"geweigerd":null,"error":"bad value"})", "bad value"},
        {400, R"({"error":{"veld":"risico"}})", R"({"veld":"risico"})"},
        {200, R"({"error":null})", ""},
        {200, "[]", ""},
        {500, "{}", "de server gaf 500"},
        {404, R"({"detail":"no"})", "de server gaf 404"},
    };
    for (const auto &c : cases) {
        // The key names the method because reading the knobs uses the same path with GET.
        server.set("POST /trader/instellingen", TestAnswer::json(c.body, c.status));
        EXPECT_EQ(await(api.traderKnopZetten(QStringLiteral("risico"), 1)), QString::fromUtf8(c.text))
            << c.status << " " << c.body;
    }
}

} // namespace
