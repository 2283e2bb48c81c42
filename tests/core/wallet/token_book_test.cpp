// The token book with a chain reader of our own (no network): stored rows, the built-in table read
// in groups of six and cached, removals that stick, adding by address, balances that fail as
// missing (never 0), and the transfer calldata.

#include "await.h"
#include "stuck_folder.h"

#include "chain/beurs_wire.h"
#include "crypto/evm_address.h"
#include "crypto/qm_address.h"
#include "platform/preferences.h"
#include "wallet/token.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QCoroTimer>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qm {
namespace {

using test::await;
using Json = nlohmann::ordered_json;

// The answer of a contract that returns one string: the offset 32, the length, then the text
// filled up to whole words. The length counts UTF-8 bytes and not characters, so "USD₮0" has
// length 7.
QString abiString(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QString hex = QString::fromLatin1(bytes.toHex());
    // An empty text adds no word at all, so that answer ends after its length of 0.
    while (hex.size() % 64)
        hex += u'0';
    return QStringLiteral("0x") + getalVan(32) + getalVan(bytes.size()) + hex;
}

// A number is answered as a single word, without an offset or a length.
QString abiNumber(const BigInt &n)
{
    return QStringLiteral("0x") + getalVan(n);
}

// A chain of contracts that answer name(), symbol(), decimals(), balanceOf() and faucetAmount().
struct FakeChain {
    // The tests fill this by position as {name, symbol, decimals}, so the order of the first three
    // fields has to stay.
    struct Contract {
        QString name, symbol;
        std::int64_t decimals = 18;
        std::map<QString, BigInt> balances;   // owner word -> balance
        std::optional<QString> balanceAnswer; // replaces the balance answer
        // Makes name() throw like a reverted call while the other answers go on working.
        bool failName = false;
        // When empty, faucetAmount() throws, as for a contract that lacks the method.
        std::optional<BigInt> faucet;
    };
    std::map<QString, Contract> contracts;    // by lower-case address
    // Contract and call data of every call, in the order in which they started. Tests count these
    // to see whether the cache was used.
    std::vector<std::pair<QString, QString>> calls;
    int inFlight = 0;
    // The highest value inFlight has reached; this shows how many calls the book lets run side by
    // side.
    int mostInFlight = 0;
};

// The texts are taken by value because the coroutine goes on after its caller's temporaries are
// gone. The chain is a bare pointer and has to live until the call ends.
QCoro::Task<QString> fakeCall(FakeChain *chain, QString contract, QString data)
{
    // Noted before the first wait, so calls that fail later are counted too.
    chain->calls.emplace_back(contract, data);
    ++chain->inFlight;
    chain->mostInFlight = std::max(chain->mostInFlight, chain->inFlight);
    // Every answer comes later from the event loop, as a network answer would.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    // Counted down before any answer or exception, so that a failing call does not stay in
    // inFlight and keep settle() waiting.
    --chain->inFlight;
    const auto it = chain->contracts.find(contract.toLower());
    // A node answers a call to an address without code with empty data and not with an error, so
    // the reader has to recognise "0x" itself.
    if (it == chain->contracts.end())
        co_return QStringLiteral("0x");
    const FakeChain::Contract &c = it->second;
    if (data == Erc::name()) {
        if (c.failName)
            throw Error(QStringLiteral("execution reverted"));
        co_return abiString(c.name);
    }
    if (data == Erc::symbol())
        co_return abiString(c.symbol);
    if (data == Erc::decimals())
        co_return abiNumber(c.decimals);
    if (data == Erc::faucetAmount()) {
        if (!c.faucet)
            throw Error(QStringLiteral("execution reverted"));
        co_return abiNumber(*c.faucet);
    }
    if (data.startsWith(Erc::balanceOf())) {
        if (c.balanceAnswer)
            co_return *c.balanceAnswer;
        // Skips "0x" and the 8 digits of the selector. What is left is the owner's word, the same
        // form as the Erc::word(owner) keys the tests store.
        const auto b = c.balances.find(data.mid(10));
        // An owner the contract does not know has a real balance of 0, which differs from an
        // answer that cannot be read.
        co_return abiNumber(b == c.balances.end() ? BigInt(0) : b->second);
    }
    throw Error(QStringLiteral("execution reverted"));
}

// The lambda copies the pointer, so the reader may be copied and kept by the book, as long as the
// chain itself outlives it and its calls.
TokenLezer readerOf(FakeChain &chain)
{
    FakeChain *c = &chain;
    return [c](QString contract, QString data) { return fakeCall(c, std::move(contract), std::move(data)); };
}

// Number i as a lower-case address of 40 digits, so 10 ends in "0a". The contracts map is searched
// in lower case, so these can serve as its keys directly.
QString addressNo(int i)
{
    return QStringLiteral("0x%1").arg(i, 40, 16, QChar(u'0'));
}

// The book is declared last and so destroyed first, while the chain and the preferences it works
// with still exist. It gets no ApiService; its contract calls go through the reader that volgKeten
// is given.
class TokenBookTest : public ::testing::Test {
protected:
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    FakeChain chain;
    TokenBook book{nullptr};

