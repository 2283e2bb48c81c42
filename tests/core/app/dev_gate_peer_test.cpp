// The developer gate: the header claims signed by our wallet (each recovers, as an EIP-191
// personal message, to the account's own-chain address), their reuse for 119 s under a fixed
// clock, the developer check against the test REST server, the stored name, herinner, vergeet and
// houdBij with its retries.

#include "app/dev_gate.h"

#include "config/config.h"
#include "crypto/keccak.h"
#include "crypto/wallet_key.h"
#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "await.h"
#include "claim_signer.h"
#include "rest_test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace qm;
using namespace qm::test;
using namespace std::chrono_literals;

namespace {

// The well-known BIP-39 test phrase, so each test restores the same account and the same address.
const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon about";
const char *const kPassword = "correct horse";

// ApiService, DevGate and KluisOpslag keep static state that outlives a test, so the fixture
// resets it on both sides. Preferences, DPAPI and the clock are replaced by test doubles for the
// life of the fixture.
class DevGateTest : public ::testing::Test {
protected:
    // The member initialisers have run before this body, so api exists before the config override
    // is in place. The address is read last, because there is no account until restore has
    // finished.
    DevGateTest()
    {
        ApiService::resetProcessState();
        ApiService::zetDevNaam(QString());
        DevGate::_reset();
        KluisOpslag::_opnieuw();
        config.emplace(server.config());
        wallet = std::make_unique<Wallet>();
        await(wallet->load());
        await(wallet->restore(SecretString(std::string(kPhrase)), SecretString(std::string(kPassword))));
        address = wallet->current()->address();
    }
    // The wallet goes first, while the state it may use is still there. The overrides are members
    // and end after this body, so the resets still run against the test preferences and the fixed
    // clock.
    ~DevGateTest() override
    {
        wallet.reset();
        DevGate::_reset();
        ApiService::zetDevNaam(QString());
        ApiService::resetProcessState();
        KluisOpslag::_opnieuw();
    }

    void answerDev(const QByteArray &body) { server.set("/app/dev", TestAnswer::json(body)); }
    // Counts from the start of the test, since the server keeps its list of requests. Tests
    // therefore compare totals, such as 6 after one series of retries and 12 after two.
    int devChecks() const
    {
        int n = 0;
        for (const auto &r : server.requests())
            n += r.path == "/app/dev" ? 1 : 0;
        return n;
    }
    // Lets the event loop run until `done` holds (bounded; the condition decides, not the time).
    template <typename F>
    static void until(F done)
    {
        test::until(done);
    }

