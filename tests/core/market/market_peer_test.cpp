// The market contract on anvil behind the node stub: the calldata the client builds is read by
// the contract as meant, its five events are found by the client's topics and read back by its
// word readers, and each refusal arrives as the 4-byte code the client has a text for.

#include "market_fixture.h"

#include "crypto/keccak.h"
#include "crypto/wallet_key.h"

using namespace qm;
using namespace qm::test;

namespace {

using Json = nlohmann::json;

QString hexText(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

TEST_F(MarketChain, CallsGoThroughAndTheirLogsReadBack)
{
    const std::string market = deployMarket("open");
    const ListingCard card{QStringLiteral("Lamp"), QStringLiteral("brass"), QStringLiteral("home"), QStringLiteral("qmkid1x")};
    const BigInt price("1500000000000000000");
    const std::int64_t id = list(market, 1, price, 4, card, 86400);
    EXPECT_EQ(id, 0);
    sendOk(2, market, Market::withId(Market::order(), id), price);
    sendOk(1, market, Market::changeCall(id, 7, 9, false, 60));
    sendOk(1, market, Market::withId(Market::refund(), 0), price);
    const std::string token = "0x00000000000000000000000000000000000000aa";
    sendOk(0, market, Erc::selector(QStringLiteral("setCurrency(uint256,address)")) + getalVan(5) + getalVan(BigInt(token)));

    const auto logs = [&](const QString &topic) {
        return await(api.quenmarkLogs(topic, Route::ordinary, QString::fromStdString(market)));
    };
    const auto listed = logs(Market::listed());
    ASSERT_EQ(listed.size(), 1U);
    const auto topics = listed[0]["topics"];
    EXPECT_EQ(_word(hexText(topics[1])), BigInt(0));
    EXPECT_EQ(_address(hexText(topics[2])), who(1));
    const QString data = hexText(listed[0]["data"]).mid(2);
    EXPECT_EQ(_at(data, 0), price);
    EXPECT_EQ(_at(data, 1), 4);
    EXPECT_EQ(_at(data, 2), 86400);
    EXPECT_EQ(ListingCard::decode(_bytesAt(data)), card);

    const auto changed = logs(Market::changed());
    ASSERT_EQ(changed.size(), 1U);
    const QString changedData = hexText(changed[0]["data"]).mid(2);
    EXPECT_EQ(_at(changedData, 0), 7);
    EXPECT_EQ(_at(changedData, 1), 9);
    EXPECT_EQ(_at(changedData, 2), 0);  // closed
    EXPECT_EQ(_at(changedData, 3), 60);

    const auto ordered = logs(Market::ordered());
    ASSERT_EQ(ordered.size(), 1U);
    EXPECT_EQ(_word(hexText(ordered[0]["topics"][2])), BigInt(id));
    EXPECT_EQ(_address(hexText(ordered[0]["topics"][3])), who(2));
    const QString orderedData = hexText(ordered[0]["data"]).mid(2);
    EXPECT_EQ(_addressWord(orderedData), who(1));
    EXPECT_EQ(_at(orderedData, 1), price);
    EXPECT_EQ(_at(orderedData, 2), 86400);

    const auto settled = logs(Market::settled());
    ASSERT_EQ(settled.size(), 1U);
    EXPECT_EQ(_address(hexText(settled[0]["topics"][3])), who(1));

    const auto currency = logs(Market::currency());
    ASSERT_EQ(currency.size(), 1U);
    EXPECT_EQ(_word(hexText(currency[0]["topics"][1])), BigInt(5));
    EXPECT_EQ(_address(hexText(currency[0]["topics"][2])), QString::fromStdString(token));

    // orderAt: seven words, the paid time in word 4 and the refunded state 2 in word 5.
    const QString at = withoutHexPrefix(await(api.quenmarkCall(QString::fromStdString(market),
                                                                Market::withId(Market::orderAt(), 0), Route::ordinary))).toString();
    EXPECT_GE(at.size(), MarketBook::kOrderAtDigits);
    EXPECT_GT(_at(at, 4), 0);
    EXPECT_EQ(_at(at, 5), 2);
    // The flavour and the token read as discovery reads them.
    EXPECT_TRUE(view(market, Market::label()).startsWith(QString::fromStdString(labelWord("open"))));
    EXPECT_EQ(MarketBook::tokenKlopt(view(market, Market::token())), QString());
}

TEST_F(MarketChain, EachRefusalIsACodeWithItsText)
{
    const std::string market = deployMarket("open");
    const std::string tokenMarket = deployMarket("open", "0x00000000000000000000000000000000000000bb");
    const std::string reentry = deployContract(anvil().url(), QStringLiteral("MarketReentry"));
    const QString setCurrency = Erc::selector(QStringLiteral("setCurrency(uint256,address)"));
    const BigInt price = 1000;
    const Bytes emptyCard = ListingCard{}.encode();

    const std::int64_t one = list(market, 1, price, 1);        // sold once, then sold out
    const std::int64_t closed = list(market, 1, price, 5);
    sendOk(1, market, Market::changeCall(closed, price, 5, false, 0));
    const std::int64_t plenty = list(market, 1, price, 5);
    const std::int64_t inToken = list(market, 1, price, 5);
    sendOk(0, market, setCurrency + getalVan(inToken) + getalVan(0xaa));
    const std::int64_t deaf = list(market, 3, price, 5);       // its seller refuses payments
    sendOk(2, market, Market::withId(Market::order(), one), price);
    sendOk(1, market, Market::withId(Market::refund(), 0), price);
    sendOk(2, market, Market::withId(Market::order(), plenty), price);   // order 1
    anvil().rpc("anvil_setCode", Json::array({from(3), "0x60006000fd"}));
    sendOk(0, reentry, Erc::selector(QStringLiteral("listOn(address,uint128)")) + getalVan(BigInt(market)) + getalVan(10));
    const std::int64_t comesBack = count(market, Market::listingCount()) - 1;
    const std::int64_t tokenListing = list(tokenMarket, 1, price, 5);
    sendOk(0, tokenMarket, setCurrency + getalVan(tokenListing) + getalVan(0xaa));
    sendOk(2, market, Market::withId(Market::order(), one), price);   // restocked by the refund: sold again

    struct Case {
        const char *code;
        int account;
        std::string to;
        QString data;
        BigInt value;
    };
    const Case cases[] = {
        {"0xd471eb5f", 2, market, Market::withId(Market::order(), 99), price},
        {"0x1cdde67b", 2, market, Market::withId(Market::order(), closed), price},
        {"0x52df9fe5", 2, market, Market::withId(Market::order(), one), price},
        {"0x49986e73", 2, market, Market::withId(Market::order(), plenty), price - 1},
        {"0x1d290d6b", 1, market, Market::listCall(price, 0, 0, emptyCard), 0},
        {"0x4a636d30", 2, market, Market::changeCall(plenty, price, 1, true, 0), 0},
        {"0x845eadf1", 1, market, Market::withId(Market::refund(), 0), price},
        {"0x1e4c1983", 1, market, Market::withId(Market::refund(), 99), price},
        {"0xa71662d3", 1, market, Market::listCall(price, 1, 90 * 86400 + 1, emptyCard), 0},
        {"0xb4b9e1bd", 1, market, Market::listCall(price, 1, 0, Bytes(2049, 'x')), 0},
        {"0x3b1ab104", 2, market, Market::withId(Market::order(), deaf), price},
        {"0xb5dfd9e5", 2, market, Market::withId(Market::order(), comesBack), 10},
        {"0x79d93f49", 2, market, Market::withId(Market::order(), inToken), price},
        {"0x8e20b1f9", 2, tokenMarket, Market::withId(Market::order(), tokenListing), price},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const QString code = refusalOf(c.account, c.to, c.data, c.value);
        EXPECT_EQ(code, QString::fromLatin1(c.code));
        EXPECT_TRUE(Market::weigering(code).has_value());
    }
    // The refund of order 1 with the amount it was paid goes through; the wrong amount did not.
    EXPECT_EQ(refusalOf(1, market, Market::withId(Market::refund(), 1), price - 1), QStringLiteral("0x49986e73"));
    EXPECT_EQ(refusalOf(1, market, Market::withId(Market::refund(), 1), price), QString());
}

TEST_F(MarketChain, ARawTransactionRunsAsItsOwnChainSigner)
{
    const std::string market = deployMarket("open");
    const WalletKey key(SecretBytes(Bytes(32, 0x42)));
    const QString own = key._adresMet(WalletKey::addressDomain()).toLower();
    anvil().rpc("anvil_setBalance", Json::array({own.toStdString(), "0xde0b6b3a7640000"}));
    const auto sign = [&](std::int64_t nonce, const QString &data) {
        LegacyTx tx;
        tx.chainId = 79791;
        tx.nonce = nonce;
        tx.to = QString::fromStdString(market);
        tx.gasLimit = 250000;
        tx.gasPrice = 1000000000;
        tx.data = hexToBytes(data.mid(2));
        return key.signTransaction(tx);
    };
    const QString raw = sign(0, Market::listCall(5, 1, 0, ListingCard{}.encode()));
    const QString hash = await(api.quenmarkSendRaw(raw, Route::ordinary));
    EXPECT_EQ(hash, QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(raw.mid(2)))));
    EXPECT_EQ(receiptOk(hash), std::optional<bool>(true));
    const auto listed = await(api.quenmarkLogs(Market::listed(), Route::ordinary, QString::fromStdString(market)));
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(_address(hexText(listed[0]["topics"][2])), own);
    EXPECT_EQ(hexText(listed[0]["transactionHash"]), hash);
    EXPECT_EQ(await(api.quenmarkNonce(own, Route::ordinary)), 1U);

    // A refusal: the receipt carries the raw 4-byte code as the own node's do.
    const QString refused = await(api.quenmarkSendRaw(sign(1, Market::withId(Market::order(), 9)), Route::ordinary));
    EXPECT_EQ(receiptOk(refused), std::optional<bool>(false));
    EXPECT_EQ(await(api.quenmarkRevertCode(refused, Route::ordinary)), QStringLiteral("0xd471eb5f"));
}

} // namespace
