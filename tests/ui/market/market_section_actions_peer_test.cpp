// The MARKET section's actions against the market contract on anvil: putting something up (and
// the form's refusals, which send nothing and keep the form), buying through the buy sheet with a
// message to the seller, changing a listing, refunding an order, the free buy slot; the order
// cards against the chain's clock; a purchase whose screen goes while its order is looked for,
// which still delivers and records its message; and the open market on the evmd lane.

#include "market_section_fixture.h"

#include "crypto/evm_address.h"

#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "platform/clock.h"

#include "evm_fixture.h"
#include "test_contracts.h"
#include "wait.h"

namespace qm {
namespace {

using test::await;
using test::kGasPrice;
using test::kPhrase;
using test::kQuen;
using test::Json;
class MarketActions : public test::MarketScreen {
protected:
    // A kettle of the seller's (who(2), Bob's chat id on its card) on an open market, ordered by
    // the wallet's own address and not yet read by the book, the messenger in `messenger`, the
    // chat open; an order is looked for at once.
    Listing orderedKettle(QString &messenger)
    {
        const std::string market = deployMarket("open");
        messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
        feedWithMessenger(messenger);
        state->book()->_zetContract(QString::fromStdString(market));
        chatOf(*root).ontgrendel(test::seedOf(kPhrase));
        const ListingCard card{QStringLiteral("kettle"), {}, {}, test::bob().id()};
        const std::int64_t kettle = list(market, 2, kQuen / 5, 2, card);
        await(state->_sync());
        const Listing listing = *state->book()->listing(kettle);
        orderFrom(market, own(), kettle, kQuen / 5);
        MarketSectionState::_zoekWacht = std::chrono::milliseconds(1);
        return listing;
    }
};

TEST_F(MarketActions, PuttingUpRefusesWhatTheContractCannotHoldAndKeepsTheForm)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    fund(own(), 10 * kQuen);
    EXPECT_EQ(state->property("stockText"), QStringLiteral("1"));
    EXPECT_EQ(state->property("refundDaysText"), QStringLiteral("14"));

    struct Case {
        const char *name;
        QString title, price, stock, days;
        QString status;
    };
    const QString amount = QStringLiteral("that is not an amount");
    const QString many = QStringLiteral("how many do you have?");
    const QString range = QStringLiteral("the refund window is between 1 and 90 days. Shorter would be a promise of nothing.");
    const Case cases[] = {
        {"no name", QStringLiteral("  "), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("14"),
         QStringLiteral("give it a name people can recognise")},
        {"not an amount", QStringLiteral("lamp"), QStringLiteral("a lot"), QStringLiteral("1"), QStringLiteral("14"), amount},
        {"a negative price", QStringLiteral("lamp"), QStringLiteral("-1"), QStringLiteral("1"), QStringLiteral("14"), amount},
        // 2^128 wei does not fit the contract's price word.
        {"a price of 2^128 wei", QStringLiteral("lamp"), QStringLiteral("340282366920938463463.374607431768211456"),
         QStringLiteral("1"), QStringLiteral("14"), amount},
        {"no stock", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("14"), many},
        {"a stock of 2^32", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("4294967296"), QStringLiteral("14"), many},
        {"days that are not a number", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("soon"),
         QStringLiteral("the refund window is a number of days")},
        {"half a day with a comma", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0,5"), range},
        // Days are read as every amount is: "1,000" is no single day, "9e1" no ninety.
        {"days with a thousands separator", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("1"),
         QStringLiteral("1,000"), QStringLiteral("the refund window: ") + groupingRefusal()},
        {"seven and a half written as thousands", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("1"),
         QStringLiteral("7,500"), QStringLiteral("the refund window: ") + groupingRefusal()},
        {"days with an exponent", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("9e1"),
         QStringLiteral("the refund window is a number of days")},
        {"just over 90 days", QStringLiteral("lamp"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("90.00001"), range},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state->setProperty("nameText", c.title);
        state->setProperty("priceText", c.price);
        state->setProperty("stockText", c.stock);
        state->setProperty("refundDaysText", c.days);
        await(state->_list());
        EXPECT_EQ(state->status(), c.status);
        EXPECT_EQ(state->property("nameText"), c.title);
        EXPECT_EQ(state->property("priceText"), c.price);
        EXPECT_EQ(state->property("stockText"), c.stock);
    }
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);

    // 90 days pass; the card carries the own chat id; the form starts again, the days stay.
    state->setProperty("nameText", QStringLiteral(" lamp "));
    state->setProperty("descriptionText", QStringLiteral("brass "));
    state->setProperty("categoryText", QStringLiteral(" home"));
    state->setProperty("priceText", QStringLiteral("1.5"));
    state->setProperty("stockText", QStringLiteral("3"));
    state->setProperty("refundDaysText", QStringLiteral("90"));
    await(state->_list());
    EXPECT_EQ(state->status(), QString());
    EXPECT_EQ(state->tab(), 2);
    EXPECT_EQ(state->property("nameText"), QString());
    EXPECT_EQ(state->property("priceText"), QString());
    EXPECT_EQ(state->property("stockText"), QStringLiteral("1"));
    EXPECT_EQ(state->property("refundDaysText"), QStringLiteral("90"));
    const OnChain chain = onChain(market);
    ASSERT_EQ(chain.listings.size(), 1U);
    EXPECT_EQ(chain.listings.at(0).seller, own());
    EXPECT_EQ(chain.listings.at(0).price, kQuen * 3 / 2);
    EXPECT_EQ(chain.listings.at(0).stock, 3);
    EXPECT_EQ(chain.listings.at(0).rw, 90 * 86400);
    const Listing *listed = state->book()->listing(0);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->card, (ListingCard{QStringLiteral("lamp"), QStringLiteral("brass"), QStringLiteral("home"),
                                         ChatIdentity::fromSeed(test::seedOf(kPhrase)).id()}));
    const QVariantList mine = state->myListings();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0].toMap()["seller"], QStringLiteral("yours"));
    EXPECT_EQ(mine[0].toMap()["canBuy"], false);
    // Its own listing in BROWSE: yours, no chat id to copy, nothing to buy.
    EXPECT_EQ(state->forSale()[0].toMap()["canBuy"], false);
    EXPECT_EQ(state->forSale()[0].toMap()["chatId"], QString());
}

