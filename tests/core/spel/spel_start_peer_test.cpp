// The starter grant against the world test server over TLS: the desktop stops at the device proof
// and posts nothing; with a test device proof the request goes out in its order and its signature
// recovers to the account; the challenge's and the grant's refusals; the same from a real unlocked
// wallet, with the request outliving the object that started it.

#include "spel/spel_start.h"

#include "config/config.h"
#include "crypto/keccak.h"
#include "crypto/vault.h"
#include "crypto/wallet_key.h"

#include "../wallet/wallet_fixture.h"
#include "await.h"
#include "world_test_server.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// Keeps each text it is asked to prove and answers with a fixed proof. A test can so compare the
// proved text with the signed one, and an empty gezien shows that the flow stopped before the
// device was asked.
class StartTestToestel : public SpelToestel {
public:
    QCoro::Task<SpelKeten::Json> bewijs(QString tekst) override
    {
        gezien.push_back(tekst);
        // The same two fields are expected back under "toestel" in the posted body, so the proof
        // has to travel there unchanged.
        co_return SpelKeten::Json{{"platform", "test"}, {"token", "t1"}};
    }
    std::vector<QString> gezien;
};

// "granted <tx>", or the refusal's text.
QString startUitkomst(QCoro::Task<SpelStartUitslag> &&task)
{
    // Folds each outcome into one text, so that a test needs a single comparison. An exception of
    // another type becomes "not a refusal: ...", which matches no expected text and shows its
    // message in the failure.
    try {
        const SpelStartUitslag out = await(std::move(task));
        return QStringLiteral("granted ") + out.tx;
    } catch (const SpelStartFout &e) {
        return e.reden();
    } catch (const std::exception &e) {
        return QStringLiteral("not a refusal: ") + QString::fromUtf8(e.what());
    }
}

// The settings that send the world's requests to the test server.
Config startConfig(WorldTestServer &wereld)
{
    Config c = Config::defaults();
    c.worldHost = WorldTestServer::host;
    c.worldConnectHost = QStringLiteral("127.0.0.1");
    c.worldConnectPort = wereld.port();
    // The server's own CA is added as a root so that its certificate can be verified during the
    // TLS handshake.
    c.extraRoots = {wereld.tls().certificates().ca};
    return c;
}

// The challenge's request is in the same list but is not a POST, so this counts the grant requests
// alone.
int startPosts(const WorldTestServer &wereld)
{
    int n = 0;
    for (const auto &r : wereld.requests())
        n += r.method == "POST" ? 1 : 0;
    return n;
}

// The address a personal-message signature of `tekst` recovers to.
QString startOndertekenaar(const QString &sig, const QString &tekst)
{
    // A signature is "0x" and 130 hex digits: 32 bytes of r, 32 of s and one of v, 65 in all. Any
    // other length ends here with a text that equals no address, which also keeps the reads up to
    // raw[64] within bounds.
    if (sig.size() != 132)
        return QStringLiteral("a signature of ") + QString::number(sig.size()) + QStringLiteral(" characters");
    const Bytes raw = hexToBytes(sig.mid(2));
    const QByteArray message = tekst.toUtf8();
    // The literal is split after \x19 because a hex escape takes every hex digit that follows, and
    // the E of Ethereum is one.
    Bytes prefixed = asBytes("\x19" "Ethereum Signed Message:\n");
    // The length in the prefix is the number of UTF-8 bytes in decimal, which is why it is taken
    // from the encoded message and not from the QString.
    const std::string length = std::to_string(message.size());
    prefixed.insert(prefixed.end(), length.begin(), length.end());
    prefixed.insert(prefixed.end(), message.begin(), message.end());
    const BigInt r = bytesToBigInt(ByteView(raw.data(), 32));
    const BigInt s = bytesToBigInt(ByteView(raw.data() + 32, 32));
    // The last byte is 27 or 28 in this kind of signature; less 27 it is the recovery id 0 or 1.
    const auto recovered = _recoverAddress(keccak256Raw(prefixed), r, s, raw[64] - 27);
    return recovered ? recovered->toLower() : QStringLiteral("nobody");
}