    // Order matters in this list: members are destroyed in reverse, so each override declared
    // below its test double ends before the object it points to.
    RestTestServer server;
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    // Time moves only through advance, which lets tests demand exact timestamps in the claims.
    FixedClock clock{1'750'000'000'000};
    Clock::Override useClock{clock};
    // Optional because the override needs the running server's config and is filled in the
    // constructor body.
    std::optional<Config::Override> config;
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>(QStringLiteral("127.0.0.1"));
    std::unique_ptr<Wallet> wallet;
    QString address;
};

// One call to tekenClaims must fill all three signatures with the same timestamp, each over a text
// with its own purpose at the end.
TEST_F(DevGateTest, ClaimsRecoverToTheAccountsAddress)
{
    tekenClaims(*wallet);
    const std::int64_t t = clock.nowSeconds();
    EXPECT_EQ(ApiService::claimAdres, address);
    EXPECT_EQ(ApiService::apiTs, t);
    EXPECT_EQ(ApiService::breinTs, t);
    EXPECT_EQ(ApiService::traderTs, t);
    // The signed text is built by hand here, so a change in devClaimTekst that the server would
    // not expect fails the test. The parts are joined by a bar: prefix, address, seconds, purpose.
    const QString base = QStringLiteral("orvane-dev|") + address + u'|' + QString::number(t);
    EXPECT_EQ(devClaimTekst(address, t, QStringLiteral("api")), base + QStringLiteral("|api"));
    const struct {
        const QString &signature;
        const char *purpose;
    } claims[] = {
        {ApiService::apiHandtekening, "api"},
        {ApiService::breinHandtekening, "brein"},
        {ApiService::traderHandtekening, "trader-instellingen"},
    };
    // Recovery over a different text does not give the account's address, so each signature is
    // also tried on the text without a purpose and must not match there.
    for (const auto &claim : claims) {
        EXPECT_EQ(claimSigner(base + u'|' + QString::fromLatin1(claim.purpose), claim.signature), address) << claim.purpose;
        // Not a signature of any other text.
        EXPECT_NE(claimSigner(base, claim.signature), address) << claim.purpose;
    }
    // The general headers carry the api signature; the brein and trader ones are not among them.
    EXPECT_EQ(ApiService::koppen(), (Koppen{{QStringLiteral("X-QM-ADRES"), address},
                                           {QStringLiteral("X-QM-TS"), QString::number(t)},
                                           {QStringLiteral("X-QM-SIG"), ApiService::apiHandtekening}}));
}

// The age of a claim decides: at t + 119 the old signature is kept, at t + 120 all is signed
// again.
TEST_F(DevGateTest, ClaimsAreReusedFor119Seconds)
{
    tekenClaims(*wallet);
    const std::int64_t t = clock.nowSeconds();
    const QString first = ApiService::apiHandtekening;

    clock.advance(119s);
    tekenClaims(*wallet);
    EXPECT_EQ(ApiService::apiTs, t);
    EXPECT_EQ(ApiService::apiHandtekening, first);

    // 119 s and this 1 s make 120 s since the first signing; the call in between did not renew the
    // timestamp.
    clock.advance(1s);
    tekenClaims(*wallet);
    EXPECT_EQ(ApiService::apiTs, t + 120);
    EXPECT_NE(ApiService::apiHandtekening, first);
    // The brein signature is checked against the new time too, which shows that the claims are
    // renewed together and not one by one.
    EXPECT_EQ(claimSigner(devClaimTekst(address, t + 120, QStringLiteral("brein")), ApiService::breinHandtekening), address);

    // Another account signs at once.
    const Account second = await(wallet->addAccount());
    wallet->select(second.index());
    // The claims are now just 1 s old, so age cannot cause the new signing at t + 121; the changed
    // address does. Moving the clock makes the new timestamp differ from t + 120.
    clock.advance(1s);
    tekenClaims(*wallet);
    EXPECT_EQ(ApiService::claimAdres, second.address());
    EXPECT_EQ(ApiService::apiTs, t + 121);
    EXPECT_EQ(claimSigner(devClaimTekst(second.address(), t + 121, QStringLiteral("api")), ApiService::apiHandtekening),
              second.address());
}

// No claims exist when the wallet locks, so this shows that none are made, not that old ones are
// removed. VergeetForgetsStatusNameAndClaims covers the removal.
TEST_F(DevGateTest, NothingIsSignedWhileLocked)
{
    wallet->lock();
    tekenClaims(*wallet);
    EXPECT_TRUE(ApiService::claimAdres.isEmpty());
    EXPECT_TRUE(ApiService::apiHandtekening.isEmpty());
    EXPECT_TRUE(ApiService::koppen().empty());

    // A wallet that was never loaded has no key to sign with and must be passed over in the same
    // way.
    Wallet none;
    tekenClaims(none);
    EXPECT_TRUE(ApiService::claimAdres.isEmpty());
}

// Developer status needs the JSON value true and a name that is not empty. A missing or null name
// becomes "dev" and the number 7 becomes "7", but an empty name gives no status even with dev
// true. The text "true" and an answer that is a list count as no.
TEST_F(DevGateTest, DeveloperCheckAnswers)
{
    const struct {
        const char *answer;
        const char *name;
    } cases[] = {
        {R"({"dev": true, "naam": "ada"})", "ada"},
        {R"({"dev": true})", "dev"},
        {R"({"dev": true, "naam": null})", "dev"},
        {R"({"dev": true, "naam": 7})", "7"},
        {R"({"dev": true, "naam": ""})", ""},
        {R"({"dev": "true", "naam": "eve"})", ""},
        {R"({"dev": false, "naam": "eve"})", ""},
        {R"([{"dev": true}])", ""},
    };
    const QString key = QStringLiteral("devnaam_") + address.toLower();
    for (const auto &c : cases) {
        // With an older name in place, a yes has to overwrite it and a no has to remove it;
        // without it, the check that the key is gone would pass by itself.
        prefs.setString(key, QStringLiteral("earlier"));
        answerDev(c.answer);
        QSignalSpy named(&ApiService::devNaamN(), &TekstMelder::changed);
        const QString name = await(vraagDev(*wallet, api));
        const QString expected = QString::fromUtf8(c.name);
        EXPECT_EQ(name, expected) << c.answer;
        EXPECT_EQ(ApiService::devNaam, expected) << c.answer;
        EXPECT_EQ(ApiService::devNaamN().value(), expected) << c.answer;
        // The status follows from the name, so dev true with an empty name ends as geenDev.
        EXPECT_EQ(DevGate::_stand, expected.isEmpty() ? DevStand::geenDev : DevStand::dev) << c.answer;
        EXPECT_EQ(magHetBreinZien(), !expected.isEmpty()) << c.answer;
        // The address is recorded after a no as well as after a yes, because both are answers from
        // the server.
        EXPECT_EQ(DevGate::_bekendAdres, address);
        if (expected.isEmpty())
            EXPECT_FALSE(prefs.contains(key)) << c.answer;
        else
            EXPECT_EQ(prefs.getString(key), expected) << c.answer;
        // Clears the name between cases, since two neighbouring cases both expect "dev" and the
        // second could otherwise pass on the value left by the first.
        ApiService::zetDevNaam(QString());
    }
}

// The request holds two signatures over different texts: the one in the body has no purpose, the
// one in X-QM-SIG ends in the api purpose. Swapping them would break both recoveries.
TEST_F(DevGateTest, DeveloperCheckRequest)
{
    answerDev(R"({"dev": true, "naam": "ada"})");
    await(vraagDev(*wallet, api));
    const auto request = server.last("/app/dev");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QByteArray("POST"));
    const QJsonObject body = QJsonDocument::fromJson(request->body).object();
    EXPECT_EQ(body.value("adres").toString(), address);
    const std::int64_t ts = clock.nowSeconds();
    // Equality is exact because the fixed clock does not move between signing and this check.
    EXPECT_EQ(body.value("ts").toInteger(), ts);
    // The check's own claim has no purpose.
    EXPECT_EQ(claimSigner(devClaimTekst(address, ts), body.value("handtekening").toString()), address);
    // The header claims were signed first and travel with it.
    EXPECT_EQ(request->header("X-QM-ADRES"), address.toUtf8());
    EXPECT_EQ(request->header("X-QM-SIG"), ApiService::apiHandtekening.toUtf8());
    EXPECT_EQ(claimSigner(devClaimTekst(address, ts, QStringLiteral("api")), QString::fromUtf8(request->header("X-QM-SIG"))),
              address);
}

