// The own-chain router's pure parts: circuit names, the request body, the presence record and the
// derived Tor readiness. The routes themselves are tested against real peers in
// router_peer_test.cpp.

#include "services/api_service.h"

#include "chain/chain_rpc.h"
#include "crypto/keccak.h"
#include "platform/clock.h"
#include "platform/random_source.h"

#include "await.h"
#include "counting_random.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <type_traits>

using namespace qm;

namespace {

// An own-chain call names its route or does not build: there is no default, and neither a bool nor
// a number reads as one. `BUILDS(f, A...)`: whether `f` can be called with arguments of types A.
#define BUILDS(f, ...) ([]<typename... A>() { return requires(A... a) { f(a...); }; }.template operator()<__VA_ARGS__>())
// Route has to be a class type for this to hold: a plain enum class counts as default
// constructible, so a value-initialised Route{} would then slip through as a route nobody chose.
static_assert(!std::is_default_constructible_v<Route>);
static_assert(!std::is_constructible_v<Route, bool> && !std::is_constructible_v<Route, int>);
// BUILDS pastes the function's own name into the call, so default arguments count. If the route
// ever got a default, the two-argument form would build and this assertion would fail. The
// positive half guards the negative ones: without it, a changed parameter type would make every
// call unbuildable and the negative checks would pass for the wrong reason.
static_assert(BUILDS(ApiService::_qmRpc, QString, Json, Route) && !BUILDS(ApiService::_qmRpc, QString, Json)
              && !BUILDS(ApiService::_qmRpc, QString, Json, bool));
static_assert(BUILDS(ApiService::ruzaRpc, QString, Json, Route) && !BUILDS(ApiService::ruzaRpc, QString, Json));
static_assert(BUILDS(ApiService::quenmarkCall, QString, QString, Route) && !BUILDS(ApiService::quenmarkCall, QString, QString)
              && !BUILDS(ApiService::quenmarkCall, QString, QString, bool));
static_assert(BUILDS(ApiService::quenmarkBalance, QString, Route) && !BUILDS(ApiService::quenmarkBalance, QString)
              && !BUILDS(ApiService::quenmarkBalance, QString, bool));
static_assert(BUILDS(ApiService::quenmarkCode, QString, Route) && !BUILDS(ApiService::quenmarkCode, QString));
static_assert(BUILDS(ApiService::quenmarkNonce, QString, Route) && !BUILDS(ApiService::quenmarkNonce, QString));
// The route is the sole argument here, so a lone bool or string is tried in its place as well as
// an empty call.
static_assert(BUILDS(ApiService::quenmarkHeight, Route) && !BUILDS(ApiService::quenmarkHeight)
              && !BUILDS(ApiService::quenmarkHeight, bool) && !BUILDS(ApiService::quenmarkHeight, QString));
static_assert(BUILDS(ApiService::quenmarkSendRaw, QString, Route) && !BUILDS(ApiService::quenmarkSendRaw, QString)
              && !BUILDS(ApiService::quenmarkSendRaw, QString, bool));
static_assert(BUILDS(ApiService::quenmarkReceiptOk, QString, Route) && !BUILDS(ApiService::quenmarkReceiptOk, QString));
static_assert(BUILDS(ApiService::quenmarkRevertCode, QString, Route) && !BUILDS(ApiService::quenmarkRevertCode, QString));
static_assert(BUILDS(ApiService::ketenMerk, Route) && !BUILDS(ApiService::ketenMerk));
static_assert(BUILDS(ApiService::quenmarkHistory, QString, int, Route) && !BUILDS(ApiService::quenmarkHistory, QString, int));
static_assert(BUILDS(ApiService::quenmarkStorageAt, QString, Route) && !BUILDS(ApiService::quenmarkStorageAt, QString));
static_assert(BUILDS(ApiService::quenmarkTransaction, QString, Route) && !BUILDS(ApiService::quenmarkTransaction, QString));
// An optional string in second place must not be taken for the route either, so leaving the route
// out of a filtered call is a compile error and not a call with shifted arguments.
static_assert(BUILDS(ApiService::quenmarkLogs, QString, Route) && !BUILDS(ApiService::quenmarkLogs, QString)
              && !BUILDS(ApiService::quenmarkLogs, QString, std::optional<QString>));
static_assert(BUILDS(ApiService::quenmarkLogsTot, QString, std::optional<QString>, std::int64_t, std::uint64_t, Route)
              && !BUILDS(ApiService::quenmarkLogsTot, QString, std::optional<QString>, std::int64_t, std::uint64_t));
static_assert(BUILDS(ApiService::quenmarkLogsRauw, QString, std::optional<QString>, std::int64_t, std::uint64_t, Route)
              && !BUILDS(ApiService::quenmarkLogsRauw, QString, std::optional<QString>, std::int64_t, std::uint64_t));
// The route is followed by one more string here. Without it, that string must not move up into the
// route's place.
static_assert(std::is_constructible_v<LogLezer, QString, std::optional<QString>, std::int64_t, std::uint64_t, Route, QString>
              && !std::is_constructible_v<LogLezer, QString, std::optional<QString>, std::int64_t, std::uint64_t, QString>);
// The chains' client hands the own chain's calls to the router by the route it was made with.
static_assert(std::is_constructible_v<ChainRpc, ApiService *, Route> && !std::is_constructible_v<ChainRpc, ApiService *>);
#undef BUILDS

using test::CountingRandom;

// Works out the expected name apart from the router: SHA-256 over the UTF-8 text "salt|tag", cut
// to the first 16 hex digits (8 bytes) and put after "qm-", 19 characters in all. A change to the
// separator, the hash or the length in the router therefore shows up as a mismatch.
QString expectedKring(const QString &salt, const QString &tag)
{
    return QStringLiteral("qm-") + QString::fromLatin1(QCryptographicHash::hash((salt + u'|' + tag).toUtf8(),
                                                                               QCryptographicHash::Sha256)
                                                         .toHex()
                                                         .left(16));
}

// The salt, the onion address, the pass, the presence record and the back-off time are static
// state of ApiService. Resetting before each test gives it a known start, and resetting afterwards
// keeps its values from leaking into whatever runs next in the same process.
class Router : public ::testing::Test {
protected:
    void SetUp() override { ApiService::resetProcessState(); }
    void TearDown() override { ApiService::resetProcessState(); }
};

// Checks which text each method puts into the hash. Address-like parameters are trimmed and
// lower-cased first, so differently written forms of one address get one name. A method without a
// subject of its own, or one whose parameter is missing or unusable, gets no name at all.
TEST_F(Router, CircuitTags)
{
    // The salt is passed in as an argument, so a fixed one makes the names predictable without
    // touching the process's own salt.
    const QString salt = QStringLiteral("0011223344556677");
    const QString raw = QStringLiteral("0xf86b8085e8d4a51000825208");
    // The hash runs over the 12 decoded bytes, not over the 24 hex digits. That is how a
    // transaction hash is formed, so the tag equals the one a later receipt request carries.
    const QString rawHash = QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(raw.mid(2))));
    // Upper-case digits on purpose: the expected tags below use the lower-cased form.
    const QString hash = QStringLiteral("0xABCDEF0000000000000000000000000000000000000000000000000000000001");
    // In the rows below, "0xabc" fails because three digits leave half a byte, and
    // eth_getStorageAt with only a contract fails because its tag needs the slot too. The count of
    // 100 given to qm_history does not enter its tag.
    const struct {
        const char *method;
        Json params;
        std::optional<QString> tag;   // none: no circuit name
    } cases[] = {
        {"eth_sendRawTransaction", Json::array({raw.toStdString()}), QStringLiteral("tx:") + rawHash},
        // the first "0x" goes, wherever it stands; the rest must be whole hex pairs
        {"eth_sendRawTransaction", Json::array({"f86b8085e8d4a51000825208"}), QStringLiteral("tx:") + rawHash},
        {"eth_sendRawTransaction", Json::array({"0xnot-hex"}), std::nullopt},
        {"eth_sendRawTransaction", Json::array({"0xabc"}), std::nullopt},
        {"eth_getTransactionReceipt", Json::array({hash.toStdString()}), QStringLiteral("tx:") + hash.toLower()},
        {"eth_getTransactionByHash", Json::array({" " + hash.toStdString() + "\t"}), QStringLiteral("tx:") + hash.toLower()},
        {"eth_getBalance", Json::array({"  0xAbCdEf0000000000000000000000000000000001 ", "latest"}),
         QStringLiteral("adr:0xabcdef0000000000000000000000000000000001")},
        {"eth_getTransactionCount", Json::array({"0xabcdef0000000000000000000000000000000001", "pending"}),
         QStringLiteral("adr:0xabcdef0000000000000000000000000000000001")},
        // a storage slot (a pool note's commitment) of a contract, and an account's history
        {"eth_getStorageAt", Json::array({" 0x00000000000000000000000000000000000E4d21", "0xAB01", "latest"}),
         QStringLiteral("slot:0x00000000000000000000000000000000000e4d21:0xab01")},
        {"eth_getStorageAt", Json::array({"0x00000000000000000000000000000000000e4d21"}), std::nullopt},
        {"qm_history", Json::array({"0x00000000000000000000000000000000000E4D21", 100}),
         QStringLiteral("history:0x00000000000000000000000000000000000e4d21")},
        {"eth_getBalance", Json::array(), std::nullopt},
        {"eth_blockNumber", Json::array(), std::nullopt},
        {"eth_call", Json::array({Json::object({{"to", "0x01"}}), "latest"}), std::nullopt},
    };
    for (const auto &c : cases) {
        // An empty optional means that no name applies, which is different from an empty name.
        const auto kring = ApiService::automatischeKring(QString::fromLatin1(c.method), c.params, salt);
        if (c.tag)
            EXPECT_EQ(kring, expectedKring(salt, *c.tag)) << c.method << ' ' << c.params.dump();
        else
            EXPECT_EQ(kring, std::nullopt) << c.method << ' ' << c.params.dump();
    }
}