// Gives each test its own server, settings, key and device proof. The members are built in the
// order they are declared and the constructor's body runs after them, so the server already has
// its port when startConfig reads it.
class SpelStartTest : public ::testing::Test {
protected:
    SpelStartTest() { config.emplace(startConfig(wereld)); }

    // In lower case, since the signed text and the posted body are expected to hold the address
    // that way whatever case the caller passed.
    QString adres() const { return key.address().toLower(); }
    QString evm() const { return key._adresMet({}).toLower(); }
    std::function<QString(const QString &)> signer()
    {
        // The lambda holds the fixture by pointer, so it may only be used while the test runs;
        // each request is awaited inside its test.
        return [this](const QString &text) { return key.signClaim(text); };
    }

    QString fout(QCoro::Task<SpelStartUitslag> &&task) { return startUitkomst(std::move(task)); }
    int posts() const { return startPosts(wereld); }

    WorldTestServer wereld;
    // Declared after the server, so the override ends before the server is destroyed. It is
    // optional so that a test can drop it and put other settings in place.
    std::optional<Config::Override> config;
    WalletKey key = WalletKey::generate();
    std::shared_ptr<StartTestToestel> toestel = std::make_shared<StartTestToestel>();
};

TEST_F(SpelStartTest, TheDesktopStopsAtTheDeviceProofAndPostsNothing)
{
    SpelStart start;
    // toUpper also turns the prefix into "0X", which the replace puts back; X is no hex digit, so
    // nothing else changes. The refusal that follows is about the phone, which shows that capitals
    // in the address were accepted.
    EXPECT_EQ(fout(start.vraagMet(adres(), evm().toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), signer())),
              QStringLiteral("a starter grant needs a proven phone -- only on Android"));
    // The challenge is fetched before the device proof is asked for, so one request is seen even
    // though the grant is never posted.
    ASSERT_EQ(wereld.requests().size(), 1);
    EXPECT_EQ(wereld.requests()[0].path, QByteArray("/spel/uitdaging"));
    EXPECT_EQ(posts(), 0);

    // 41 characters is one short of "0x" and 40 digits. The address is checked before anything is
    // sent, so the number of requests stays at 1.
    EXPECT_EQ(fout(start.vraagMet(adres(), evm().left(41), signer())), QStringLiteral("no EVM address"));
    EXPECT_EQ(wereld.requests().size(), 1);
    // No wallet at all is refused with the same text as a locked one.
    EXPECT_EQ(fout(start.vraag(nullptr)), QStringLiteral("unlock your wallet first (WALLET tab)"));
}