    // Lets detached work (the built-in reads) run to its end.
    void settle()
    {
        // Waits for the rows still to be read as well as for calls on their way, since either can
        // be zero for a moment while the other is not. The 200 rounds keep a hanging read from
        // blocking the run; TearDown then reports it.
        for (int i = 0; i < 200 && (book.teLezen() > 0 || chain.inFlight > 0); ++i)
            test::spin(std::chrono::milliseconds(1));
        // One more turn of the event loop for work still queued when both counters reach zero.
        test::spin(std::chrono::milliseconds(1));
    }

    // Work the book started without waiting (volgKeten's built-in reads) would otherwise resume in
    // a later test, through this fixture's chain after it is gone.
    void TearDown() override
    {
        settle();
        EXPECT_EQ(book.teLezen(), 0) << "the book's reads were still running at the end of the test";
        EXPECT_EQ(chain.inFlight, 0) << "calls were still on their way at the end of the test";
    }
};

TEST(TokenInfoJson, RoundTripAndStoredForms)
{
    const TokenInfo t(addressNo(1), QStringLiteral("Name"), QStringLiteral("SYM"), 6, BigInt("123456789012345678901234567890"), true);
    // Compares the text itself, so the order of the keys counts too. The faucet amount is written
    // as text because a number of 30 digits does not fit a 64-bit integer.
    EXPECT_EQ(QString::fromStdString(t.toJson().dump()),
              QStringLiteral(R"({"address":"0x0000000000000000000000000000000000000001","name":"Name","symbol":"SYM","decimals":6,"faucet":"123456789012345678901234567890","ingebouwd":true})"));
    EXPECT_EQ(TokenInfo::fromJson(t.toJson()), t);

    struct Case {
        const char *json;
        std::int64_t decimals;
        BigInt faucet;
        bool ingebouwd;
        const char *name;
    };
    // What may be absent or odd: decimals fall back to 18, 6.9 is cut to 6, and 77 is still
    // accepted. A faucet that is no whole number of 0 or more reads as 0, and the text "true" does
    // not count as true.
    const std::vector<Case> good{
        {R"({"address":"0xab"})", 18, 0, false, ""},
        {R"({"address":"0xab","faucet":1000})", 18, 1000, false, ""},
        {R"({"address":"0xab","faucet":"12x"})", 18, 0, false, ""},
        {R"({"address":"0xab","faucet":"-5"})", 18, 0, false, ""},
        {R"({"address":"0xab","decimals":6.9,"ingebouwd":"true"})", 6, 0, false, ""},
        {R"({"address":"0xab","decimals":77,"ingebouwd":true,"name":"N"})", 77, 0, true, "N"},
    };
    for (const Case &c : good) {
        const TokenInfo info = TokenInfo::fromJson(Json::parse(c.json));
        EXPECT_EQ(info.decimals, c.decimals) << c.json;
        EXPECT_EQ(info.faucetAmount, c.faucet) << c.json;
        EXPECT_EQ(info.ingebouwd, c.ingebouwd) << c.json;
        EXPECT_EQ(info.name, QString::fromLatin1(c.name)) << c.json;
        EXPECT_EQ(info.symbol, QString()) << c.json;
    }
    // These are refused, not given a default: an address that is absent or no text, a name or
    // symbol of another type, and decimals that are text or outside 0 to 77. 1e300 fits no
    // integer, so the range has to be checked before the conversion.
    for (const char *bad : {R"({"name":"x"})", R"({"address":5})", R"({"address":"0xab","decimals":"6"})",
                            R"({"address":"0xab","name":5})", R"({"address":"0xab","symbol":[]})",
                            R"({"address":"0xab","decimals":78})", R"({"address":"0xab","decimals":-1})",
                            R"({"address":"0xab","decimals":1e300})", R"([1])"})
        EXPECT_THROW(TokenInfo::fromJson(Json::parse(bad)), FormatError) << bad;
}

TEST(TokenTable, KeysOrderAndWrappedCoins)
{
    const IngebouwdeTabel &table = ingebouwdeTokens();
    // Each chain with the symbol of its first row. The loop below relies on that place: row 0 has
    // to be the wrapped coin of the chain.
    const std::vector<std::pair<const char *, const char *>> first{{"ethereum", "WETH"}, {"base", "WETH"},
                                                                   {"arbitrum", "WETH"}, {"optimism", "WETH"},
                                                                   {"polygon", "WPOL"},  {"bsc", "WBNB"},
                                                                   {"avalanche", "WAVAX"}};
    EXPECT_EQ(table.size(), 7u);
    for (const auto &[key, symbol] : first) {
        const auto &rows = table.at(QString::fromLatin1(key));
        EXPECT_EQ(rows.size(), 25u) << key;
        EXPECT_EQ(rows[0].symbool, QString::fromLatin1(symbol));
        EXPECT_FALSE(rows[0].coingecko);
        // The first row is the wrapped coin the exchanges swap through.
        EXPECT_TRUE(isVerpakteMunt(QString::fromLatin1(key), rows[0].adres)) << key;
    }
    const auto &eth = table.at(QStringLiteral("ethereum"));
    EXPECT_EQ(eth[1].adres, QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48"));
    EXPECT_EQ(eth[1].coingecko, QStringLiteral("usd-coin"));
    EXPECT_EQ(eth[2].coingecko, QStringLiteral("tether"));
    EXPECT_EQ(eth[3].symbool, QStringLiteral("DAI"));
    EXPECT_EQ(eth[24].symbool, QStringLiteral("PAXG"));
    // The symbol holds a character outside ASCII, so the table has to keep its texts as Unicode.
    EXPECT_EQ(table.at(QStringLiteral("arbitrum"))[2].symbool, QStringLiteral("USD₮0"));
    EXPECT_FALSE(table.contains(QStringLiteral("quenmark")));
}

TEST(TokenBookStatic, TransferDataAndKeys)
{
    const QString to = QStringLiteral("0x00000000000000000000000000000000000000Aa");
    const QString data = TokenBook::transferData(to, 1);
    // "0x", 8 digits of selector, one word for the address and one for the amount: 138 characters.
    EXPECT_EQ(data.size(), 2 + 8 + 64 + 64);
    // 24 zeros of padding and the 38 zeros of the address itself make 62; then come its last two
    // digits, turned to lower case.
    EXPECT_TRUE(data.startsWith(QStringLiteral("0xa9059cbb") + QString(62, u'0') + QStringLiteral("aa")));
    EXPECT_TRUE(data.endsWith(QString(63, u'0') + QStringLiteral("1")));
    // The own chain's display form of the address leads to the same contract address, and so to
    // the same call data.
    EXPECT_EQ(TokenBook::transferData(toDisplayAddress(to), 1), data);
    EXPECT_THROW(TokenBook::transferData(QStringLiteral("0x12"), 1), AddressFormatException);
}

TEST_F(TokenBookTest, BuiltInRowsReadInGroupsOfSixThenFromTheCache)
{
    IngebouwdeTabel table;
    auto &rows = table[QStringLiteral("ethereum")];
    for (int i = 1; i <= 25; ++i) {
        // The address is listed in capitals after "0x" and the symbol as "T1" where the contract
        // says "t1". So the checks below can tell which form the book keeps.
        rows.push_back(IngebouwdToken{addressNo(i).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")),
                                      QStringLiteral("T%1").arg(i), std::nullopt});
        chain.contracts[addressNo(i)] = {QStringLiteral("Token %1").arg(i), QStringLiteral("t%1").arg(i), 6};
    }
    rows.push_back(IngebouwdToken{QString(), QStringLiteral("NOADDR"), std::nullopt}); // not read
    IngebouwdeTokensOverride use(table);

    std::vector<int> seen;
    QObject::connect(&book, &TokenBook::changed, [&] {
        // The signal also comes when the count has not moved, so a repeated value is noted once.
        if (seen.empty() || seen.back() != book.teLezen())
            seen.push_back(book.teLezen());
    });
    await(book.volgKeten(QStringLiteral("ethereum"), readerOf(chain)));
    settle();
    // First 0, as nothing has been planned yet, then 25, and six fewer after each group: 19, 13,
    // 7, 1. The last group holds the one row left. The row without an address is not counted.
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 19, 13, 7, 1, 0}));
    // 25 rows with three calls each: name, symbol and decimals. The faucet is not asked for
    // built-in rows.
    EXPECT_EQ(chain.calls.size(), 75u);
    EXPECT_LE(chain.mostInFlight, 6);
    // Six rows at once and six calls at once, so the three calls of a row follow one another.
    // Running those side by side as well would give 18.
    EXPECT_EQ(chain.mostInFlight, 6);
    const auto tokens = book.tokens();
    ASSERT_EQ(tokens.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(tokens[i].address, addressNo(i + 1));
        EXPECT_EQ(tokens[i].symbol, QStringLiteral("t%1").arg(i + 1)); // as the contract wrote it
        EXPECT_TRUE(tokens[i].ingebouwd);
        EXPECT_EQ(tokens[i].decimals, 6);
    }
    // One stored line for each row that was read, under a key made from the chain's id.
    EXPECT_EQ(prefs.getStringList(QStringLiteral("tokens_ethereum ingebouwd"))->size(), 25);

    // Away and back: the same rows come from the cache without a call.
    await(book.volgKeten(QStringLiteral("base"), readerOf(chain)));
    // The replaced table has no rows for "base", so the list of the other chain must not linger
    // here.
    EXPECT_TRUE(book.tokens().empty());
    // Cleared before going back, so that any call found below belongs to the second visit.
    chain.calls.clear();
    await(book.volgKeten(QStringLiteral("ethereum"), readerOf(chain)));
    settle();
    EXPECT_TRUE(chain.calls.empty());
    EXPECT_EQ(book.tokens(), tokens);
}