// A good check first sets status, name, address and stored name, so that each has a value that a
// failed check could wrongly change.
TEST_F(DevGateTest, AFailedCheckReachesTheCallerAndChangesNothing)
{
    answerDev(R"({"dev": true, "naam": "ada"})");
    await(vraagDev(*wallet, api));
    const auto known = DevGate::_bekendAdres;

    // Two kinds of failure: a connection dropped without an answer, and an answer that arrives but
    // cannot be parsed. Both must come out of the future as an exception, so that the caller can
    // tell a failure from a no.
    for (const TestAnswer &answer : {TestAnswer::drop(), TestAnswer::json("not json")}) {
        server.set("/app/dev", answer);
        EXPECT_THROW(await(vraagDev(*wallet, api)), std::exception);
        EXPECT_EQ(DevGate::_stand, DevStand::dev);
        EXPECT_EQ(ApiService::devNaam, QStringLiteral("ada"));
        EXPECT_EQ(DevGate::_bekendAdres, known);
        // The address is used here without lower-casing, which finds the key made by _sleutel
        // because the account's address is already in lower case.
        EXPECT_EQ(prefs.getString(QStringLiteral("devnaam_") + address), QStringLiteral("ada"));
    }
}

// With a locked wallet vraagDev cannot sign, so it returns the name held in memory, whatever that
// is: first "held", then the empty text that vergeet leaves. The request count must not move.
TEST_F(DevGateTest, LockedWalletAsksNothing)
{
    ApiService::zetDevNaam(QStringLiteral("held"));
    wallet->lock();
    const int before = devChecks();
    EXPECT_EQ(await(vraagDev(*wallet, api)), QStringLiteral("held"));
    vergeet();
    EXPECT_EQ(await(vraagDev(*wallet, api)), QString());
    EXPECT_EQ(devChecks(), before);
}