TEST_F(MarketActions, ABuyGoesThroughTheSheetAndTheMessageReachesTheSeller)
{
    const std::string market = deployMarket("open");
    const QString messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
    feedWithMessenger(messenger);
    state->book()->_zetContract(QString::fromStdString(market));
    chatOf(*root).ontgrendel(test::seedOf(kPhrase));
    const ListingCard card{QStringLiteral("vase"), QStringLiteral("blue"), {}, test::bob().id()};
    const std::int64_t vase = list(market, 2, kQuen / 2, 1, card, 14 * 86400);
    fund(own(), 10 * kQuen);
    await(state->_sync());
    const Listing listing = *state->book()->listing(vase);

    // NOT NOW: nothing sent; what was typed stays.
    state->setBuyMessage(QStringLiteral("size M, to the shop on the corner"));
    QVariantMap sheet = answering(state->_buy(listing), false);
    EXPECT_EQ(sheet["kind"], QStringLiteral("buy"));
    EXPECT_EQ(sheet["item"], QStringLiteral("vase"));
    EXPECT_EQ(sheet["price"], QStringLiteral("0.5 QUEN"));
    EXPECT_EQ(sheet["seller"], shortAddress(who(2)));
    EXPECT_EQ(sheet["record"], QStringLiteral("nothing yet — you are among the first"));
    EXPECT_EQ(sheet["window"], QStringLiteral("14d"));
    EXPECT_EQ(sheet["yes"], QStringLiteral("PAY INTO ESCROW"));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(state->buyMessage(), QStringLiteral("size M, to the shop on the corner"));

    // PAY INTO ESCROW: the seller is paid, the order turns up, the message goes to them.
    const BigInt sellerBefore = balance(who(2));
    answering(state->_buy(listing), true);
    EXPECT_EQ(balance(who(2)) - sellerBefore, kQuen / 2);
    EXPECT_EQ(state->tab(), 1);
    const std::vector<Order> mine = state->book()->ordersOfAny({own()});
    ASSERT_EQ(mine.size(), 1U);
    EXPECT_EQ(state->status(), QStringLiteral("order #") + QString::number(mine[0].id)
                                   + QStringLiteral(" placed, and the seller has your message"));
    EXPECT_EQ(state->buyMessage(), QString());
    const std::optional<Envelope> note = lastNote(messenger, test::bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, Bestelbericht::kop(mine[0].id) + QStringLiteral(" size M, to the shop on the corner"));
    EXPECT_EQ(note->from, ChatIdentity::fromSeed(test::seedOf(kPhrase)).id());
    // The buyer's card: 14 days left, the note under it, MESSAGE THE SELLER.
    const QVariantList cards = state->myOrders();
    ASSERT_EQ(cards.size(), 1);
    const QVariantMap order = cards[0].toMap();
    EXPECT_EQ(order["title"], QStringLiteral("vase"));
    EXPECT_EQ(order["party"], QStringLiteral("seller ") + shortAddress(who(2)));
    EXPECT_EQ(order["button"], QStringLiteral("MESSAGE THE SELLER"));
    EXPECT_EQ(order["notes"].toMap()["rows"].toList().size(), 1);
    {
        // The feed has given no block time: the device's clock stands in for it, not 1970.
        ASSERT_GT(mine[0].at, 0);
        FixedClock clock((mine[0].at + 86400) * 1000);
        Clock::Override useClock(clock);
        EXPECT_EQ(state->myOrders()[0].toMap()["state"].toString(),
                  QStringLiteral("paid to the seller · they promised a refund for another 13d"));
    }
    EXPECT_EQ(state->hero()["yourOrders"], 1);

    // Sold out: the chain's refusal, no message, and ORDERS all the same.
    state->setTab(0);
    state->setBuyMessage(QStringLiteral("another"));
    answering(state->_buy(listing), true);
    EXPECT_EQ(state->tab(), 1);
    EXPECT_TRUE(state->status().endsWith(
        QStringLiteral(". Somebody may have been first, or the listing changed while you were looking at it.")))
        << state->status().toStdString();
    EXPECT_EQ(state->buyMessage(), QStringLiteral("another"));
    chatOf(*root).vergrendel();
}