TEST_F(TokenBookTest, RowsThatDoNotAnswerAsListedAreLeftOut)
{
    IngebouwdeTabel table;
    auto &rows = table[QStringLiteral("bsc")];
    // The contract answers "good" to the listed "GOOD": a difference in capitals is accepted,
    // another symbol is not.
    rows.push_back({addressNo(1), QStringLiteral("GOOD"), std::nullopt});
    rows.push_back({addressNo(2), QStringLiteral("USDT"), std::nullopt});  // answers another symbol
    rows.push_back({addressNo(3), QStringLiteral("HUGE"), std::nullopt});  // 78 decimals
    rows.push_back({addressNo(4), QStringLiteral("NONE"), std::nullopt});  // no contract
    rows.push_back({QStringLiteral("not an address"), QStringLiteral("BAD"), std::nullopt});
    chain.contracts[addressNo(1)] = {QStringLiteral("Good"), QStringLiteral("good"), 18};
    chain.contracts[addressNo(2)] = {QStringLiteral("Fake"), QStringLiteral("USDC"), 6};
    // One above the highest number of decimals a token may have, which is 77.
    chain.contracts[addressNo(3)] = {QStringLiteral("Huge"), QStringLiteral("HUGE"), 78};
    IngebouwdeTokensOverride use(table);

    await(book.volgKeten(QStringLiteral("bsc"), readerOf(chain)));
    settle();
    // A row that fails drops out by itself and does not hold up the others of its group.
    ASSERT_EQ(book.tokens().size(), 1u);
    EXPECT_EQ(book.tokens()[0].symbol, QStringLiteral("good"));
    // Rows that gave nothing are not cached: they are asked again next time.
    EXPECT_EQ(prefs.getStringList(QStringLiteral("tokens_bsc ingebouwd"))->size(), 1);
}