// The address is lower-cased in the key, so 0xABC and 0xAbc share one entry. Storing an empty name
// removes the entry, which keeps a former name from coming back through herinner.
TEST_F(DevGateTest, StoredNameKey)
{
    EXPECT_EQ(DevGate::_sleutel(QStringLiteral("0xAbCdEF0123456789abcdef0123456789ABCDEF01")),
              QStringLiteral("devnaam_0xabcdef0123456789abcdef0123456789abcdef01"));
    DevGate::_onthoud(QStringLiteral("0xABC"), QStringLiteral("bob"));
    EXPECT_EQ(prefs.getString(QStringLiteral("devnaam_0xabc")), QStringLiteral("bob"));
    DevGate::_onthoud(QStringLiteral("0xAbc"), QString());
    EXPECT_FALSE(prefs.contains(QStringLiteral("devnaam_0xabc")));
}

TEST_F(DevGateTest, VergeetForgetsStatusNameAndClaims)
{
    answerDev(R"({"dev": true, "naam": "ada"})");
    await(vraagDev(*wallet, api));
    // Kept for comparison, because vergeet clears the api and brein signatures but leaves the
    // trader signature and the timestamp as they are.
    const QString trader = ApiService::traderHandtekening;
    const std::int64_t ts = ApiService::apiTs;
    // Without headers at this point, the checks below that they are gone would prove nothing.
    ASSERT_FALSE(ApiService::koppen().empty());

    vergeet();
    EXPECT_EQ(DevGate::_stand, DevStand::onbekend);
    EXPECT_EQ(devStandTekst(DevGate::_stand), QStringLiteral("DevStand.onbekend"));
    EXPECT_FALSE(DevGate::_bekendAdres);
    EXPECT_EQ(DevGate::_pogingen, 0);
    EXPECT_TRUE(ApiService::claimAdres.isEmpty());
    EXPECT_TRUE(ApiService::apiHandtekening.isEmpty());
    EXPECT_TRUE(ApiService::breinHandtekening.isEmpty());
    // The trader signature is still set, yet traderKoppen gives nothing below: a signature left
    // behind is not enough to send headers.
    EXPECT_EQ(ApiService::traderHandtekening, trader);
    EXPECT_EQ(ApiService::apiTs, ts);
    EXPECT_TRUE(ApiService::devNaam.isEmpty());
    // No request carries claim headers until they are signed again.
    EXPECT_TRUE(ApiService::koppen().empty());
    EXPECT_TRUE(ApiService::breinKoppen().empty());
    EXPECT_TRUE(ApiService::traderKoppen().empty());
    // The stored name stays for the next unlock.
    EXPECT_EQ(prefs.getString(QStringLiteral("devnaam_") + address), QStringLiteral("ada"));
}

// A late answer still reaches whoever awaits it, but may not write to the gate. Otherwise a locked
// wallet would show a developer name again.
TEST_F(DevGateTest, AnAnswerAfterVergeetLeavesTheGateForgotten)
{
    answerDev(R"({"dev": true, "naam": "ada"})");
    // The future is kept and not awaited yet, so vergeet runs before the answer can be handled.
    auto check = vraagDev(*wallet, api);
    // The wallet locks while the check waits for the server.
    vergeet();
    EXPECT_EQ(await(std::move(check)), QStringLiteral("ada"));
    // Shows that the request really went out, so the unchanged state comes from dropping the
    // answer and not from skipping the check.
    EXPECT_EQ(devChecks(), 1);
    EXPECT_EQ(DevGate::_stand, DevStand::onbekend);
    EXPECT_FALSE(DevGate::_bekendAdres);
    EXPECT_TRUE(ApiService::devNaam.isEmpty());
    // Nothing is stored either. This differs from a name stored before vergeet, which stays.
    EXPECT_FALSE(prefs.getString(QStringLiteral("devnaam_") + address));
}

// herinner fills in a status that is still unknown; it does not overrule an answer the server has
// given in this session.
TEST_F(DevGateTest, HerinnerTakesTheStoredNameUntilTheServerSaysNo)
{
    prefs.setString(QStringLiteral("devnaam_") + address, QStringLiteral("ada"));
    await(herinner(*wallet));
    EXPECT_EQ(DevGate::_stand, DevStand::dev);
    EXPECT_EQ(ApiService::devNaam, QStringLiteral("ada"));

    answerDev(R"({"dev": false})");
    await(vraagDev(*wallet, api));
    EXPECT_EQ(DevGate::_stand, DevStand::geenDev);
    // The no from the server removed the stored name, so it is put back by hand. Only then does
    // the next call show that geenDev, and not a missing name, holds herinner back.
    prefs.setString(QStringLiteral("devnaam_") + address, QStringLiteral("left over"));
    await(herinner(*wallet));
    EXPECT_EQ(DevGate::_stand, DevStand::geenDev);
    EXPECT_TRUE(ApiService::devNaam.isEmpty());

    // An empty stored name is no name.
    vergeet();
    // After vergeet the status is unknown again and herinner does look at the store, so the empty
    // text is what stops it here.
    prefs.setString(QStringLiteral("devnaam_") + address, QString());
    await(herinner(*wallet));
    EXPECT_EQ(DevGate::_stand, DevStand::onbekend);
}