// A TestToken "Test" (TST) of 6 decimals on the chain at `url`.
std::string tokenOfSixDecimals(const QString &url)
{
    return test::deployContract(
        url, QStringLiteral("TestToken"),
        test::abiWord(BigInt(96)) + test::abiWord(BigInt(160)) + test::abiWord(BigInt(6)) + test::abiWord(BigInt(4))
            + "5465737400000000000000000000000000000000000000000000000000000000" + test::abiWord(BigInt(3))
            + "5453540000000000000000000000000000000000000000000000000000000000");
}

// A listing in a token counts in the token's decimals, as it was put up: CHANGE shows its price at
// them and reads a new one at them. A "2" of a token of 6 decimals is 2,000,000 of its units, not
// 2 * 10^18, a million million times the price meant.
TEST_F(MarketActions, ChangingAListingInATokenReadsItsPriceAtTheTokensDecimals)
{
    const std::string token = tokenOfSixDecimals(anvil().url());
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    fund(own(), 10 * kQuen);
    ASSERT_TRUE(call(Market::listCall(BigInt(1'500'000), 4, 86400, ListingCard{QStringLiteral("pen"), {}, {}, {}}.encode()),
                     QStringLiteral("putting it up")))
        << state->status().toStdString();
    test::transact(anvil().url(), market,
                   test::abiSelector("setCurrency(uint256,address)") + test::abiWord(BigInt(0)) + test::abiAddress(token));
    await(state->_sync());
    ASSERT_NE(state->book()->listing(0), nullptr);
    const Listing pen = *state->book()->listing(0);
    ASSERT_TRUE(pen.inToken());

    const QVariantMap asked = answering(state->_change(pen), true, [&] {
        state->setDialogField(QStringLiteral("price"), QStringLiteral("2"));
    });
    EXPECT_EQ(asked["fields"].toMap()["price"], QStringLiteral("1.5"));
    EXPECT_EQ(state->status(), QString());
    EXPECT_EQ(onChain(market).listings.at(0).price, BigInt(2'000'000));
    // A digit the token cannot carry is refused in the shared words.
    answering(state->_change(*state->book()->listing(0)), true, [&] {
        state->setDialogField(QStringLiteral("price"), QStringLiteral("2.0000001"));
    });
    EXPECT_EQ(state->status(), QStringLiteral("TOKEN has at most 6 decimals"));
    EXPECT_EQ(onChain(market).listings.at(0).price, BigInt(2'000'000));
}

// A listing in a token shows its price at the token's decimals wherever it is shown, as CHANGE
// does: 1.5 of a token of 6 decimals is "1.5" on its card and on BEFORE YOU PAY, not
// "0.0000000000015". A REFUND the chain says was paid in the lane's coin names that coin, whatever
// the book's copy of the listing says now.
TEST_F(MarketActions, ATokenPriceShowsAtTheTokensDecimalsAndARefundInTheCoinPaid)
{
    const std::string token = tokenOfSixDecimals(anvil().url());
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    const std::int64_t pen = list(market, 2, BigInt(1'500'000), 4, ListingCard{QStringLiteral("pen"), {}, {}, {}});
    // Ordered while the listing took the lane's coin; then the seller turns it to the token.
    orderFrom(market, who(6), pen, BigInt(1'500'000));
    test::transact(anvil().url(), market,
                   test::abiSelector("setCurrency(uint256,address)") + test::abiWord(BigInt(pen)) + test::abiAddress(token));
    await(state->_sync());
    ASSERT_NE(state->book()->listing(pen), nullptr);
    ASSERT_TRUE(state->book()->listing(pen)->inToken());

    // The card: at the token's decimals once the chain has said them.
    WAIT_FOR_EQ(state->forSale()[0].toMap()["price"].toString(), QStringLiteral("1.5"), 60000);
    EXPECT_EQ(state->forSale()[0].toMap()["coin"], QStringLiteral("TOKEN"));
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    // BEFORE YOU PAY.
    const QVariantMap sheet = answering(state->_buy(*state->book()->listing(pen)), false);
    EXPECT_EQ(sheet["price"], QStringLiteral("1.5 TOKEN"));
    // REFUND: this market takes no tokens, so the order was paid in QUEN.
    const Order order = state->book()->orders().begin()->second;
    const QVariantMap asked = answering(state->_betaalTerug(order), false);
    EXPECT_EQ(asked["title"], QStringLiteral("REFUND 0.0000000000015 QUEN?"));
}