TEST_F(TokenBookTest, RemovedBuiltInTokensStayAwayAddedOnesOnlyLeaveTheList)
{
    IngebouwdeTabel table;
    table[QStringLiteral("ethereum")] = {{addressNo(1), QStringLiteral("A"), std::nullopt},
                                         {addressNo(2), QStringLiteral("B"), std::nullopt}};
    chain.contracts[addressNo(1)] = {QStringLiteral("A"), QStringLiteral("A"), 18};
    chain.contracts[addressNo(2)] = {QStringLiteral("B"), QStringLiteral("B"), 18};
    chain.contracts[addressNo(3)] = {QStringLiteral("Mine"), QStringLiteral("MINE"), 8};
    IngebouwdeTokensOverride use(table);

    await(book.volgKeten(QStringLiteral("ethereum"), readerOf(chain)));
    settle();
    // Added after settle(), so both built-in rows are in the list already and position 0 below is
    // token A.
    const TokenInfo mine = await(book.add(addressNo(3)));
    ASSERT_EQ(book.tokens().size(), 3u);
    await(book.remove(book.tokens()[0]));
    await(book.remove(mine));
    // Just the built-in address is remembered as removed. Without that, the table would bring it
    // back on the next visit; an added token is gone once its own stored row is.
    EXPECT_EQ(*prefs.getStringList(QStringLiteral("tokens_ethereum weg")), QStringList{addressNo(1)});

    // Following another chain and coming back makes the book build its list again from the
    // preferences, so this tests what was stored and not what was in memory.
    await(book.volgKeten(QStringLiteral("polygon"), readerOf(chain)));
    await(book.volgKeten(QStringLiteral("ethereum"), readerOf(chain)));
    settle();
    ASSERT_EQ(book.tokens().size(), 1u);
    EXPECT_EQ(book.tokens()[0].address, addressNo(2));
    // The user's token is gone from the list and may be added again.
    EXPECT_EQ(await(book.add(addressNo(3))).symbol, QStringLiteral("MINE"));
}