// A transaction and the question about its receipt reveal the same hash, so they may share a
// circuit. Two addresses on one circuit would be tied together, so their names must differ.
TEST_F(Router, SendAndReceiptShareACircuitAddressesDoNot)
{
    // The salt is drawn at random here, so the test compares names with each other and checks
    // their shape instead of expecting fixed values.
    const QString salt = ApiService::_kringZout();
    const Bytes raw = hexToBytes(QStringLiteral("f86b8085e8d4a51000825208"));
    const std::string hash = "0x" + bytesToHexStd(keccak256(raw));
    const auto send = ApiService::automatischeKring(QStringLiteral("eth_sendRawTransaction"),
                                                    Json::array({"0x" + bytesToHexStd(raw)}), salt);
    const auto receipt =
        ApiService::automatischeKring(QStringLiteral("eth_getTransactionReceipt"), Json::array({hash}), salt);
    const auto a = ApiService::automatischeKring(QStringLiteral("eth_getBalance"),
                                                 Json::array({"0x00000000000000000000000000000000000000aa"}), salt);
    // The same address as above with its last digits in upper case: balance and nonce must still
    // land on one name.
    const auto nonceA = ApiService::automatischeKring(
        QStringLiteral("eth_getTransactionCount"), Json::array({"0x00000000000000000000000000000000000000AA"}), salt);
    const auto b = ApiService::automatischeKring(QStringLiteral("eth_getBalance"),
                                                 Json::array({"0x00000000000000000000000000000000000000bb"}), salt);
    ASSERT_TRUE(send && receipt && a && b);
    EXPECT_EQ(*send, *receipt);
    EXPECT_EQ(*a, *nonceA);
    EXPECT_NE(*a, *b);
    EXPECT_NE(*send, *a);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^qm-[0-9a-f]{16}$")).match(*send).hasMatch());
}