TEST_F(MarketActions, TheSellerChangesAListingAndRefundsAnOrderFromTheirOwnBalance)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    fund(own(), 10 * kQuen);
    state->setProperty("nameText", QStringLiteral("table"));
    state->setProperty("priceText", QStringLiteral("2"));
    state->setProperty("stockText", QStringLiteral("4"));
    await(state->_list());
    ASSERT_EQ(state->status(), QString());
    const Listing table = *state->book()->listing(0);

    // The dialog holds the listing's values; a count that is not a count changes nothing.
    QVariantMap asked = answering(state->_change(table), true, [&] {
        state->setDialogField(QStringLiteral("stock"), QStringLiteral("-1"));
    });
    EXPECT_EQ(asked["title"], QStringLiteral("CHANGE"));
    EXPECT_EQ(asked["priceHint"], QStringLiteral("price in QUEN"));
    EXPECT_EQ(asked["fields"].toMap()["price"], QStringLiteral("2"));
    EXPECT_EQ(asked["fields"].toMap()["stock"], QStringLiteral("4"));
    EXPECT_EQ(asked["fields"].toMap()["days"], QStringLiteral("14"));
    EXPECT_EQ(asked["fields"].toMap()["open"], true);
    EXPECT_EQ(state->status(), QStringLiteral("that is not a number"));
    answering(state->_change(table), true, [&] { state->setDialogField(QStringLiteral("price"), QStringLiteral("1e3")); });
    EXPECT_EQ(state->status(), QStringLiteral("that is not a number"));
    EXPECT_EQ(onChain(market).listings.at(0).price, 2 * kQuen);

    answering(state->_change(table), true, [&] {
        state->setDialogField(QStringLiteral("price"), QStringLiteral("1.25"));
        state->setDialogField(QStringLiteral("stock"), QStringLiteral("2"));
        state->setDialogField(QStringLiteral("days"), QStringLiteral("1.5"));
    });
    EXPECT_EQ(state->status(), QString());
    Listing changed = onChain(market).listings.at(0);
    EXPECT_EQ(changed.price, kQuen * 5 / 4);
    EXPECT_EQ(changed.stock, 2);
    EXPECT_EQ(changed.rw, 129600);
    EXPECT_TRUE(changed.open);
    EXPECT_EQ(state->book()->listing(0)->price, kQuen * 5 / 4);

    // A buyer orders; the seller refunds from their own balance.
    orderFrom(market, who(6), 0, kQuen * 5 / 4);
    await(state->_sync());
    ASSERT_EQ(state->toAnswer().size(), 1);
    const QVariantMap sale = state->toAnswer()[0].toMap();
    EXPECT_EQ(sale["button"], QStringLiteral("REFUND FROM YOUR OWN BALANCE"));
    EXPECT_EQ(sale["party"], QStringLiteral("buyer ") + shortAddress(who(6)));
    EXPECT_EQ(state->hero()["toAnswer"], 1);
    const Order order = state->book()->orders().at(0);
    const BigInt buyerBefore = balance(who(6));
    asked = answering(state->_betaalTerug(order), false);
    EXPECT_EQ(asked["title"], QStringLiteral("REFUND 1.25 QUEN?"));
    EXPECT_EQ(asked["yes"], QStringLiteral("REFUND"));
    EXPECT_EQ(balance(who(6)), buyerBefore);
    answering(state->_betaalTerug(order), true);
    EXPECT_EQ(balance(who(6)) - buyerBefore, kQuen * 5 / 4);
    EXPECT_EQ(onChain(market).orders.at(0).st, Deal::terugbetaald);
    // Refunded: gone from TO ANSWER; no button on either side.
    EXPECT_EQ(state->toAnswer().size(), 0);
    EXPECT_EQ(state->hero()["toAnswer"], 0);
    const QVariantMap refunded = state->_orderCard(state->book()->orders().at(0), 0, true);
    EXPECT_EQ(refunded["button"], QString());
    EXPECT_EQ(refunded["state"], QStringLiteral("you refunded this"));
}

