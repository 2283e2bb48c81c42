// The chain list: the built-in rows, user chains and their stored form, the selection, and what
// stays visible while all traffic is forced over Tor.

#include "chain/chains.h"

#include "config/config.h"
#include "platform/preferences.h"

#include "await.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qm {
namespace {

using test::await;
using OJson = nlohmann::ordered_json;

// Gives each test an empty in-memory store and the default settings, both put in place by scoped
// overrides. Books made within one test share that store, so what one book writes through voegToe,
// kies or verwijder can be checked in the raw text under chains_v1 and chain_selected, or read
// back by a second book after load(). Text can also be put into the store by hand to see what
// load() makes of it. Refusals are collected through the failure helper, which turns the expected
// exception into its text.
class ChainBookTest : public ::testing::Test {
protected:
    ChainBookTest() : useStore(store), useConfig(Config::defaults()) {}

    // Declared before the override that refers to it, so it exists first and is destroyed last.
    MemoryPreferences store;
    Preferences::Override useStore;
    Config::Override useConfig;

    // Runs a task that must be refused and returns the text of the refusal. A task that succeeds
    // is recorded as a test failure and yields an empty text. An exception of another type is not
    // caught here and reaches the test framework.
    QString failure(QCoro::Task<void> &&task)
    {
        try {
            await(std::move(task));
        } catch (const ChainBookException &e) {
            return e.text();
        }
        ADD_FAILURE() << "no refusal";
        return {};
    }
};

TEST(AddressSchemeTest, NamesAndTextForms)
{
    // The plain name is also the text that toJson writes under "scheme", so changing one would
    // affect how stored lists are read.
    const std::pair<AddressScheme, const char *> table[] = {{AddressScheme::quenmark, "quenmark"},
                                                            {AddressScheme::ethereum, "ethereum"},
                                                            {AddressScheme::bitcoin, "bitcoin"},
                                                            {AddressScheme::solana, "solana"}};
    for (const auto &[scheme, name] : table) {
        EXPECT_EQ(addressSchemeName(scheme), QString::fromLatin1(name));
        EXPECT_EQ(toString(scheme), QStringLiteral("AddressScheme.") + QString::fromLatin1(name));
    }
}

TEST_F(ChainBookTest, BuiltInRowsInTheirOrder)
{
    // One expected row of the built-in list. The optional fields are empty where a chain has no
    // such value, and the last column counts only the reserve endpoints, not the main one.
    struct Row {
        const char *id, *name;
        std::int64_t chainId;
        const char *symbol;
        AddressScheme scheme;
        int coinType;
        std::optional<QString> hrp;
        std::optional<int> version;
        const char *backend;
        std::optional<QString> blockcypher;
        int reserves;
    };
    const auto none = std::nullopt;
    // Rows are compared by position, so their order is part of the expectation; other tests rely
    // on it too, taking index 1 for base and index 10 for dogecoin. Chains outside the EVM family
    // have chain id 0, so that number does not tell them apart and the text id has to.
    const Row rows[] = {
        {"quenmark", "Quen Mark", 79791, "QUEN", AddressScheme::quenmark, 60, none, none, "evm", none, 0},
        {"base", "Base", 8453, "ETH", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"ethereum", "Ethereum", 1, "ETH", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"bsc", "BNB Chain", 56, "BNB", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"polygon", "Polygon", 137, "POL", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"arbitrum", "Arbitrum", 42161, "ETH", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"optimism", "Optimism", 10, "ETH", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"avalanche", "Avalanche", 43114, "AVAX", AddressScheme::ethereum, 60, none, none, "evm", none, 1},
        {"bitcoin", "Bitcoin", 0, "BTC", AddressScheme::bitcoin, 0, QStringLiteral("bc"), none, "esplora", none, 1},
        {"litecoin", "Litecoin", 0, "LTC", AddressScheme::bitcoin, 2, QStringLiteral("ltc"), none, "esplora",
         QStringLiteral("ltc"), 0},
        {"dogecoin", "Dogecoin", 0, "DOGE", AddressScheme::bitcoin, 3, none, 30, "blockcypher", none, 0},
        {"solana", "Solana", 0, "SOL", AddressScheme::solana, 501, none, none, "solana", none, 1},
    };
    ChainBook book;
    const std::vector<ChainDef> all = book.all();
    // Stops the test when the sizes differ, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ChainDef &c = all[i];
        const Row &r = rows[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(c.id(), QString::fromLatin1(r.id));
        EXPECT_EQ(c.name(), QString::fromLatin1(r.name));
        EXPECT_EQ(c.chainId(), r.chainId);
        EXPECT_EQ(c.symbol(), QString::fromLatin1(r.symbol));
        EXPECT_EQ(c.scheme(), r.scheme);
        EXPECT_EQ(c.coinType(), r.coinType);
        EXPECT_EQ(c.hrp(), r.hrp);
        EXPECT_EQ(c.version(), r.version);
        EXPECT_EQ(c.backend(), QString::fromLatin1(r.backend));
        EXPECT_EQ(c.blockcypherCoin(), r.blockcypher);
        EXPECT_EQ(c.reserves().size(), r.reserves);
        EXPECT_FALSE(c.eigen());
        // Two rows have no https address: the own chain's is empty, and dogecoin holds a coin name
        // for its blockcypher backend instead of a URL. Code that treats rpc() as a URL has to
        // allow for both.
        if (c.id() == QLatin1String("quenmark"))
            EXPECT_TRUE(c.rpc().isEmpty());
        else if (c.id() == QLatin1String("dogecoin"))
            EXPECT_EQ(c.rpc(), QStringLiteral("doge"));
        else
            EXPECT_TRUE(c.rpc().startsWith(QStringLiteral("https://"))) << c.rpc().toStdString();
        // Every built-in chain can be used under Tor only.
        EXPECT_TRUE(c.overTor());
    }
    // Without a load or a selection the own chain is current.
    EXPECT_EQ(book.current().id(), QStringLiteral("quenmark"));
    EXPECT_TRUE(book.opQuenmark());
}

TEST_F(ChainBookTest, EndpointsComeFromTheSettings)
{
    Config config = Config::defaults();
    // The settings are keyed by the chain's text id. The first address becomes the main endpoint
    // and the others the reserves, and wegen() returns them in that order with their spelling
    // unchanged, trailing slash included.
    config.chainEndpoints[QStringLiteral("base")] = {QStringLiteral("https://one.test/rpc"),
                                                     QStringLiteral("https://two.test/"),
                                                     QStringLiteral("https://three.test/")};
    // Sits on top of the fixture's own override until the end of the test, and is in place before
    // the book is made.
    Config::Override use(config);
    ChainBook book;
    const ChainDef base = book.all().at(1);
    EXPECT_EQ(base.rpc(), QStringLiteral("https://one.test/rpc"));
    EXPECT_EQ(base.wegen(), (QStringList{QStringLiteral("https://one.test/rpc"), QStringLiteral("https://two.test/"),
                                         QStringLiteral("https://three.test/")}));
}

TEST(ChainDefTest, JsonRoundTripAndLenientReading)
{
    const ChainDef chain({.id = QStringLiteral("eigen-31337"), .name = QStringLiteral("Dev"), .chainId = 31337,
                          .symbol = QStringLiteral("DEV"), .scheme = AddressScheme::ethereum,
                          .rpc = QStringLiteral("http://127.0.0.1:8545"), .eigen = true});
    const OJson json = chain.toJson();
    // The exact text matters because this is the form kept in the store; the ordered JSON type
    // keeps the members in this order. Coin type, backend and reserves are not written, so a chain
    // read back gets the defaults for them.
    EXPECT_EQ(json.dump(), R"({"id":"eigen-31337","name":"Dev","chainId":31337,"symbol":"DEV","scheme":"ethereum","rpc":"http://127.0.0.1:8545","eigen":true})");
    EXPECT_EQ(ChainDef::fromJson(json), chain);

    // "eigen" is written as true whatever the field holds.
    const ChainDef builtIn({.id = QStringLiteral("x"), .chainId = 5, .scheme = AddressScheme::quenmark});
    // A consequence is that whatever is read back from this form counts as a user chain, even if
    // it was a built-in row before.
    EXPECT_EQ(builtIn.toJson()["eigen"], true);
    EXPECT_EQ(builtIn.toJson()["scheme"], "quenmark");

    // Missing texts read "null"; other values their JSON text; a fractional chain id its integer part.
    const ChainDef odd = ChainDef::fromJson(OJson::parse(R"({"chainId": 42.9, "name": 7, "scheme": "Quenmark"})"));
    EXPECT_EQ(odd.id(), QStringLiteral("null"));
    EXPECT_EQ(odd.name(), QStringLiteral("7"));
    EXPECT_EQ(odd.symbol(), QStringLiteral("null"));
    EXPECT_EQ(odd.rpc(), QStringLiteral("null"));
    EXPECT_EQ(odd.chainId(), 42);
    EXPECT_EQ(odd.scheme(), AddressScheme::ethereum);
    EXPECT_TRUE(odd.eigen());
    EXPECT_EQ(odd.coinType(), 60);
    EXPECT_EQ(odd.backend(), QStringLiteral("evm"));
    EXPECT_TRUE(odd.reserves().isEmpty());
    EXPECT_EQ(ChainDef::fromJson(OJson::parse(R"({"chainId": 1, "scheme": "quenmark"})")).scheme(),
              AddressScheme::quenmark);

    // Reading is lenient about texts but not about the chain id. A text, a missing member, a value
    // that is no object, and a number far beyond 64 bits are all refused, as no usable id can be
    // derived from them.
    for (const char *broken : {R"({"chainId": "5"})", R"({})", R"([1])", R"({"chainId": 1e300})"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(ChainDef::fromJson(OJson::parse(broken)), FormatError);
    }
}

TEST(ChainDefTest, WegenAndOverTor)
{
    // Builds a user chain where only the address and the backend vary, the two things overTor() is
    // tested on here.
    const auto user = [](const char *rpc, const char *backend = "evm") {
        return ChainDef({.id = QStringLiteral("eigen-9"), .chainId = 9, .rpc = QString::fromLatin1(rpc),
                         .eigen = true, .backend = QString::fromLatin1(backend)});
    };
    EXPECT_TRUE(user("https://rpc.test").overTor());
    EXPECT_FALSE(user("http://rpc.test").overTor());
    // The prefix is compared with its exact case, so an address in capitals does not count as
    // https. Adding a chain applies the same strictness and refuses such an address.
    EXPECT_FALSE(user("HTTPS://rpc.test").overTor());
    // The address is no URL here; the backend alone makes the chain usable over Tor. The own chain
    // on the next line passes as well, with an empty address.
    EXPECT_TRUE(user("doge", "blockcypher").overTor());
    EXPECT_TRUE(ChainDef({.id = QStringLiteral("quenmark")}).overTor());
    EXPECT_TRUE(ChainDef({.id = QStringLiteral("quenmark")}).isQuenmark());
    EXPECT_EQ(user("http://a").wegen(), QStringList{QStringLiteral("http://a")});
}

TEST_F(ChainBookTest, AddingRefusesInOrder)
{
    ChainBook book;
    struct Case {
        std::int64_t chainId;
        const char *name, *rpc;
        const char *text;
    };
    // The checks run in a fixed order: name, chain id, address, duplicate. The first row breaks
    // three of them and must report the name; the second has a name but still two faults and must
    // report the chain id.
    const Case cases[] = {
        {0, "  ", "ftp://x", "give it a name"},
        {0, "Dev", "ftp://x", "a chain id is a positive number"},
        {-4, "Dev", "https://x", "a chain id is a positive number"},
        {7, "Dev", "HTTPS://rpc.test", "the RPC address starts with http:// or https://"},
        {7, "Dev", "rpc.test", "the RPC address starts with http:// or https://"},
        {8453, "Dev", "https://rpc.test", "chain id 8453 is already in the list"},
        {79791, "Dev", "https://rpc.test", "chain id 79791 is already in the list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure(book.voegToe(c.chainId, QString::fromLatin1(c.name), QString::fromLatin1(c.rpc), QString())),
                  QString::fromLatin1(c.text));
    }
    // A refusal leaves nothing behind: no chain in memory, and not even an empty list in the
    // store.
    EXPECT_TRUE(book.userChains().empty());
    EXPECT_FALSE(store.contains(QStringLiteral("chains_v1")));

    // A user chain's id is taken too.
    await(book.voegToe(31337, QStringLiteral("Dev"), QStringLiteral("http://127.0.0.1:8545"), QString()));
    // Name and address differ from the stored chain, so the chain id alone decides what counts as
    // a duplicate.
    EXPECT_EQ(failure(book.voegToe(31337, QStringLiteral("Again"), QStringLiteral("https://x.test"), QString())),
              QStringLiteral("chain id 31337 is already in the list"));
}

TEST_F(ChainBookTest, AddingStoresTrimmedValuesWithoutSelecting)
{
    ChainBook book;
    // Connected before the first change, so that both additions are counted: one signal each.
    QSignalSpy spy(&book, &ChainBook::changed);
    // The spaces around all three texts are dropped while the one inside the name stays. The
    // symbol is also put in capitals, "  dev " becoming "DEV", and a blank symbol, as in the next
    // call, becomes "ETH".
    await(book.voegToe(31337, QStringLiteral("  Dev net "), QStringLiteral(" http://127.0.0.1:8545 "),
                       QStringLiteral("  dev ")));
    await(book.voegToe(424242, QStringLiteral("Other"), QStringLiteral("https://rpc.test/"), QStringLiteral("   ")));
    EXPECT_EQ(spy.count(), 2);
    ASSERT_EQ(book.userChains().size(), 2u);
    const ChainDef &dev = book.userChains()[0];
    EXPECT_EQ(dev.id(), QStringLiteral("eigen-31337"));
    EXPECT_EQ(dev.name(), QStringLiteral("Dev net"));
    EXPECT_EQ(dev.rpc(), QStringLiteral("http://127.0.0.1:8545"));
    EXPECT_EQ(dev.symbol(), QStringLiteral("DEV"));
    EXPECT_EQ(book.userChains()[1].symbol(), QStringLiteral("ETH"));
    // 12 built-in rows plus 2 user chains. User chains follow the built-in ones in the order they
    // were added, so the newest is last.
    EXPECT_EQ(book.all().size(), 14u);
    EXPECT_EQ(book.all().back().id(), QStringLiteral("eigen-424242"));
    EXPECT_EQ(book.current().id(), QStringLiteral("quenmark"));
    // Both chains sit in one JSON list under a single key, holding the cleaned values and not the
    // text as typed.
    EXPECT_EQ(store.getString(QStringLiteral("chains_v1")).value_or(QString()),
              QStringLiteral(R"([{"id":"eigen-31337","name":"Dev net","chainId":31337,"symbol":"DEV","scheme":"ethereum","rpc":"http://127.0.0.1:8545","eigen":true},)"
                             R"({"id":"eigen-424242","name":"Other","chainId":424242,"symbol":"ETH","scheme":"ethereum","rpc":"https://rpc.test/","eigen":true}])"));

    // A second book reads the same chains back.
    ChainBook again;
    // A new book does not show stored chains by itself; load() has to be awaited first.
    await(again.load());
    ASSERT_EQ(again.userChains().size(), 2u);
    EXPECT_EQ(again.userChains()[0], dev);
}

TEST_F(ChainBookTest, SelectionIsStoredAndFallsBackToTheOwnChain)
{
    {
        ChainBook book;
        QSignalSpy spy(&book, &ChainBook::changed);
        await(book.kies(QStringLiteral("bitcoin")));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(book.current().id(), QStringLiteral("bitcoin"));
        EXPECT_FALSE(book.opQuenmark());
        // The choice is in the store as soon as kies has finished, without a separate save.
        EXPECT_EQ(store.getString(QStringLiteral("chain_selected")), QStringLiteral("bitcoin"));
    }
    {
        ChainBook book;
        await(book.load());
        EXPECT_EQ(book.current().id(), QStringLiteral("bitcoin"));
    }
    // An id no chain has is kept, but the own chain is current.
    store.setString(QStringLiteral("chain_selected"), QStringLiteral("eigen-999"));
    ChainBook book;
    QSignalSpy spy(&book, &ChainBook::changed);
    await(book.load());
    EXPECT_EQ(spy.count(), 1);
    // selectedId() returns the stored text, while current() looks it up and falls back. Code that
    // needs a chain that exists must use current().
    EXPECT_EQ(book.selectedId(), QStringLiteral("eigen-999"));
    EXPECT_EQ(book.current().id(), QStringLiteral("quenmark"));
    EXPECT_TRUE(book.opQuenmark());
}

TEST_F(ChainBookTest, DamagedStoredListsKeepWhatCameBefore)
{
    const QString good = QStringLiteral(R"({"id":"eigen-5","name":"Five","chainId":5,"symbol":"F","scheme":"ethereum","rpc":"https://five.test","eigen":true})");
    struct Case {
        QString stored;
        std::size_t kept;
    };
    // Reading stops at the first bad entry and does not skip it: a good chain, a bad one and
    // another good one leave 1, not 2. Equal entries are both kept, so the duplicate check applies
    // when adding, not when loading. Text that is no JSON, or JSON that is no list, gives nothing.
    const Case cases[] = {
        {u'[' + good + QStringLiteral(R"(,{"id":"eigen-6","chainId":"six"},)") + good + u']', 1},
        {u'[' + good + QStringLiteral(",7,") + good + u']', 1},
        {u'[' + good + u',' + good + u']', 2},
        {QStringLiteral("not json"), 0},
        {QStringLiteral(R"({"id":"eigen-5"})"), 0},
        {QStringLiteral("[]"), 0},
        // Nested deeper than any outside value may be: no list at all.
        {u'[' + good + QStringLiteral(R"(,{"id":"eigen-7","name":)") + QString(100000, u'[') + QString(100000, u']')
             + QStringLiteral("}]"),
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Replaces the list of the previous case, and the book is made anew each time, so no
        // chains carry over.
        store.setString(QStringLiteral("chains_v1"), c.stored);
        ChainBook book;
        await(book.load());
        EXPECT_EQ(book.userChains().size(), c.kept);
        // The 12 built-in rows do not depend on the stored text and are there however damaged it
        // is.
        EXPECT_EQ(book.all().size(), 12 + c.kept);
        if (c.kept > 0)
            EXPECT_EQ(book.userChains()[0].name(), QStringLiteral("Five"));
    }
}

TEST_F(ChainBookTest, RemovingSelectsTheOwnChainWhenNeeded)
{
    ChainBook book;
    await(book.voegToe(31337, QStringLiteral("Dev"), QStringLiteral("http://127.0.0.1:8545"), QString()));
    await(book.voegToe(5, QStringLiteral("Five"), QStringLiteral("https://five.test"), QString()));
    // Selected on purpose: removing the current chain is the case that must also move the
    // selection.
    await(book.kies(QStringLiteral("eigen-31337")));
    EXPECT_EQ(book.current().name(), QStringLiteral("Dev"));

    QSignalSpy spy(&book, &ChainBook::changed);
    await(book.verwijder(QStringLiteral("eigen-31337")));
    // Removing and selecting again may each send a signal, so only a minimum is required.
    EXPECT_GE(spy.count(), 1);
    EXPECT_EQ(book.current().id(), QStringLiteral("quenmark"));
    // The stored selection moves as well. Otherwise the next load would bring back the id of a
    // chain that is gone.
    EXPECT_EQ(store.getString(QStringLiteral("chain_selected")), QStringLiteral("quenmark"));
    ASSERT_EQ(book.userChains().size(), 1u);
    EXPECT_EQ(book.userChains()[0].id(), QStringLiteral("eigen-5"));
    // Looks at the raw stored text, which shows that the chain is gone from the store and not just
    // from memory.
    EXPECT_FALSE(store.getString(QStringLiteral("chains_v1"))->contains(QStringLiteral("31337")));

    // A built-in row cannot be removed, but removing the selected one still selects the own chain.
    await(book.kies(QStringLiteral("bitcoin")));
    await(book.verwijder(QStringLiteral("bitcoin")));
    // 12 built-in rows plus the remaining user chain make 13, so the bitcoin row is still there.
    EXPECT_EQ(book.all().size(), 13u);
    EXPECT_EQ(book.current().id(), QStringLiteral("quenmark"));

    // Removing a chain that is not selected leaves the selection alone.
    await(book.kies(QStringLiteral("solana")));
    await(book.verwijder(QStringLiteral("eigen-5")));
    // The list became shorter, yet the selection holds, because it is kept by id and not by
    // position.
    EXPECT_EQ(book.current().id(), QStringLiteral("solana"));
    EXPECT_TRUE(book.userChains().empty());
}

TEST_F(ChainBookTest, TorOnlyHidesPlainHttpChains)
{
    ChainBook book;
    await(book.voegToe(31337, QStringLiteral("Plain"), QStringLiteral("http://127.0.0.1:8545"), QString()));
    await(book.voegToe(5, QStringLiteral("Tls"), QStringLiteral("https://five.test"), QString()));
    // The argument says whether only Tor may be used. With false nothing is filtered: 12 built-in
    // rows and 2 user chains.
    EXPECT_EQ(book.zichtbaar(false).size(), 14u);
    const std::vector<ChainDef> visible = book.zichtbaar(true);
    // Only the plain http chain drops out, 14 - 1 = 13. The assertion also protects the index used
    // below.
    ASSERT_EQ(visible.size(), 13u);
    for (const ChainDef &c : visible)
        EXPECT_NE(c.id(), QStringLiteral("eigen-31337"));
    // Dogecoin's address is no https URL either, but it stays visible, and at its usual position,
    // so filtering does not disturb the order.
    EXPECT_EQ(visible[10].id(), QStringLiteral("dogecoin"));

    // A hidden chain can still be selected; kies does not refuse it. Whether the current chain may
    // be used is a separate question that magNu answers, so callers have to ask it before sending
    // anything.
    await(book.kies(QStringLiteral("eigen-31337")));
    EXPECT_FALSE(book.magNu(true));
    EXPECT_TRUE(book.magNu(false));
    await(book.kies(QStringLiteral("eigen-5")));
    EXPECT_TRUE(book.magNu(true));
}

} // namespace
} // namespace qm