TEST_F(Router, SaltIsSixteenHexDigitsFromTheRandomSourceAndNewPerRun)
{
    // The counting source hands out 0x10, 0x11 and so on. Eight bytes become the 16 digits
    // "1011...17". It is declared before the override that uses it, so it outlives that override.
    CountingRandom first(0x10);
    {
        RandomSource::Override use(first);
        EXPECT_EQ(ApiService::_kringZout(), QStringLiteral("1011121314151617"));
        EXPECT_EQ(ApiService::_kringZout(), QStringLiteral("1011121314151617"));   // made once
    }
    const auto params = Json::array({"0x00000000000000000000000000000000000000aa"});
    // The override has ended by now, but the salt was already made and is kept, so this name still
    // rests on "1011121314151617".
    const auto run1 = ApiService::automatischeKring(QStringLiteral("eth_getBalance"), params, ApiService::_kringZout());
    // The reset drops the stored salt. Without it the next call would return the old one and never
    // ask the second source.
    ApiService::resetProcessState();   // a new run
    CountingRandom second(0x80);
    RandomSource::Override use(second);
    EXPECT_EQ(ApiService::_kringZout(), QStringLiteral("8081828384858687"));
    const auto run2 = ApiService::automatischeKring(QStringLiteral("eth_getBalance"), params, ApiService::_kringZout());
    // Method and address are the same in both runs, so only the salt can make the names differ.
    EXPECT_NE(run1, run2);
}

// Compares the exact text, so spacing and member order count. "jsonrpc" stands before "id", which
// a JSON type that sorts its keys would swap.
TEST_F(Router, BodyMembersInOrder)
{
    EXPECT_EQ(ApiService::rpcBody(QStringLiteral("eth_getBalance"), Json::array({"0xab", "latest"})),
              QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"eth_getBalance","params":["0xab","latest"]})"));
    Json filter = Json::object();
    filter["fromBlock"] = "0x0";
    filter["toBlock"] = "0x10";
    filter["topics"] = Json::array({"0x01"});
    EXPECT_EQ(ApiService::rpcBody(QStringLiteral("eth_getLogs"), Json::array({filter})),
              QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"eth_getLogs","params":[{"fromBlock":"0x0","toBlock":"0x10","topics":["0x01"]}]})"));
}