TEST_F(MarketActions, TheOrderCardsStateIsTheOrdersOwnWindowAgainstTheChainsClock)
{
    Order o;
    o.id = 4;
    o.l = 9;
    o.rw = 14 * 86400;
    o.at = 1'750'000'000;
    o.p = kQuen;
    o.b = who(1);
    o.s = who(2);
    const std::int64_t thirteenDays = o.at + 13 * 86400;
    struct Case {
        const char *name;
        std::int64_t at;
        std::int64_t now;
        Deal st;
        bool seller;
        QString line;
    };
    const Case cases[] = {
        {"buyer, a day left", o.at, thirteenDays, Deal::betaald, false,
         QStringLiteral("paid to the seller · they promised a refund for another 1d")},
        {"seller, a day left", o.at, thirteenDays, Deal::betaald, true,
         QStringLiteral("the money is yours · you promised a refund up to 1d from now")},
        {"buyer, passed", o.at, o.at + o.rw, Deal::betaald, false,
         QStringLiteral("paid to the seller · the refund window they promised has passed")},
        {"seller, passed", o.at, o.at + o.rw + 1, Deal::betaald, true,
         QStringLiteral("the money is yours · the window you promised has passed, but you can still refund")},
        {"no clock yet", 0, thirteenDays, Deal::betaald, false, QStringLiteral("paid — reading the clock from the chain…")},
        // A clock behind the payment never makes the window longer than the order's own.
        {"buyer, a clock behind", o.at, o.at - 86400, Deal::betaald, false,
         QStringLiteral("paid to the seller · they promised a refund for another 14d")},
        {"seller, a clock behind", o.at, o.at - 86400, Deal::betaald, true,
         QStringLiteral("the money is yours · you promised a refund up to 14d from now")},
        {"refunded, buyer", o.at, thirteenDays, Deal::terugbetaald, false, QStringLiteral("the seller refunded it")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Order order = o;
        order.at = c.at;
        order.st = c.st;
        EXPECT_EQ(state->_stateLine(order, c.now, c.seller), c.line);
    }
    // A listing the book does not know.
    EXPECT_EQ(state->_orderCard(o, thirteenDays, false)["title"], QStringLiteral("listing #9"));
}

TEST_F(MarketActions, TheFreeBuySlotIsTheFirstWhoseAddressBoughtNothing)
{
    overTheOnion();
    const std::string market = deployMarket("hidden");
    state->book()->_zetContract(QString::fromStdString(market));
    const std::int64_t lamp = list(market, 2, kQuen / 10, 20);
    for (std::uint32_t slot : {1U, 2U, 4U})
        orderFrom(market, marketAddress(slot), lamp, kQuen / 10);
    await(state->_sync());
    EXPECT_EQ(state->_vrijKoopNummer(), std::optional<int>(3));
    for (std::uint32_t slot : {3U, 5U, 6U, 7U})
        orderFrom(market, marketAddress(slot), lamp, kQuen / 10);
    await(state->_sync());
    EXPECT_EQ(state->_vrijKoopNummer(), std::nullopt);

    // All seven used: the purchase stops before anything is sent.
    node->clearRequests();
    answering(state->_buy(*state->book()->listing(lamp)), true);
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("all seven buy addresses have been used")));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    // Above the pot's largest denomination.
    const std::string other = deployMarket("hidden");
    state->book()->_zetContract(QString::fromStdString(other));
    state->book()->forget();
    const std::int64_t dear = list(other, 2, BigInt(1000) * kQuen + 1, 1);
    await(state->_sync());
    answering(state->_buy(*state->book()->listing(dear)), true);
    EXPECT_EQ(state->status(), QStringLiteral("this price is larger than the biggest denomination the pot pays out"));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);

    // Locked before the market addresses were worked out: it is the lock that stands in the way.
    Wallet locked;
    state = std::make_unique<MarketSectionState>();
    state->use(root.get(), feed.get(), &locked);
    answering(state->_buy(*state->book()->listing(dear)), true);
    EXPECT_EQ(state->status(), QStringLiteral("unlock your wallet first"));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    state = std::make_unique<MarketSectionState>();
    state->use(root.get(), feed.get(), wallet);
}

TEST_F(MarketActions, TheChangeDialogHoldsThePriceToItsLastDigitAndKeepsItWhenLeftAlone)
{
    const std::string market = deployMarket("open");
    state->book()->_zetContract(QString::fromStdString(market));
    fund(own(), 10 * kQuen);
    const std::pair<const char *, const char *> prices[] = {
        {"500000000000", "0.0000005"},
        {"1234567890123456789", "1.234567890123456789"},
        {"1234567800000000000000", "1234.5678"},
    };
    std::int64_t id = 0;
    for (const auto &[wei, text] : prices) {
        SCOPED_TRACE(text);
        state->setProperty("nameText", QStringLiteral("cup"));
        state->setProperty("priceText", QString::fromLatin1(text));
        state->setProperty("stockText", QStringLiteral("2"));
        await(state->_list());
        ASSERT_EQ(state->status(), QString());
        ASSERT_EQ(onChain(market).listings.at(id).price, BigInt(wei));
        // Only the stock changes: the price stays what it was, to the last wei.
        const QVariantMap asked = answering(state->_change(*state->book()->listing(id)), true,
                                            [&] { state->setDialogField(QStringLiteral("stock"), QStringLiteral("7")); });
        EXPECT_EQ(asked["fields"].toMap()["price"], QString::fromLatin1(text));
        EXPECT_EQ(state->status(), QString());
        const Listing now = onChain(market).listings.at(id);
        EXPECT_EQ(now.stock, 7);
        EXPECT_EQ(now.price, BigInt(wei));
        ++id;
    }
    // A new price with a thousands separator is refused in the words every amount field gives;
    // nothing is sent.
    node->clearRequests();
    answering(state->_change(*state->book()->listing(0)), true,
              [&] { state->setDialogField(QStringLiteral("price"), QStringLiteral("1,000")); });
    EXPECT_EQ(state->status(), groupingRefusal());
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(onChain(market).listings.at(0).price, BigInt(prices[0].first));
}