TEST_F(SpelStartTest, WithADeviceProofTheSignedRequestGoesOutInOrder)
{
    SpelStart start(toestel);
    // Both addresses go in with capital digits and are expected in lower case in the text, the
    // body and the recovered signer.
    const QString upperEvm = QStringLiteral("0x") + evm().mid(2).toUpper();
    EXPECT_EQ(fout(start.vraagMet(adres().toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")), upperEvm, signer())),
              QStringLiteral("granted ") + wereld.grantTx);

    // The text is written out here, not made with boodschap, so that a change in its order or its
    // separators is noticed. The parts are a fixed tag, host, address, EVM address, nonce and
    // time, with a bar between them.
    const QString tekst = QStringLiteral("orvane-xr-start|") + WorldTestServer::host + QStringLiteral("|") + adres()
        + QStringLiteral("|") + evm() + QStringLiteral("|") + wereld.challengeNonce + QStringLiteral("|")
        + QString::number(wereld.challengeTs);
    EXPECT_EQ(SpelStart::boodschap(adres(), evm(), wereld.challengeNonce, wereld.challengeTs), tekst);
    // The device is asked once, for the very text that the account signs.
    EXPECT_EQ(toestel->gezien, std::vector<QString>{tekst});

    // A copy: the server hands out its requests by value.
    const QList<HttpTestRequest> gezien = wereld.requests();
    // The challenge is entry 0 and the grant request entry 1.
    ASSERT_EQ(gezien.size(), 2);
    const HttpTestRequest &post = gezien[1];
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.path, QByteArray("/spel/start"));
    EXPECT_EQ(post.header("content-type"), QByteArray("application/json"));
    const auto body = SpelKeten::Json::parse(post.body.toStdString());
    std::vector<std::string> keys;
    for (const auto &[k, v] : body.items())
        keys.push_back(k);
    // Comparing the whole list of keys also catches a field too many, which the checks on single
    // fields below would miss.
    EXPECT_EQ(keys, (std::vector<std::string>{"adres", "evm", "nonce", "sig", "toestel"}));
    EXPECT_EQ(body["adres"], adres().toStdString());
    EXPECT_EQ(body["evm"], evm().toStdString());
    EXPECT_EQ(body["nonce"], wereld.challengeNonce.toStdString());
    EXPECT_EQ(body["toestel"], (SpelKeten::Json{{"platform", "test"}, {"token", "t1"}}));

    // The signature is a personal-message signature of the text by the account.
    EXPECT_EQ(startOndertekenaar(QString::fromStdString(body["sig"].get<std::string>()), tekst), adres());
}

// The domain has to be the configured host, the nonce has to be in lower case and ts has to be a
// whole number. Each case breaks one rule and expects the refusal that belongs to it.
TEST_F(SpelStartTest, TheChallengeIsReadAsTheSignInReadsIt)
{
    struct Geval {
        const char *naam;
        HttpTestReply reply;
        QString verwacht;
    };
    // The cases about the nonce and ts carry the right domain, so that they get past the domain
    // check and are refused for the field they test.
    const QByteArray host = WorldTestServer::host.toUtf8();
    const std::vector<Geval> gevallen = {
        {"503", HttpTestReply::json(503, "{}", "Busy"), QStringLiteral("the world answered 503")},
        {"not JSON", HttpTestReply::json(200, "{\"domein\":"), QStringLiteral("unreadable answer from the world")},
        {"a list", HttpTestReply::json(200, "[]"), QStringLiteral("unexpected answer from the world")},
        {"another domain",
         HttpTestReply::json(200, R"({"domein":"world.example","nonce":"00112233445566778899aabbccddeeff","ts":1})"),
         QStringLiteral("the server asked to sign for another domain")},
        {"ts with a point",
         HttpTestReply::json(200, "{\"domein\":\"" + host + R"(","nonce":"00112233445566778899aabbccddeeff","ts":1.5})"),
         QStringLiteral("unexpected challenge from the world")},
        {"upper-case nonce",
         HttpTestReply::json(200, "{\"domein\":\"" + host + R"(","nonce":"00112233445566778899AABBCCDDEEFF","ts":1})"),
         QStringLiteral("unexpected challenge from the world")},
        {"no ts", HttpTestReply::json(200, "{\"domein\":\"" + host + R"(","nonce":"00112233445566778899aabbccddeeff"})"),
         QStringLiteral("unexpected challenge from the world")},
    };
    // One object serves all the cases, so a refusal must leave it fit for the next request.
    SpelStart start(toestel);
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        wereld.answer("/spel/uitdaging", geval.reply);
        EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), geval.verwacht);
    }
    // A bad challenge ends the request before the device is asked and before anything is posted.
    EXPECT_TRUE(toestel->gezien.empty());
    EXPECT_EQ(posts(), 0);
}