TEST_F(Router, JsonText)
{
    // A string comes out bare, without its JSON quotes, while other values come out as compact
    // JSON text.
    EXPECT_EQ(ApiService::jsonTekst(Json("keten")), QStringLiteral("keten"));
    // A JSON null becomes the word "null", not an empty string.
    EXPECT_EQ(ApiService::jsonTekst(Json()), QStringLiteral("null"));
    EXPECT_EQ(ApiService::jsonTekst(Json(12)), QStringLiteral("12"));
    EXPECT_EQ(ApiService::jsonTekst(Json::object({{"a", 1}})), QStringLiteral(R"({"a":1})"));
    EXPECT_THROW(ApiService::leesJson("{not json", QStringLiteral("x")), FormatError);
    // A node answer nested thousands deep is no answer: refused while reading, before anything
    // copies or writes it out again (which would overflow the stack).
    const QByteArray deep = QByteArray(R"({"result":)") + QByteArray(20000, '[') + QByteArray(20000, ']') + "}";
    // The brackets balance, so this is well-formed JSON: the refusal comes from its depth of 20000
    // and not from a syntax error.
    EXPECT_THROW(ApiService::leesJson(deep, QStringLiteral("x")), FormatError);
    // The reader of RPC answers has to refuse the same text with the same error.
    EXPECT_THROW(ApiService::rpcUitkomst(QString::fromLatin1(deep)), FormatError);
}

// The paths tried are empty, without a leading slash, with a query, with a space, and with dot
// segments plus a line break. Expecting ArgumentError with its exact text tells a refused path
// apart from a failed connection to the host.
TEST_F(Router, BadNodePathFailsBeforeAnythingIsSent)
{
    ApiService api(QStringLiteral("vps.test"));
    for (const char *pad : {"", "ruza", "/ruza?x=1", "/a b", "/../\r\n"}) {
        try {
            // The route is given explicitly; the path is the last argument, after an optional left
            // empty.
            test::await(api._qmRpc(QStringLiteral("eth_blockNumber"), Json::array(), Route::ordinary, std::nullopt, QString::fromLatin1(pad)));
            ADD_FAILURE() << "accepted " << pad;
        } catch (const ArgumentError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("not a node path: ") + QString::fromLatin1(pad));
        }
    }
}

// Readiness is derived from the two values at each call, not stored: clearing the address takes it
// away again even though the pass is still set.
TEST_F(Router, TorReadyNeedsAddressAndPass)
{
    EXPECT_FALSE(ApiService::torReady());
    ApiService::onionAdres = QStringLiteral("x.onion");
    EXPECT_FALSE(ApiService::torReady());
    ApiService::ketenPas = SecretString(QStringLiteral("pass"));
    EXPECT_TRUE(ApiService::torReady());
    ApiService::onionAdres.clear();
    EXPECT_FALSE(ApiService::torReady());
}

TEST_F(Router, PresenceRecordNotifiesOnlyOnChange)
{
    FixedClock clock(1'000'000);
    Clock::Override use(clock);
    // The spy is attached before the first call so that an unwanted signal from that call would be
    // counted.
    QSignalSpy spy(&ApiService::torAanwezigMelder(), &BoolMelder::changed);
    // The record already says false after the reset, so this only notes the time of the probe and
    // sends no signal.
    ApiService::_zetTorAanwezig(false);
    EXPECT_EQ(ApiService::torGepeildOp, 1'000'000);
    EXPECT_EQ(spy.count(), 0);
    clock.advance(std::chrono::seconds(5));
    ApiService::_zetTorAanwezig(true);
    // The repeated true is no change, which is why a single signal is expected below.
    ApiService::_zetTorAanwezig(true);
    EXPECT_TRUE(ApiService::torAanwezig);
    EXPECT_TRUE(ApiService::torAanwezigMelder().value());
    // 1,000,000 ms plus 5 seconds gives 1,005,000.
    EXPECT_EQ(ApiService::torGepeildOp, 1'005'000);
    // Asserted, not just expected, because the next line reads the first signal and needs it to
    // exist.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);
}

TEST_F(Router, BackOffIsReadAgainstTheClock)
{
    FixedClock clock(50'000);
    Clock::Override use(clock);
    EXPECT_FALSE(ApiService::onionPauzeert());
    // The pause is stored as an end time in milliseconds, 10 seconds ahead of the fixed clock.
    ApiService::onionPauzeTot = 60'000;
    EXPECT_TRUE(ApiService::onionPauzeert());
    // At exactly the end time the pause is over: the end itself is not part of it. Nothing has to
    // clear the stored value, moving the clock is enough.
    clock.setMs(60'000);
    EXPECT_FALSE(ApiService::onionPauzeert());
}

} // namespace