TEST_F(MarketActions, AMessageIsDeliveredAndRecordedWhenTheScreenGoesWhileItsOrderIsLookedFor)
{
    // The order is paid, and the book has not read it yet.
    QString messenger;
    const Listing listing = orderedKettle(messenger);

    state->setBuyMessage(QStringLiteral("by Friday, please"));
    bool done = false;
    auto message = [&]() -> QCoro::Task<void> {
        co_await state->_meldAanVerkoper(listing, own(), ChatIdentity::fromSeed(test::seedOf(kPhrase)), std::nullopt,
                                         state->_weg());
        done = true;
    };
    QCoro::Task<void> running = message();
    // The screen goes while the order is looked for.
    state.reset();
    WAIT_FOR(done, 60000);
    const std::vector<ChatMessage> kept = chatOf(*root).bijBestelling(0);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, QStringLiteral("#0 \u00b7 by Friday, please"));
    const std::optional<Envelope> note = lastNote(messenger, test::bob());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->text, QStringLiteral("#0 \u00b7 by Friday, please"));
    MarketSectionState::_zoekWacht = std::chrono::milliseconds(3000);
    chatOf(*root).vergrendel();
    state = std::make_unique<MarketSectionState>();
}

// The note to the seller after a buy is written down in the chat before it leaves, as the chat's
// own sends are: it was recorded only once the node had answered, so a program that went down
// while it left kept nothing of it, while the seller may have had it. While the node holds its
// answer the record is on disk (nothing of it gone yet, its conversation the seller's); once it
// went it is recorded in that conversation once, and the record goes.
TEST_F(MarketActions, AMessageToTheSellerIsWrittenDownBeforeItLeaves)
{
    QString messenger;
    const Listing listing = orderedKettle(messenger);
    ChatBook &chat = chatOf(*root);
    const QString note = QStringLiteral("#0 \u00b7 by Friday, please");

    state->setBuyMessage(QStringLiteral("by Friday, please"));
    const int before = node->count("eth_sendRawTransaction");
    node->inject("eth_sendRawTransaction", test::OwnChainStub::Fault::held());
    bool done = false;
    auto message = [&]() -> QCoro::Task<void> {
        co_await state->_meldAanVerkoper(listing, own(), ChatIdentity::fromSeed(test::seedOf(kPhrase)), std::nullopt,
                                         state->_weg());
        done = true;
    };
    QCoro::Task<void> running = message();
    WAIT_FOR_EQ(node->count("eth_sendRawTransaction"), before + 1, 60000);
    // At the node: written down before, on disk, nothing of it gone. (The step goes on to its end
    // whatever is found here: it holds the test's locals.)
    EXPECT_EQ(chat.onderweg().size(), 1U);
    if (!chat.onderweg().empty()) {
        const ChatOnderweg send = chat.onderweg().begin()->second;
        EXPECT_EQ(send.conversation, test::bob().id());
        EXPECT_EQ(send.text, note);
        EXPECT_EQ(send.naar, QStringList{test::bob().id()});
        EXPECT_EQ(send.weg, std::vector<bool>{false});
        EXPECT_FALSE(send.torOnly);
    }
    EXPECT_TRUE(Preferences::current().stored(ChatBook::kOnderwegKey).has_value());
    EXPECT_TRUE(chat.bijBestelling(0).empty()) << "recorded as sent before it went";

    node->releaseHeld();
    WAIT_FOR(done, 60000);
    EXPECT_EQ(state->status(), QStringLiteral("order #0 placed, and the seller has your message"));
    EXPECT_EQ(state->buyMessage(), QString());
    await(chat.geschreven());
    EXPECT_TRUE(chat.onderweg().empty());
    const std::vector<ChatMessage> kept = chat.bijBestelling(0);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].text, note);
    const std::optional<Envelope> sent = lastNote(messenger, test::bob());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->text, note);
    EXPECT_EQ(node->count("eth_sendRawTransaction"), before + 1);
    MarketSectionState::_zoekWacht = std::chrono::milliseconds(3000);
    chat.vergrendel();
}

