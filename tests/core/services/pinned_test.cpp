// The server address, the claim header sets and the pin's verdict (without a network).

#include "services/api_service.h"

#include "config/config.h"
#include "config/server.h"

#include "test_certificates.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The held address. It differs from the 0xbb passed to _claimKoppen, so a mix-up between the two
// would show.
const QString adres = QStringLiteral("0x00000000000000000000000000000000000000aa");

// Keeps the order and any repeats but drops the values, so a test can check the sequence of
// headers by itself.
QStringList names(const Koppen &headers)
{
    QStringList out;
    for (const auto &[name, value] : headers)
        out << name;
    return out;
}

// The claims are static members of ApiService, shared by the whole process. They are reset before
// each test against leftovers and after it so that nothing leaks into the next.
class Claims : public ::testing::Test {
protected:
    void SetUp() override { ApiService::resetProcessState(); }
    void TearDown() override { ApiService::resetProcessState(); }

    // Gives every claim its own signature and a time one second apart, so a header set that
    // borrowed another claim's value would fail the comparison.
    static void holdAll()
    {
        ApiService::claimAdres = adres;
        ApiService::apiHandtekening = QStringLiteral("0xapi");
        ApiService::apiTs = 1700000000;
        ApiService::breinHandtekening = QStringLiteral("0xbrein");
        ApiService::breinTs = 1700000001;
        ApiService::traderHandtekening = QStringLiteral("0xtrader");
        ApiService::traderTs = 1700000002;
    }
};

TEST_F(Claims, HeldClaimsGiveTheirThreeHeadersInOrder)
{
    holdAll();
    EXPECT_EQ(ApiService::koppen(), (Koppen{{QStringLiteral("X-QM-ADRES"), adres},
                                            {QStringLiteral("X-QM-TS"), QStringLiteral("1700000000")},
                                            {QStringLiteral("X-QM-SIG"), QStringLiteral("0xapi")}}));
    EXPECT_EQ(ApiService::breinKoppen(), (Koppen{{QStringLiteral("X-QM-ADRES"), adres},
                                                 {QStringLiteral("X-QM-TS"), QStringLiteral("1700000001")},
                                                 {QStringLiteral("X-QM-SIG"), QStringLiteral("0xbrein")}}));
    EXPECT_EQ(ApiService::traderKoppen(), (Koppen{{QStringLiteral("X-QM-ADRES"), adres},
                                                  {QStringLiteral("X-QM-TS"), QStringLiteral("1700000002")},
                                                  {QStringLiteral("X-QM-SIG"), QStringLiteral("0xtrader")}}));
}

TEST_F(Claims, NeverPartialHeaders)
{
    holdAll();
    // the developer gate's "vergeet": the trader signature and the times stay
    ApiService::claimAdres.clear();
    ApiService::apiHandtekening.clear();
    ApiService::breinHandtekening.clear();
    // The trader signature and time are still held, yet its set is empty too: without the address
    // no claim gives headers, not even the two it could still fill.
    EXPECT_TRUE(ApiService::koppen().empty());
    EXPECT_TRUE(ApiService::breinKoppen().empty());
    EXPECT_TRUE(ApiService::traderKoppen().empty());

    holdAll();
    // Now only one signature is missing, and only that claim's set empties; the ordinary one keeps
    // its three headers.
    ApiService::breinHandtekening.clear();
    EXPECT_TRUE(ApiService::breinKoppen().empty());
    EXPECT_EQ(ApiService::koppen().size(), 3u);
}

TEST_F(Claims, RequestClaimAlwaysCarriesTheGivenClaim)
{
    ApiService api(QStringLiteral("vps.test"));
    // With nothing held, Content-Type comes first and the given claim follows.
    const Koppen expected{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                          {QStringLiteral("X-QM-ADRES"), QStringLiteral("0xbb")},
                          {QStringLiteral("X-QM-TS"), QStringLiteral("42")},
                          {QStringLiteral("X-QM-SIG"), QStringLiteral("0xsig")}};
    EXPECT_EQ(api._claimKoppen(QStringLiteral("0xbb"), 42, QStringLiteral("0xsig")), expected);

    holdAll();
    const Koppen held = api._claimKoppen(QStringLiteral("0xbb"), 42, QStringLiteral("0xsig"));
    // With a claim held, its three names come first and Content-Type last. Four names, not seven,
    // show that the given values replace the held ones instead of being added as duplicates.
    EXPECT_EQ(names(held), (QStringList{QStringLiteral("X-QM-ADRES"), QStringLiteral("X-QM-TS"),
                                        QStringLiteral("X-QM-SIG"), QStringLiteral("Content-Type")}));
    // The order alone does not tell whose values were sent: X-QM-TS must be the given 42, not the
    // held 1700000000.
    for (const auto &[name, value] : held) {
        if (name == QLatin1String("X-QM-ADRES"))
            EXPECT_EQ(value, QStringLiteral("0xbb"));
        if (name == QLatin1String("X-QM-TS"))
            EXPECT_EQ(value, QStringLiteral("42"));
        if (name == QLatin1String("X-QM-SIG"))
            EXPECT_EQ(value, QStringLiteral("0xsig"));
    }
}

TEST(ServerAddress, BaseIsTheTlsUrlOfTheHost)
{
    // Fixes the configuration to the defaults, as the expected URL below spells out port 5443.
    Config::Override use(Config::defaults());
    ApiService api(QStringLiteral("vps.example"));
    EXPECT_EQ(api.host(), QStringLiteral("vps.example"));
    EXPECT_EQ(api._base(), QStringLiteral("https://vps.example:5443"));
    EXPECT_EQ(api._base(), OrvaneConfig::tlsUrl(api.host()));
}

// Checks the comparison directly on certificates made for the run, with no connection involved.
TEST(Pin, DigestOfTheDerBytesInEitherCase)
{
    const auto certs = test::makeTestCertificates();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(certs.server.toDer(), QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(HttpKlant::pinKlopt(certs.server, digest));
    EXPECT_TRUE(HttpKlant::pinKlopt(certs.server, digest.toUpper()));
    // Whitespace around the configured digest is ignored, so a trailing newline does not break the
    // pin.
    EXPECT_TRUE(HttpKlant::pinKlopt(certs.server, QStringLiteral(" ") + digest + QStringLiteral("\n")));
    EXPECT_FALSE(HttpKlant::pinKlopt(certs.ca, digest));          // the issuer is not the certificate
    EXPECT_FALSE(HttpKlant::pinKlopt(certs.server, QString()));   // no pin accepts nothing
    // 63 of the 64 characters match, and that is still a refusal: a prefix of the digest is not
    // enough.
    EXPECT_FALSE(HttpKlant::pinKlopt(certs.server, digest.left(63)));
    // A null certificate has no DER bytes to match the digest, so it is refused like a wrong one.
    EXPECT_FALSE(HttpKlant::pinKlopt(QSslCertificate(), digest));
}

} // namespace