// On a read-only settings folder a token is neither followed nor dropped: the list stays as the
// disk has it, and the book says why. The list was changed in memory while its write failed
// unseen, and a restart showed another list.
TEST_F(TokenBookTest, AListThatCannotBeKeptStaysAsTheDiskHasIt)
{
    QTemporaryDir root;
    test::StuckFolder folder(root.path() + QStringLiteral("/settings"));
    if (!folder.usable())
        GTEST_SKIP() << "no way to make a folder fail here";
    // Held in an optional so that it can be built anew further on, which reads the file again as a
    // restart would.
    std::optional<SettingsPreferences> disk(std::in_place, folder.path() + QStringLiteral("/prefs.ini"));
    Preferences::Override useDisk(*disk);
    IngebouwdeTabel table;
    table[QStringLiteral("ethereum")] = {{addressNo(1), QStringLiteral("A"), std::nullopt}};
    chain.contracts[addressNo(1)] = {QStringLiteral("A"), QStringLiteral("A"), 18};
    chain.contracts[addressNo(3)] = {QStringLiteral("Mine"), QStringLiteral("MINE"), 8};
    IngebouwdeTokensOverride use(table);
    await(book.volgKeten(QStringLiteral("ethereum"), readerOf(chain)));
    settle();
    // Both tokens are written while the folder still works, so the disk holds a known state before
    // it is made read-only.
    const TokenInfo mine = await(book.add(addressNo(3)));
    ASSERT_EQ(book.tokens().size(), 2u);

    folder.readOnly();
    const QString notKept = QStringLiteral("this device could not keep the token list: ");
    // Gives the text of a TokenException and lets any other exception through, so a failure of
    // another kind ends the test instead of passing for a refusal.
    const auto refusal = [](auto &&step) {
        try {
            step();
        } catch (const TokenException &error) {
            return error.text();
        }
        return QStringLiteral("<no error>");
    };
    // Both removals are tried because they write different lists: the first has to store a removed
    // built-in address, the second has to rewrite the added tokens.
    EXPECT_TRUE(refusal([&] { await(book.remove(book.tokens()[0])); }).startsWith(notKept));
    EXPECT_TRUE(refusal([&] { await(book.remove(mine)); }).startsWith(notKept));
    // The refused removals have left the list in memory alone as well.
    ASSERT_EQ(book.tokens().size(), 2u);

    folder.release();
    // Drops all that the first object held in memory and reads the file afresh. The new object
    // takes the same place inside the optional, where the override was pointed.
    disk.emplace(folder.path() + QStringLiteral("/prefs.ini"));
    // A new book knows nothing but what the disk kept. If a refused removal had reached the file,
    // a token would be absent here.
    TokenBook again(nullptr);
    await(again.volgKeten(QStringLiteral("ethereum"), readerOf(chain)));
    // settle() watches the fixture's own book, so the reads of this second one have to be waited
    // for here, before it goes out of scope.
    WAIT_FOR(again.teLezen() == 0 && chain.inFlight == 0, 5000);
    ASSERT_EQ(again.tokens().size(), 2u);
}