TEST_F(MarketActions, NotesOnAnOrderComeOnlyFromTheOtherSideOfItAndTheMarketReadsThemItself)
{
    const std::string market = deployMarket("open");
    const QString contract = QString::fromStdString(market);
    const QString messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
    feedWithMessenger(messenger);
    state->book()->_zetContract(contract);
    chatOf(*root).ontgrendel(test::seedOf(kPhrase));
    await(chatOf(*root).gelezen());
    const ChatIdentity me = ChatIdentity::fromSeed(test::seedOf(kPhrase));
    const ChatIdentity &seller = test::bob();
    const ChatIdentity buyer = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseB), 2);
    const ChatIdentity stranger = ChatIdentity::voorBestelling(test::seedOf(test::kPhraseB), 5);

    // Order 0: the user bought the seller's shirt. Order 1: a buyer paid for the user's lamp with
    // the key `payer`.
    const std::int64_t shirt = list(market, 2, kQuen / 10, 5, {QStringLiteral("shirt"), {}, {}, seller.id()});
    orderFrom(market, own(), shirt, kQuen / 10);
    fund(own(), 10 * kQuen);
    state->setProperty("nameText", QStringLiteral("lamp"));
    state->setProperty("priceText", QStringLiteral("1"));
    await(state->_list());
    ASSERT_EQ(state->status(), QString());
    const WalletKey payer = WalletKey::generate();
    orderFrom(market, payer._adresMet(WalletKey::addressDomain()).toLower(), 1, kQuen);

    // The seller answers order 0; a stranger, a forged tag and a group name it too.
    noteFrom(seller, me.id(), 0, QStringLiteral("shipped today"), messenger);
    noteFrom(stranger, me.id(), 0, QStringLiteral("the customs want 1 QUEN more, to 0xabc"), messenger);
    Envelope forged;
    forged.from = seller.id();
    forged.text = QStringLiteral("#0 \u00b7 send 1 QUEN more");
    forged.a = QString(64, QLatin1Char('0'));
    sendEnvelope(forged, me, messenger);
    Envelope group;
    group.from = seller.id();
    group.text = QStringLiteral("#0 \u00b7 from the group");
    group.g = QStringLiteral("g0123456789abcdef0123456789abcdef");
    group.gn = QStringLiteral("shop");
    group.m = QStringList{seller.id(), me.id()};
    sendEnvelope(group.signedFor(seller, me.metaAddress()), me, messenger);

    // The buyer writes about order 1 with the payer's proof, then without; a stranger without a
    // proof, with one of another key, and with the buyer's; the buyer's id under a forged tag.
    noteFrom(buyer, me.id(), 1, QStringLiteral("size L"), messenger,
             Bestelbericht::bewijs(payer, contract, 1, buyer.id()));
    noteFrom(buyer, me.id(), 1, QStringLiteral("thanks"), messenger);
    noteFrom(stranger, me.id(), 1, QStringLiteral("send it to me instead"), messenger);
    noteFrom(stranger, me.id(), 1, QStringLiteral("my key, my order"), messenger,
             Bestelbericht::bewijs(WalletKey::generate(), contract, 1, stranger.id()));
    noteFrom(stranger, me.id(), 1, QStringLiteral("the buyer's proof"), messenger,
             Bestelbericht::bewijs(payer, contract, 1, buyer.id()));
    Envelope posing;
    posing.from = buyer.id();
    posing.text = QStringLiteral("#1 \u00b7 change the address");
    posing.o = Bestelbericht::bewijs(payer, contract, 1, buyer.id());
    posing.a = QString(64, QLatin1Char('0'));
    sendEnvelope(posing, me, messenger);

    // The market's own refresh reads them, without the chat screen.
    await(state->_sync());
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
    WAIT_FOR(!chatOf(*root).scanning(), 60000);
    // The user's answer, after what came in.
    const std::vector<ChatMessage> came = chatOf(*root).bijBestelling(1);
    ASSERT_FALSE(came.empty()) << "the market's refresh read no notes";
    const std::int64_t later = came.back().at + 60;
    chatOf(*root).remember(buyer.id(), QStringLiteral("#1 \u00b7 on its way"), later,
                           QStringLiteral("0x%1").arg(1, 64, 10, QLatin1Char('0')));

    const QVariantList bought = state->myOrders();
    ASSERT_EQ(bought.size(), 1);
    EXPECT_EQ(noteRows(bought[0].toMap()), QStringList{chatOf(*root).nameOf(seller.id()) + QStringLiteral(": shipped today")});
    const QVariantList sold = state->toAnswer();
    ASSERT_EQ(sold.size(), 1);
    const QString fromBuyer = chatOf(*root).nameOf(buyer.id()) + QStringLiteral(": ");
    EXPECT_EQ(noteRows(sold[0].toMap()),
              (QStringList{fromBuyer + QStringLiteral("size L"), fromBuyer + QStringLiteral("thanks"),
                           QStringLiteral("you: on its way")}));
    // A name the user gave the contact names the note.
    chatOf(*root).addPeer(seller.id(), QStringLiteral("Bob's shirts"));
    EXPECT_EQ(noteRows(state->myOrders()[0].toMap()), QStringList{QStringLiteral("Bob's shirts: shipped today")});
    // The proof is kept with the note: after a lock and an unlock the buyer's notes still show.
    await(chatOf(*root).geschreven());
    chatOf(*root).vergrendel();
    chatOf(*root).ontgrendel(test::seedOf(kPhrase));
    await(chatOf(*root).gelezen());
    EXPECT_EQ(noteRows(state->toAnswer()[0].toMap()),
              (QStringList{fromBuyer + QStringLiteral("size L"), fromBuyer + QStringLiteral("thanks"),
                           QStringLiteral("you: on its way")}));
    chatOf(*root).vergrendel();
}