TEST_F(SpelStartTest, TheGrantsAnswerIsCheckedBeforeItIsBelieved)
{
    // The body is kept as JSON and the status beside it, so that both can vary per case; naam only
    // labels a failure through SCOPED_TRACE.
    struct Geval {
        const char *naam;
        int status;
        SpelKeten::Json body;
        QString verwacht;
    };
    // The accepted form of a hash is "0x" and 64 hex digits in lower case; the case with capital B
    // has the right length and is still refused.
    const std::string goedeTx = "0x" + std::string(64, 'b');
    // Well formed as an address but not the one that asked, so only the comparison with the
    // requester can refuse it.
    const std::string ander = "0x" + std::string(40, '1');
    const std::string eigen = evm().toStdString();
    // A grant counts only at status 200 with ok true, the requester's own address and a hash in
    // the accepted form. Otherwise the server's reden is passed on if there is one, a number in
    // its text form, and without one the status is named.
    const std::vector<Geval> gevallen = {
        {"400 with a reason", 400, {{"ok", false}, {"reden", "this phone had its grant"}},
         QStringLiteral("this phone had its grant")},
        {"400 without", 400, {{"ok", false}}, QStringLiteral("the world answered 400")},
        {"a reason that is a number", 200, {{"ok", false}, {"reden", 42}}, QStringLiteral("42")},
        {"a list", 200, SpelKeten::Json::array({1}), QStringLiteral("the world answered 200")},
        {"a list at 500", 500, SpelKeten::Json::array(), QStringLiteral("the world answered 500")},
        {"granted at 201", 201, {{"ok", true}, {"evm", eigen}, {"tx", goedeTx}}, QStringLiteral("the world answered 201")},
        {"another address", 200, {{"ok", true}, {"evm", ander}, {"tx", goedeTx}},
         QStringLiteral("the answer names another address -- not trusted")},
        {"a hash in capitals", 200, {{"ok", true}, {"evm", eigen}, {"tx", "0x" + std::string(64, 'B')}},
         QStringLiteral("unexpected answer from the grant")},
        {"no hash", 200, {{"ok", true}, {"evm", eigen}}, QStringLiteral("unexpected answer from the grant")},
        {"granted", 200, {{"ok", true}, {"evm", eigen}, {"tx", goedeTx}},
         QStringLiteral("granted ") + QString::fromStdString(goedeTx)},
    };
    SpelStart start(toestel);
    for (const Geval &geval : gevallen) {
        SCOPED_TRACE(geval.naam);
        const HttpTestReply reply = HttpTestReply::json(geval.status, QByteArray::fromStdString(geval.body.dump()));
        // Only the grant's answer is replaced. The challenge keeps its normal reply, so every case
        // gets as far as the post.
        wereld.answer("/spel/start", reply);
        EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), geval.verwacht);
    }
    // Sent apart from the table because its rows hold JSON values, and a bare ok is not JSON.
    wereld.answer("/spel/start", HttpTestReply::json(200, "ok"));
    EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), QStringLiteral("unreadable answer from the world"));
}

TEST_F(SpelStartTest, AnswersPast16384BytesAreNotReadOn)
{
    // The challenge is built by hand so that it can be padded to an exact length: spaces after a
    // JSON value change its size and not its meaning.
    const QByteArray uitdaging = "{\"domein\":\"" + WorldTestServer::host.toUtf8() + "\",\"nonce\":\""
        + wereld.challengeNonce.toUtf8() + "\",\"ts\":" + QByteArray::number(wereld.challengeTs) + "}";
    const QString teLang = QStringLiteral("could not reach the world (the answer is larger than 16384 bytes)");
    SpelStart start(toestel);

    // A challenge of exactly 16384 bytes is read; one byte more is not.
    wereld.answer("/spel/uitdaging", HttpTestReply::json(200, uitdaging + QByteArray(16384 - uitdaging.size(), ' ')));
    EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), QStringLiteral("granted ") + wereld.grantTx);
    wereld.answer("/spel/uitdaging", HttpTestReply::json(200, uitdaging + QByteArray(16385 - uitdaging.size(), ' ')));
    EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), teLang);
    // The one post belongs to the challenge of 16384 bytes; the longer one was refused before the
    // grant was asked for.
    EXPECT_EQ(posts(), 1);

    // Answers without end: the client stops near the bound, not at the end of a long read.
    auto challengeSent = std::make_shared<qint64>(0);
    wereld.answer("/spel/uitdaging", HttpTestReply::endless(uitdaging, challengeSent));
    EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), teLang);
    EXPECT_EQ(posts(), 1);
    // The counter holds what the server sent, which can run ahead of what the client read because
    // sockets buffer. The limit is therefore loose: 1 MiB is 64 times the bound.
    EXPECT_LT(*challengeSent, 1024 * 1024);

    // Without this the endless challenge would still be served and the request would never reach
    // /spel/start.
    wereld.clearAnswers();
    auto grantSent = std::make_shared<qint64>(0);
    wereld.answer("/spel/start", HttpTestReply::endless("{\"ok\":true", grantSent));
    EXPECT_EQ(fout(start.vraagMet(adres(), evm(), signer())), teLang);
    // The request itself went out and is counted, although its answer was refused: one from before
    // and this one.
    EXPECT_EQ(posts(), 2);
    EXPECT_LT(*grantSent, 1024 * 1024);
}

