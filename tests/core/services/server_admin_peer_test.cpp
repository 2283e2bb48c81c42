// The claim-authorised requests (device pass, onion address, developer check, install links,
// devices, developers) against a TLS test server with the pinned certificate: what each sends,
// which answers it accepts, the texts it fails with, and the developer name's notifier.

#include "server_fixture.h"

#include <QSignalSpy>

#include <functional>

using namespace qm;
using namespace qm::test;

namespace {

// Signer, time and signature form the claim handed to each request. Their values are written out
// again in the expected bodies of requests() and in the claim check, so a change here must be
// repeated there.
constexpr char signer[] = "0x00000000000000000000000000000000000000bb";
constexpr std::int64_t signedAt = 1714560000;
constexpr char signature[] = "0xsig";
// Differs from the signer, so a devZet body that mixed up "adres" and "adres_claim" would not
// match.
constexpr char developer[] = "0x00000000000000000000000000000000000000cc";

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

using Call = std::function<QCoro::Task<Json>(ApiService &)>;

// The api methods return different types. These adapters turn each result into Json, so that one
// table can hold all the calls and compare their results the same way.
QCoro::Task<Json> pass(ApiService &a)
{
    const SecretString p = co_await a.haalKetenPas(s(signer), signedAt, s(signature), s("laptop-1"));
    co_return Json(p.str());
}
QCoro::Task<Json> onion(ApiService &a)
{
    const QString o = co_await a.haalOnionAdres(s(signer), signedAt, s(signature));
    co_return Json(o.toStdString());
}
QCoro::Task<Json> check(ApiService &a)
{
    // No co_await here: the method already returns a Json task, which is handed on as it is.
    return a.devCheck(s(signer), signedAt, s(signature));
}
QCoro::Task<Json> link(ApiService &a)
{
    // This method takes the signature before the time, unlike the others. No duration is passed,
    // so the "uren":24.0 in the expected body is the method's own default.
    const QString url = co_await a.maakInstallatielink(s("laptop"), s(signer), s(signature), signedAt);
    co_return Json(url.toStdString());
}
QCoro::Task<Json> devices(ApiService &a)
{
    return a.toestellen(s(signer), signedAt, s(signature));
}
QCoro::Task<Json> links(ApiService &a)
{
    const std::vector<Json> items = co_await a.linkLijst(s(signer), signedAt, s(signature));
    co_return Json(items);
}
QCoro::Task<Json> developers(ApiService &a)
{
    const std::vector<Json> items = co_await a.devLijst(s(signer), signedAt, s(signature));
    co_return Json(items);
}
QCoro::Task<Json> cleanUp(ApiService &a)
{
    return a.linksOpruimen(s(signer), signedAt, s(signature));
}
QCoro::Task<Json> block(ApiService &a)
{
    // The call yields nothing to compare, so a null Json stands for success and matches the "null"
    // in the table. The final true is sent as "vrijgeven".
    co_await a.toestelBlokkeer(s(signer), signedAt, s(signature), s("device-9"), true);
    co_return Json();
}
QCoro::Task<Json> setDeveloper(ApiService &a)
{
    return a.devZet(s(signer), signedAt, s(signature), s(developer), false, s("bob"));
}

// One row describes a request and its good outcome. The same rows also drive the failure tests, so
// a request added to the table is covered there too.
struct Admin {
    const char *name;
    Call call;
    const char *method;
    const char *path;
    const char *body;      // exact JSON text; nullptr for a GET
    const char *result;    // for the server's default document, as JSON
    bool heldClaim;        // carries the held api claim (the developer check), else the given claim
};

// Bodies are compared byte for byte, so key order and number format count: 24.0 would not match
// 24. Results are parsed first, so their layout is free.
std::vector<Admin> requests()
{
    return {
        {"haalKetenPas", pass, "POST", "/chain/pass", R"({"naam":"laptop-1"})", R"("device-pass-1")", false},
        {"haalOnionAdres", onion, "GET", "/chain/onion", nullptr,
         R"("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion")", false},
        {"devCheck", check, "POST", "/app/dev",
         R"({"adres":"0x00000000000000000000000000000000000000bb","ts":1714560000,"handtekening":"0xsig"})",
         R"({"dev":true,"naam":"ada"})", true},
        {"maakInstallatielink", link, "POST", "/app/link",
         R"({"voor":"laptop","uren":24.0,"adres":"0x00000000000000000000000000000000000000bb","ts":1714560000,)"
         R"("handtekening":"0xsig"})",
         R"("https://127.0.0.1/install?t=abc")", false},
        {"toestellen", devices, "GET", "/app/toestellen", nullptr,
         R"({"dev-1":{"geblokkeerd":false,"keer":3,"laatst":"2024-05-01"}})", false},
        {"linkLijst", links, "GET", "/app/link", nullptr, R"([{"voor":"laptop","gebruikt":false,"verlopen":false}])",
         false},
        {"devLijst", developers, "GET", "/app/dev/lijst", nullptr,
         R"([{"adres":"0x1111111111111111111111111111111111111111","naam":"ada","ingetrokken":null}])", false},
        {"linksOpruimen", cleanUp, "POST", "/app/link/opruimen",
         R"({"adres":"0x00000000000000000000000000000000000000bb","ts":1714560000,"handtekening":"0xsig"})",
         R"({"ok":true,"weg":2})", false},
        {"toestelBlokkeer", block, "POST", "/app/toestellen", R"({"adres":"device-9","vrijgeven":true})", "null",
         false},
        {"devZet", setDeveloper, "POST", "/app/dev/lijst",
         R"({"adres":"0x00000000000000000000000000000000000000cc","naam":"bob","intrekken":false,)"
         R"("adres_claim":"0x00000000000000000000000000000000000000bb","ts":1714560000,"handtekening":"0xsig"})",
         R"({"ok":true,"devs":1})", false},
    };
}

const Admin &byName(const char *name)
{
    // Built once and kept for the whole run, which keeps the returned reference valid after the
    // call.
    static const std::vector<Admin> all = requests();
    for (const Admin &admin : all) {
        if (std::string(admin.name) == name)
            return admin;
    }
    // A misspelt name in a case table stops the test here instead of silently skipping the case.
    throw std::logic_error(name);
}

class AdminRequests : public ServerPeer {};

TEST_F(AdminRequests, EachSendsItsBodyAndTheClaimItWasGiven)
{
    // The pass without held claims must come first, since holdClaims() is called only once the
    // loop reaches true and nothing in the loop undoes it.
    for (bool held : {false, true}) {
        if (held)
            holdClaims();   // a held api claim never replaces the one signed for the request
        for (const Admin &admin : requests()) {
            SCOPED_TRACE(std::string(admin.name) + (held ? " with claims held" : ""));
            EXPECT_EQ(await(admin.call(api)), parsed(admin.result));
            ASSERT_FALSE(server.requests().isEmpty());
            const HttpTestRequest &request = server.requests().last();
            EXPECT_EQ(request.method, QByteArray(admin.method));
            EXPECT_EQ(request.path, QByteArray(admin.path));
            EXPECT_EQ(request.body, admin.body ? QByteArray(admin.body) : QByteArray());
            // Expected on the GET requests as well, although their body is empty.
            EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
            // Counted separately, because looking up a header's value does not show that it was
            // sent twice.
            EXPECT_EQ(headerCount(request, "Content-Type"), 1);
            // The developer check has its given claim in the body. The claim checked here is the
            // held one, and none is expected while nothing is held.
            if (admin.heldClaim)
                expectClaim(request, held ? std::optional(claimOf("0xapi")) : std::nullopt);
            else
                expectClaim(request, std::array<QByteArray, 3>{signer, "1714560000", signature});
        }
    }
}

// Leaving out the last two arguments still sends both fields: "intrekken" as false and "naam" as
// an empty string.
TEST_F(AdminRequests, TheDeveloperChangeDefaultsToAddingWithoutAName)
{
    const Json answer = await(api.devZet(s(signer), signedAt, s(signature), s(developer)));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(server.requests().last().body,
              QByteArray(R"({"adres":"0x00000000000000000000000000000000000000cc","naam":"","intrekken":false,)"
                         R"("adres_claim":"0x00000000000000000000000000000000000000bb","ts":1714560000,)"
                         R"("handtekening":"0xsig"})"));
    await(api.devZet(s(signer), signedAt, s(signature), s(developer), true));
    EXPECT_EQ(parsed(server.requests().last().body)["intrekken"], true);
}

// Answers in the wrong shape: the server's "error" as text, else the request's fixed text.
TEST_F(AdminRequests, AnswersOutOfShapeFailWithTheirTexts)
{
    // A string error is passed on unchanged, markup included; other values become their JSON text,
    // so 401 gives "401", while null counts as absent. maakInstallatielink keeps its fixed text
    // even beside an error. Types are strict: "ok" must be the boolean true, so "true" and 1 are
    // both refused, and a list holding a bare number fails as a whole.
    const struct {
        const char *request;
        const char *body;
        const char *text;
    } cases[] = {
        {"haalKetenPas", R"({"pas":5})", "no answer"},
        {"haalKetenPas", R"({"error":401})", "401"},
        {"haalKetenPas", R"({"error":null})", "no answer"},
        {"haalKetenPas", R"({"error":{"code":7}})", R"({"code":7})"},
        {"haalKetenPas", R"(["pas"])", "no answer"},
        {"haalOnionAdres", R"({"onion":null,"error":"nee"})", "nee"},
        {"haalOnionAdres", R"("x.onion")", "no answer"},
        {"maakInstallatielink", R"({"error":"expired claim"})", "de server gaf geen link terug"},
        {"maakInstallatielink", R"({"url":7})", "de server gaf geen link terug"},
        {"toestellen", R"({"toestellen":[]})", "no answer"},
        {"toestellen", R"({"error":"forbidden"})", "forbidden"},
        {"linkLijst", R"({"links":{}})", "geen antwoord"},
        {"linkLijst", R"({"links":[1]})", "geen antwoord"},
        {"linkLijst", R"({"error":"<b>nee</b>"})", "<b>nee</b>"},
        {"devLijst", R"([])", "geen antwoord"},
        {"devLijst", R"({"devs":null,"error":"x"})", "x"},
        {"linksOpruimen", R"({"ok":"true"})", "geweigerd"},
        {"linksOpruimen", R"({"ok":false,"error":"te vroeg"})", "te vroeg"},
        {"toestelBlokkeer", R"([])", "refused"},
        {"toestelBlokkeer", R"({"ok":1})", "refused"},
        {"devZet", R"({"ok":false})", "geweigerd"},
        {"devZet", R"({"error":"not yours"})", "not yours"},
    };
    for (const auto &c : cases) {
        const Admin &admin = byName(c.request);
        // The key joins method and path, so GET and POST on /app/toestellen are answered
        // separately. Each case sets its own answer before calling.
        server.set(QByteArray(admin.method) + ' ' + admin.path, TestAnswer::json(c.body));
        EXPECT_EQ(failureOf<ServerError>(admin.call(api)), QString::fromUtf8(c.text)) << c.request << " " << c.body;
    }
}

TEST_F(AdminRequests, AcceptedShapesAndTheirResults)
{
    // The shape decides, not the status: a usable "pas" is accepted despite the 500 and the
    // "error" beside it.
    server.set("POST /chain/pass", TestAnswer::json(R"({"pas":"p-2","error":"ignored"})", 500));
    EXPECT_EQ(await(api.haalKetenPas(s(signer), signedAt, s(signature), s("x"))).str(), "p-2");

    // Fields the client does not know stay in the returned object, with their text untouched.
    server.set("POST /app/link/opruimen", TestAnswer::json(R"({"ok":true,"weg":0,"note":"<i>x</i>"})"));
    EXPECT_EQ(await(cleanUp(api)), parsed(R"({"ok":true,"weg":0,"note":"<i>x</i>"})"));

    // The developer check never refuses a shape: anything but an object means "not a developer".
    for (const char *body : {"[]", "true", R"("dev")", "null"}) {
        server.set("POST /app/dev", TestAnswer::json(body));
        EXPECT_EQ(await(check(api)), parsed(R"({"dev":false})")) << body;
    }
    // A 403 with a well-formed body is read like any other answer and raises nothing.
    server.set("POST /app/dev", TestAnswer::json(R"({"dev":false})", 403));
    EXPECT_EQ(await(check(api)), parsed(R"({"dev":false})"));
}

TEST_F(AdminRequests, TheDeviceListIsTheCallersOwnCopy)
{
    Json first = await(devices(api));
    // Changes only the first result. If both calls handed out one shared object, the second would
    // read true here instead of the server's false.
    first["dev-1"]["geblokkeerd"] = true;
    EXPECT_EQ(await(devices(api))["dev-1"]["geblokkeerd"], false);
}

// Transport and decoding failures reach the caller of every request, the developer check too.
class AdminFailures : public ServerPeer, public ::testing::WithParamInterface<Breakdown> {};

TEST_P(AdminFailures, ReachTheCaller)
{
    // Set once before the loop, so the breakdown has to last through all the requests in the
    // table.
    breakDown(GetParam());
    for (const Admin &admin : requests()) {
        SCOPED_TRACE(admin.name);
        expectRaised(GetParam(), admin.call(api));
    }
}

// The breakdown's name becomes part of the test name, so it must be unique and made of characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Breakdowns, AdminFailures, ::testing::ValuesIn(allBreakdowns),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

TEST_F(AdminRequests, AClaimWithALineBreakIsRefusedBeforeSending)
{
    // A CR LF inside a header value would end that header and begin another one. The error must
    // come before any traffic, hence the empty request list below.
    EXPECT_THROW(await(api.haalOnionAdres(s(signer), signedAt, s("0xsig\r\nX-Evil: 1"))), ArgumentError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(DevNaam, TellsItsListenersOnlyOfAChange)
{
    // The name is static and may be left over from another test. Clearing it before the spy exists
    // keeps this reset out of the count.
    ApiService::zetDevNaam(QString());
    QSignalSpy spy(&ApiService::devNaamN(), &TekstMelder::changed);
    ApiService::zetDevNaam(QStringLiteral("ada"));
    EXPECT_EQ(ApiService::devNaam, QStringLiteral("ada"));
    EXPECT_EQ(ApiService::devNaamN().value(), QStringLiteral("ada"));
    ApiService::zetDevNaam(QStringLiteral("ada"));
    // Two identical calls give one signal. The assertion stops the test here if the count is off,
    // since at(0) below needs an entry.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("ada"));
    ApiService::zetDevNaam(QString());
    // Clearing the name is a change as well, so it brings the count from 1 to 2 and leaves the
    // static empty for later tests.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(ApiService::devNaam.isEmpty());
}

} // namespace