// Three calls, one request: the second call is stopped by _bezig, the third by the address that
// already has its answer.
TEST_F(DevGateTest, HoudBijAsksOncePerAddress)
{
    answerDev(R"({"dev": true, "naam": "ada"})");
    houdBij(*wallet, api);
    EXPECT_TRUE(DevGate::_bezig);
    // A second call while the first runs does nothing.
    houdBij(*wallet, api);
    until([] { return !DevGate::_bezig; });
    EXPECT_EQ(devChecks(), 1);
    EXPECT_EQ(ApiService::devNaam, QStringLiteral("ada"));

    houdBij(*wallet, api);
    // Checked straight after the call, before the event loop runs: a check that had started would
    // have set _bezig, as the first call did.
    EXPECT_FALSE(DevGate::_bezig);
    EXPECT_EQ(devChecks(), 1);
}

TEST_F(DevGateTest, HoudBijShowsTheStoredNameWithTheServerDown)
{
    prefs.setString(QStringLiteral("devnaam_") + address, QStringLiteral("ada"));
    server.set("/app/dev", TestAnswer::drop());
    // A step of one hour keeps the retry outside the test, so the count of attempts below stays at
    // 1.
    DevGate::_herhaalStap = 1h;
    houdBij(*wallet, api);
    // The loop has not run since houdBij was called, so the stored name is applied within the call
    // and does not wait for the network.
    EXPECT_EQ(DevGate::_stand, DevStand::dev);
    EXPECT_EQ(ApiService::devNaam, QStringLiteral("ada"));
    until([] { return !DevGate::_bezig; });
    EXPECT_EQ(DevGate::_pogingen, 1);
    EXPECT_EQ(ApiService::devNaam, QStringLiteral("ada"));
}

// One first check and five retries make 6 requests, while _pogingen counts the retries and ends at
// 5.
TEST_F(DevGateTest, HoudBijRetriesFiveTimesThenStops)
{
    // An answer that is not JSON fails every check (a dropped connection may be sent twice by the
    // HTTP client, which would blur the count).
    answerDev("not json");
    DevGate::_herhaalStap = 1ms;
    houdBij(*wallet, api);
    // Both conditions are needed: _bezig is also false in the pause between two retries, and the
    // count reaches 6 before the last answer has been handled.
    until([this] { return devChecks() >= 6 && !DevGate::_bezig; });
    EXPECT_EQ(devChecks(), 6);
    EXPECT_EQ(DevGate::_pogingen, 5);
    // With a step of 1 ms, 50 ms leaves ample time for a seventh request to show up.
    spin(50ms);
    EXPECT_EQ(devChecks(), 6);

    // Forgetting starts a fresh series.
    vergeet();
    // vergeet has set the count of attempts back to 0, so a full series of six follows and the
    // total becomes 12.
    houdBij(*wallet, api);
    until([this] { return devChecks() >= 12 && !DevGate::_bezig; });
    EXPECT_EQ(devChecks(), 12);

    // A success ends the series.
    vergeet();
    // A no is a successful check: it is an answer, so no retry is planned and the attempts stay at
    // 0.
    answerDev(R"({"dev": false})");
    houdBij(*wallet, api);
    until([] { return !DevGate::_bezig; });
    EXPECT_EQ(DevGate::_pogingen, 0);
    EXPECT_EQ(DevGate::_stand, DevStand::geenDev);
}

// The first check fails and plans a retry, then the wallet locks. The retry must look at the
// wallet when it fires, since the test does not call vergeet to cancel it.
TEST_F(DevGateTest, ARetryAfterLockDoesNothing)
{
    answerDev("not json");
    DevGate::_herhaalStap = 20ms;
    houdBij(*wallet, api);
    until([] { return !DevGate::_bezig; });
    ASSERT_EQ(DevGate::_pogingen, 1);
    wallet->lock();
    // Five times the retry step, so the planned retry has had its chance to send a second request.
    spin(100ms);
    EXPECT_EQ(devChecks(), 1);
}

} // namespace