TEST_F(SpelStartTest, AWorldThatCannotBeReachedOrASignerThatFailsIsSaidSo)
{
    SpelStart start(toestel);
    // A signer's exception is reported in the same wrapping as a failed connection, with its own
    // text between the brackets.
    auto kapot = [](const QString &) -> QString { throw VaultException(QStringLiteral("the wallet is locked")); };
    EXPECT_EQ(fout(start.vraagMet(adres(), evm(), kapot)), QStringLiteral("could not reach the world (the wallet is locked)"));

    // The copy is taken while the first override still holds, so the host and the extra root stay
    // and only the port changes.
    Config c = Config::current();
    c.worldConnectPort = closedPort();
    config.reset();
    config.emplace(c);
    // Only the start is compared, since the text in the brackets comes from the failed connection
    // and can differ per platform.
    EXPECT_TRUE(fout(start.vraagMet(adres(), evm(), signer())).startsWith(QStringLiteral("could not reach the world (")));
}

// A real wallet, restored and unlocked: the request signs with its current account's key.
class SpelStartWallet : public test::WalletFixture {
protected:
    void SetUp() override
    {
        test::WalletFixture::SetUp();
        config.emplace(startConfig(wereld));
        restore();
        // The assertion stops the test early if restore() left the wallet locked, since the
        // addresses below are read from its current account.
        ASSERT_TRUE(wallet->isOpen());
    }

    QString adres() const { return wallet->current()->address().toLower(); }
    QString evm() const { return wallet->current()->key()._adresMet({}).toLower(); }

    WorldTestServer wereld;
    std::optional<Config::Override> config;
};

TEST_F(SpelStartWallet, AnUnlockedWalletsRequestIsRefusedByTheDesktopAndSignedWithADeviceProof)
{
    // The desktop's own device proof refuses: nothing is posted.
    {
        SpelStart start;
        EXPECT_EQ(startUitkomst(start.vraag(wallet.get())),
                  QStringLiteral("a starter grant needs a proven phone -- only on Android"));
    }
    EXPECT_EQ(startPosts(wereld), 0);

    // With a test device proof the grant is asked for and signed by the account. The object that
    // started the request is gone before the world answers: the request needs nothing of it.
    auto toestel = std::make_shared<StartTestToestel>();
    auto start = std::make_unique<SpelStart>(toestel);
    auto vraagt = start->vraag(wallet.get());
    // The task exists but has not been awaited yet. Anything it still reached through the object
    // from here on would be a read of freed memory.
    start.reset();
    EXPECT_EQ(startUitkomst(std::move(vraagt)), QStringLiteral("granted ") + wereld.grantTx);
    ASSERT_EQ(startPosts(wereld), 1);
    const HttpTestRequest post = wereld.requests().last();
    const auto body = SpelKeten::Json::parse(post.body.toStdString());
    EXPECT_EQ(body["adres"], adres().toStdString());
    EXPECT_EQ(body["evm"], evm().toStdString());
    // The signature is checked against the text the device saw, so proof and signature are shown
    // to cover the same words.
    ASSERT_EQ(toestel->gezien.size(), 1u);
    EXPECT_EQ(startOndertekenaar(QString::fromStdString(body["sig"].get<std::string>()), toestel->gezien[0]), adres());

    // Locked, it asks for nothing.
    wallet->lock();
    SpelStart locked(toestel);
    EXPECT_EQ(startUitkomst(locked.vraag(wallet.get())), QStringLiteral("unlock your wallet first (WALLET tab)"));
    // The three are the desktop's challenge and then the second request's challenge and post; the
    // locked wallet added none.
    EXPECT_EQ(wereld.requests().size(), 3);
}

} // namespace