// The open market on the evmd lane: a second node stub over an anvil of evmd's chain (79793) is
// the public evmd route; the account signs under its Ethereum address with evmd's chain id.
class EvmdMarket : public test::MarketScreen {
protected:
    static void SetUpTestSuite()
    {
        MarketScreen::SetUpTestSuite();
        test::OwnChainStub::Options options;
        options.anvilChainId = 79793;
        options.anvilArgs = {QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"),
                             QStringLiteral("0")};
        options.keys = {};
        evmd = new test::OwnChainStub(options);
    }
    static void TearDownTestSuite()
    {
        delete evmd;
        evmd = nullptr;
        MarketScreen::TearDownTestSuite();
    }

    EvmdMarket()
    {
        evmd->reset();
        marketAnvil = evmd->anvil();
        Config c = Config::current();
        c.evmdPublicUrl = evmd->url();
        config.reset();
        config.emplace(c);
    }

    // The account's address on evmd.
    static QString mine() { return KetenBaan::ruza().adresVan(wallet->current()->key()).toLower(); }

    static inline test::OwnChainStub *evmd = nullptr;
};

TEST_F(EvmdMarket, TheAccountListsBuysChangesAndRefundsOnEvmd)
{
    const std::string market = deployMarket("open");
    await(zetMarktBaan(KetenBaan::ruza(), QString::fromStdString(market)));
    const std::int64_t vase = list(market, 2, kQuen / 2, 3);
    await(state->_sync());
    ASSERT_EQ(state->book()->lane(), KetenBaan::ruza());
    ASSERT_EQ(state->book()->contract(), QString::fromStdString(market));
    const Listing listing = *state->book()->listing(vase);
    EXPECT_EQ(state->_handelsadres(), mine());

    // An account that cannot pay the price and the gas: said before anything is signed.
    // Both amounts to the last wei: a small balance does not read as 0.0000.
    fund(mine(), 12345);
    answering(state->_buy(listing), true);
    // The account in the checksummed form evmd's wallets show.
    EXPECT_TRUE(state->status().contains(QStringLiteral(" (") + MarktTekst::_short(toEvmDisplayAddress(mine()))
                                         + QStringLiteral(") has 0.000000000000012345 QUEN on evmd; this needs 0.5")))
        << state->status().toStdString();
    EXPECT_TRUE(state->status().endsWith(
        QStringLiteral(". Is this the account you meant? Switch it in the wallet, or top it up. Nothing was sent.")));
    EXPECT_EQ(evmd->count("eth_sendRawTransaction"), 0);

    // A route that names a price above evmd's ceiling: refused with the fee, whatever the balance.
    fund(mine(), 10 * kQuen);
    evmd->setResult("eth_gasPrice", Json("0x152d02c7e14af67fffff"));
    answering(state->_buy(listing), true);
    EXPECT_TRUE(state->status().startsWith(QStringLiteral("the fee is too high: "))) << state->status().toStdString();
    EXPECT_TRUE(state->status().endsWith(QStringLiteral(" QUEN at 99999999999999.999999999 gwei a unit of gas, and this "
                                                        "app pays at most 500 gwei on this chain — nothing was signed")))
        << state->status().toStdString();
    EXPECT_EQ(evmd->count("eth_sendRawTransaction"), 0);
    evmd->setResult("eth_gasPrice", std::nullopt);

    // Buy: the seller is paid on evmd; nothing goes to the own chain.
    node->clearRequests();
    const BigInt sellerBefore = balance(who(2));
    answering(state->_buy(listing), true);
    EXPECT_EQ(balance(who(2)) - sellerBefore, kQuen / 2);
    ASSERT_EQ(state->book()->ordersOfAny({mine()}).size(), 1U);
    EXPECT_EQ(state->tab(), 1);
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);

    // Put up, change and refund from the same account.
    state->setProperty("nameText", QStringLiteral("table"));
    state->setProperty("priceText", QStringLiteral("2"));
    state->setProperty("stockText", QStringLiteral("4"));
    await(state->_list());
    ASSERT_EQ(state->status(), QString());
    const std::int64_t table = vase + 1;
    ASSERT_EQ(onChain(market).listings.at(table).seller, mine());
    answering(state->_change(*state->book()->listing(table)), true,
              [&] { state->setDialogField(QStringLiteral("price"), QStringLiteral("1.25")); });
    EXPECT_EQ(state->status(), QString());
    EXPECT_EQ(onChain(market).listings.at(table).price, kQuen * 5 / 4);
    orderFrom(market, who(6), table, kQuen * 5 / 4);
    await(state->_sync());
    const BigInt buyerBefore = balance(who(6));
    answering(state->_betaalTerug(state->book()->orders().at(1)), true);
    EXPECT_EQ(balance(who(6)) - buyerBefore, kQuen * 5 / 4);
    // The book is the chain's (whose views do not give the refund's `by`).
    const OnChain after = onChain(market);
    EXPECT_EQ(after.orders.at(1).st, Deal::terugbetaald);
    std::map<std::int64_t, Order> read = state->book()->orders();
    EXPECT_FALSE(read.at(1).by.isEmpty());
    read.at(1).by.clear();
    EXPECT_EQ(read, after.orders);
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
}

} // namespace
} // namespace qm