TEST_F(TokenBookTest, AddChecksAndReads)
{
    await(book.volgKeten(QStringLiteral("optimism"), readerOf(chain)));
    chain.contracts[addressNo(7)] = {QStringLiteral("Seven"), QStringLiteral("SVN"), 9};
    chain.contracts[addressNo(7)].faucet = BigInt(5000);
    // Sets an owner first; otherwise the check that an add forgets the owner would hold without
    // the add doing anything.
    await(book.refresh(QStringLiteral("0x00000000000000000000000000000000000000aa")));
    const TokenInfo t = await(book.add(addressNo(7).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"))));
    EXPECT_EQ(t, TokenInfo(addressNo(7), QStringLiteral("Seven"), QStringLiteral("SVN"), 9, 5000, false));
    EXPECT_EQ(book.tokens(), std::vector<TokenInfo>{t});
    EXPECT_FALSE(book.owner());   // an add forgets the owner
    EXPECT_EQ(prefs.getStringList(QStringLiteral("tokens_optimism"))->size(), 1);

    // Gives the text of whatever was thrown. It catches std::exception because a refusal by the
    // book and a failed call arrive as different types.
    const auto failure = [&](const QString &address) -> QString {
        try {
            await(book.add(address));
        } catch (const std::exception &e) {
            return displayText(e);
        }
        return QStringLiteral("no failure");
    };
    // The address is already followed, and the refusal leaves its entry as it was.
    EXPECT_EQ(failure(addressNo(7)), QStringLiteral("this token is already in the list"));
    // On another chain than the own one the own chain's qmk1 form names no contract, and capitals
    // that are not the checksum tell of a changed character.
    EXPECT_EQ(failure(toDisplayAddress(addressNo(7))), ownChainFormRefusal());
    QString flipped = QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2");
    // Position 2 is the first digit after "0x". Turning "C" into "c" leaves the same 20 bytes, but
    // the capitals no longer fit the checksum.
    flipped[2] = flipped[2].toLower();
    EXPECT_EQ(failure(flipped), checksumRefusal());

    // An empty symbol and 200 decimals are both readable answers, yet neither can belong to a
    // usable token, so they get the same refusal as an answer that cannot be read.
    chain.contracts[addressNo(8)] = {QStringLiteral("No symbol"), QString(), 18};
    chain.contracts[addressNo(9)] = {QStringLiteral("Too fine"), QStringLiteral("FINE"), 200};
    chain.contracts[addressNo(10)] = {QStringLiteral("x"), QStringLiteral("X"), 18};
    chain.contracts[addressNo(10)].failName = true;
    EXPECT_EQ(failure(addressNo(8)), QStringLiteral("that contract does not answer like a token"));
    EXPECT_EQ(failure(addressNo(9)), QStringLiteral("that contract does not answer like a token"));
    // A call that fails keeps its own message and is not turned into the one about answering like
    // a token.
    EXPECT_EQ(failure(addressNo(10)), QStringLiteral("execution reverted"));
    EXPECT_THROW(await(book.add(QStringLiteral("0x1234"))), AddressFormatException);
    // None of the failed adds has left anything behind, neither in the list nor in the
    // preferences.
    EXPECT_EQ(book.tokens().size(), 1u);
    EXPECT_EQ(prefs.getStringList(QStringLiteral("tokens_optimism"))->size(), 1);
}

TEST_F(TokenBookTest, BalancesThatCannotBeReadAreMissingNotZero)
{
    await(book.volgKeten(QStringLiteral("avalanche"), readerOf(chain)));
    const QString owner = QStringLiteral("0x00000000000000000000000000000000000000aa");
    for (int i : {1, 2, 3, 4}) {
        chain.contracts[addressNo(i)] = {QStringLiteral("N%1").arg(i), QStringLiteral("S%1").arg(i), 6};
        // With 6 decimals the four balances are 2.5, 5, 7.5 and 10 tokens.
        chain.contracts[addressNo(i)].balances[Erc::word(owner)] = BigInt(2'500'000) * i;
        await(book.add(addressNo(i)));
    }
    chain.contracts[addressNo(2)].balanceAnswer = QStringLiteral("0x");          // nothing answered
    // The length is right, 4 + 60 = 64 digits, but "zz" is no hex. So this tests the reading of
    // the digits and not the check for an empty answer.
    chain.contracts[addressNo(3)].balanceAnswer = QStringLiteral("0x12zz") + QString(60, u'0');
    await(book.refresh(owner));
    const auto tokens = book.tokens();
    EXPECT_EQ(book.balanceOf(tokens[0]), 2'500'000);
    EXPECT_EQ(book.formatted(tokens[0]), QStringLiteral("2.5000"));
    // balans() tells a missing balance apart from a real 0, and formatted() then gives an empty
    // text. balanceOf() gives 0 for a missing balance, so it cannot be used to make that
    // difference.
    EXPECT_FALSE(book.balans(tokens[1]));
    EXPECT_EQ(book.formatted(tokens[1]), QString());
    EXPECT_FALSE(book.balans(tokens[2]));
    // The last token is read although the two before it failed: a failure does not end the pass.
    EXPECT_EQ(book.formatted(tokens[3]), QStringLiteral("10.0000"));
    ASSERT_TRUE(book.fout());   // the last failure of the pass
    // Tokens 2 and 3 both failed; the message is that of token 3, the later one.
    EXPECT_EQ(*book.fout(), QStringLiteral("not a hex number"));

    // A clean pass clears it; no owner empties every balance.
    chain.contracts[addressNo(2)].balanceAnswer.reset();
    chain.contracts[addressNo(3)].balanceAnswer.reset();
    await(book.refresh(owner));
    EXPECT_FALSE(book.fout());
    EXPECT_EQ(book.balanceOf(tokens[2]), 7'500'000);
    await(book.refresh(std::nullopt));
    for (const TokenInfo &t : tokens)
        EXPECT_EQ(book.balanceOf(t), 0);
    EXPECT_FALSE(book.balans(tokens[0]));

    // An owner that is no address fails every token, not the pass.
    await(book.refresh(QStringLiteral("nobody")));
    EXPECT_TRUE(book.fout());
    EXPECT_FALSE(book.balans(tokens[0]));
}

// An account switch while the previous account's balances are read: only the newest refresh
// writes, and the previous owner's balances never show for the current one.
TEST_F(TokenBookTest, ARefreshForThePreviousAccountNeverLandsOnTheCurrentOne)
{
    await(book.volgKeten(QStringLiteral("avalanche"), readerOf(chain)));
    const QString before = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const QString now = QStringLiteral("0x00000000000000000000000000000000000000bb");
    for (int i : {1, 2, 3}) {
        chain.contracts[addressNo(i)] = {QStringLiteral("N%1").arg(i), QStringLiteral("S%1").arg(i), 6};
        chain.contracts[addressNo(i)].balances[Erc::word(before)] = BigInt(1'000'000) * i;
        // The same 7 for each token of the current account, so an amount of the previous one, a
        // multiple of 1,000,000, stands out at once.
        chain.contracts[addressNo(i)].balances[Erc::word(now)] = BigInt(7);
        await(book.add(addressNo(i)));
    }
    const auto tokens = book.tokens();
    // A finished pass first, so there are balances of the previous account that have to disappear
    // when the new pass starts.
    await(book.refresh(before));
    ASSERT_EQ(book.balanceOf(tokens[2]), 3'000'000);

    // The previous account's pass is still under way when the current account's starts.
    QCoro::Task<void> late = book.refresh(before);
    // A QCoro task starts running when it is made, not when it is awaited. Both passes are
    // therefore waiting for their first answers here, and the checks below run before the event
    // loop has delivered any.
    QCoro::Task<void> newest = book.refresh(now);
    // Not even while its own are read do the other account's balances show.
    for (const TokenInfo &t : tokens)
        EXPECT_FALSE(book.balans(t)) << t.symbol.toStdString();
    await(std::move(newest));
    // The older pass is waited for as well, so that all its answers have come in before the
    // balances are checked; one written late would show.
    await(std::move(late));
    EXPECT_EQ(book.owner(), now);
    for (const TokenInfo &t : tokens)
        EXPECT_EQ(book.balanceOf(t), 7) << t.symbol.toStdString();

    // Another chain followed meanwhile: an answer of the chain before is dropped too.
    QCoro::Task<void> onTheOldChain = book.refresh(now);
    // The chain changes while the pass above still waits for its answers. The fake contracts stay
    // the same, so an answer that was let through would show up as a balance of 7.
    await(book.volgKeten(QStringLiteral("base"), readerOf(chain)));
    await(std::move(onTheOldChain));
    for (const TokenInfo &t : tokens)
        EXPECT_FALSE(book.balans(t)) << t.symbol.toStdString();
}

TEST_F(TokenBookTest, LoadSkipsUnreadableRowsAndUsesThePerChainKey)
{
    // The key the book uses before it has followed any chain; the other chains have "tokens_" and
    // their id.
    EXPECT_EQ(book._key(), QStringLiteral("quenmark_tokens"));
    // The first and the last row can be read. Between them are a text that is no JSON, a list
    // instead of an object, and decimals given as text.
    prefs.setStringList(QStringLiteral("tokens_base"),
                        {QStringLiteral(R"({"address":"0x01","symbol":"A"})"), QStringLiteral("not json"),
                         QStringLiteral("[1,2]"), QStringLiteral(R"({"address":"0x02","decimals":"x"})"),
                         QStringLiteral(R"({"address":"0x03","symbol":"C","decimals":2})")});
    QSignalSpy changed(&book, &TokenBook::changed);
    await(book.volgKeten(QStringLiteral("base"), readerOf(chain)));
    EXPECT_EQ(book._key(), QStringLiteral("tokens_base"));
    // Three bad rows are skipped one by one and the good ones keep their order, so position 1 is
    // the row of "0x03". A bad row in the middle must not cost the user the rows after it.
    ASSERT_EQ(book.tokens().size(), 2u);
    EXPECT_EQ(book.tokens()[1].decimals, 2);
    EXPECT_GE(changed.count(), 1);
}

} // namespace
} // namespace qm
