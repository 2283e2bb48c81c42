// The ASSETS tab's model without the panel: a token book on a chain reader of our own (balances
// that read, fail, or are not read yet; built-in tokens still being read; a long press that drops a
// built-in token for good), a chain without tokens, Solana's token accounts, and the collectibles
// before a scan and after a failed one. Then the tab itself on screen.

#include "../widgets/qml_scene.h"

#include "assets_tab_model.h"

#include "await.h"

#include "chain/nfts.h"
#include "crypto/abi.h"
#include "platform/preferences.h"
#include "wallet/token.h"
#include "wait.h"

#include <QQmlContext>
#include <QSignalSpy>
#include <QTimer>
#include <QCoroTimer>
#include <gtest/gtest.h>

#include <map>

namespace qm {
namespace {

using test::await;

// Pads the number with zeros to the 40 hex digits of an address: addressNo(10) ends in 0a. The
// digits come out in lower case, which is what the lookup in answer() needs.
QString addressNo(int i)
{
    return QStringLiteral("0x%1").arg(i, 40, 16, QChar(u'0'));
}

// Encodes a text the way a contract returns a string: a word with the offset 32, a word with the
// length in UTF-8 bytes, then the bytes filled up with zeros to whole words of 64 hex digits.
// "WETH" becomes 8 digits followed by 56 zeros; an empty text adds no data word.
QString abiString(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QString hex = QString::fromLatin1(bytes.toHex());
    while (hex.size() % 64)
        hex += u'0';
    return QStringLiteral("0x") + getalVan(32) + getalVan(bytes.size()) + hex;
}

// Contracts that answer name(), symbol(), decimals() and balanceOf(); a balance of none fails.
struct Contracts {
    struct Token {
        QString name, symbol;
        std::int64_t decimals = 18;
        std::optional<BigInt> balance;
    };
    // Keyed by address in lower case. answer() lowers the contract before it looks here, so a key
    // with capitals would never be found.
    std::map<QString, Token> tokens;
    // Calls that have started but not yet passed their timer. settle() waits for it to reach 0.
    int inFlight = 0;
};

// Plays the contract side of a read. The texts are taken by value because the coroutine outlives
// the call that started it; chain is a bare pointer and must stay alive until the answer is out.
QCoro::Task<QString> answer(Contracts *chain, QString contract, QString data)
{
    ++chain->inFlight;
    // Even at 0 ms the timer hands control back to the event loop, so no answer arrives within the
    // call itself. That gap is what lets a test see the book while tokens are still being read.
    QTimer later;
    later.setSingleShot(true);
    later.start(0);
    co_await later;
    // Counted down before the first way out, so the throw at the end cannot leave the count
    // hanging.
    --chain->inFlight;
    const auto it = chain->tokens.find(contract.toLower());
    // An address without a contract answers a call with empty data, not with an error.
    if (it == chain->tokens.end())
        co_return QStringLiteral("0x");
    const Contracts::Token &t = it->second;
    if (data == Erc::name())
        co_return abiString(t.name);
    if (data == Erc::symbol())
        co_return abiString(t.symbol);
    if (data == Erc::decimals())
        co_return QStringLiteral("0x") + getalVan(t.decimals);
    // Matched by prefix because the owner's address follows the selector; the three calls above
    // take no arguments and are compared whole.
    if (data.startsWith(Erc::balanceOf()) && t.balance)
        co_return QStringLiteral("0x") + getalVan(*t.balance);
    throw Error(QStringLiteral("execution reverted"));
}

// The lambda is no coroutine itself: it passes the pointer on to answer(), whose frame keeps its
// own copy. A running read therefore does not depend on the reader object still existing.
TokenLezer readerOf(Contracts &chain)
{
    Contracts *c = &chain;
    return [c](QString contract, QString data) { return answer(c, std::move(contract), std::move(data)); };
}

const QString kOwner = QStringLiteral("0x00000000000000000000000000000000000000aa");

// The order of the members is part of the set-up. They are destroyed in reverse, so the model goes
// before the two books it was given, and the books go before the contracts their reader points at.
class AssetsTab : public ::testing::Test {
protected:
    AssetsTab()
    {
        model.setTokenBook(&book);
        model.setNftBook(&nfts);
        model.setChainName(QStringLiteral("TESTNET"));
        model.setSymbol(QStringLiteral("ETH"));
        model.setFollowsTokens(true);
    }

    // Turns the event loop until the book has nothing left to read and no call is under way. It
    // gives up after 500 rounds, so a stuck read ends in a failed check instead of a hang. The
    // last spin lets whatever the final answer set off run as well.
    void settle()
    {
        for (int i = 0; i < 500 && (book.teLezen() > 0 || chain.inFlight > 0); ++i)
            test::spin(std::chrono::milliseconds(1));
        test::spin(std::chrono::milliseconds(1));
    }

    // Drains the reads first: one still suspended would wake up with a pointer to a chain that is
    // gone.
    void TearDown() override
    {
        settle();
        EXPECT_EQ(chain.inFlight, 0);
    }

    // An index past the end gives an empty map, so a missing row fails its comparison and does not
    // crash.
    QVariantMap row(int i) const { return model.tokenRows().value(i).toMap(); }

    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    Contracts chain;
    // Listed under the id that the tests pass to volgKeten, not under the caption TESTNET. Its two
    // entries are the 2 in the reading note.
    IngebouwdeTokensOverride table{IngebouwdeTabel{
        {QStringLiteral("testnet"),
         {IngebouwdToken{addressNo(1), QStringLiteral("WETH"), std::nullopt},
          IngebouwdToken{addressNo(2), QStringLiteral("USDC"), std::nullopt}}}}};
    TokenBook book{nullptr};
    NftBook nfts{nullptr};
    AssetsTabModel model;
};

TEST_F(AssetsTab, TokenAmountsAndTheirNotes)
{
    // One case per token: a true zero that must show as 0.0000, a figure cut from 1.234567 to
    // 1.2345, a token with 0 decimals that shows no fraction, and a balance that cannot be read.
    chain.tokens[addressNo(1)] = {QStringLiteral("Wrapped Ether"), QStringLiteral("WETH"), 18, BigInt(0)};
    chain.tokens[addressNo(2)] = {QStringLiteral("USD Coin"), QStringLiteral("USDC"), 6, BigInt(1234567)};
    chain.tokens[addressNo(3)] = {QStringLiteral("Whole"), QStringLiteral("WHL"), 0, BigInt(42)};
    chain.tokens[addressNo(4)] = {QStringLiteral("Broken"), QStringLiteral("BRK"), 18, std::nullopt};

    QSignalSpy changes(&model, &AssetsTabModel::changed);
    // Returns while the built-in tokens are still being read, so the checks on the note must come
    // before settle().
    await(book.volgKeten(QStringLiteral("testnet"), readerOf(chain)));
    // The built-in tokens are being read: the cyan note counts them, the hint waits.
    EXPECT_EQ(model.readingNote(),
              QStringLiteral("Reading 2 more coin(s) from the chain — each one is asked for its own symbol and "
                             "precision, so what appears here comes from the contract itself."));
    EXPECT_FALSE(model.tapHint());
    settle();
    EXPECT_GT(changes.count(), 0);   // the book's notices reach the tab
    EXPECT_EQ(model.readingNote(), QString());
    EXPECT_TRUE(model.tapHint());
    await(book.add(addressNo(3)));
    await(book.add(addressNo(4)));

    // Before any read every balance is missing: a dash, never a zero.
    ASSERT_EQ(model.tokenRows().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(row(i).value(QStringLiteral("amount")).toString(), QStringLiteral("—")) << i;

    await(book.refresh(kOwner));
    const struct {
        const char *symbol;
        const char *name;
        const char *amount;
    } expected[] = {
        {"WETH", "Wrapped Ether", "0.0000"},
        {"USDC", "USD Coin", "1.2345"},
        {"WHL", "Whole", "42"},
        {"BRK", "Broken", "—"},   // its read failed: it stays, without a number
    };
    ASSERT_EQ(model.tokenRows().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(row(i).value(QStringLiteral("symbol")).toString(), QString::fromUtf8(expected[i].symbol));
        EXPECT_EQ(row(i).value(QStringLiteral("name")).toString(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(row(i).value(QStringLiteral("amount")).toString(), QString::fromUtf8(expected[i].amount)) << i;
    }
    EXPECT_EQ(model.tokenError(), QStringLiteral("A token balance could not be read: execution reverted. Showing "
                                                 "nothing rather than a zero that is not true."));
    EXPECT_EQ(model.heading(), QStringLiteral("ASSETS ON TESTNET"));
    // The coin's amount does not come from the token book: the refresh above left it a dash, and
    // it shows the text given to setBalance.
    EXPECT_EQ(model.coinAmount(), QStringLiteral("—"));
    model.setBalance(QStringLiteral("1.5000"));
    EXPECT_EQ(model.coinAmount(), QStringLiteral("1.5000"));

    // A long press drops a built-in token for good; a tap only reports.
    QSignalSpy asked(&model, &AssetsTabModel::tokenAsked);
    model.openToken(addressNo(2));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), addressNo(2));
    model.removeToken(addressNo(2));
    // removeToken hands back nothing to await, so the test polls for up to 5 seconds until the row
    // is gone.
    WAIT_FOR(model.tokenRows().size() == 3, 5000);
    // Going to another chain and back makes the book take up testnet's built-in list again, which
    // still names USDC. The removal has to survive that.
    await(book.volgKeten(QStringLiteral("other"), readerOf(chain)));
    await(book.volgKeten(QStringLiteral("testnet"), readerOf(chain)));
    settle();
    QStringList symbols;
    for (const QVariant &r : model.tokenRows())
        symbols << r.toMap().value(QStringLiteral("symbol")).toString();
    EXPECT_FALSE(symbols.contains(QStringLiteral("USDC"))) << symbols.join(u',').toStdString();
    // Without this an empty list would also pass the check for USDC.
    EXPECT_TRUE(symbols.contains(QStringLiteral("WETH")));
}

TEST_F(AssetsTab, ChainsWithoutTokensAndTheCollectibles)
{
    // Bitcoin: the coin, the one-line explanation, the collectibles' explanation.
    model.setFollowsTokens(false);
    // The fixture starts as a chain with tokens; from here the same model describes one without,
    // and its texts must follow the new name.
    model.setChainName(QStringLiteral("BITCOIN"));
    EXPECT_TRUE(model.tokenRows().isEmpty());
    EXPECT_EQ(model.tokenError(), QString());
    EXPECT_TRUE(model.oneLineText().startsWith(
        QStringLiteral("A token is a contract that keeps its own ledger, and that is an idea BITCOIN does not")));
    EXPECT_TRUE(model.oneLineText().endsWith(
        QStringLiteral("is not \"you hold nothing else\" -- it is \"here there is nothing else of this kind\".")));
    EXPECT_EQ(model.nftWhyTitle(), QStringLiteral("why this is empty on BITCOIN"));
    EXPECT_TRUE(model.nfts().isEmpty());
    EXPECT_EQ(model.nftEmptyTitle(), QString());
    EXPECT_TRUE(model.noMarketText().startsWith(QStringLiteral("There is nothing to buy on BITCOIN, and that")));

    // The own chain before any scan, then after a scan that could not read.
    model.setOwnChain(true);
    EXPECT_EQ(model.nftEmptyTitle(), QStringLiteral("NOT LOOKED YET"));
    EXPECT_EQ(model.nftEmptyText(), QStringLiteral("Nothing carries your name on it — what you own has to be read "
                                                   "from the trail of transfers. Press below."));
    EXPECT_EQ(model.findCaption(), QStringLiteral("FIND WHAT I OWN"));
    QSignalSpy scans(&model, &AssetsTabModel::nftScanAsked);
    // The model only asks for a scan. The count stays at one signal, and the test runs the book's
    // scan itself below.
    model.scanNfts();
    EXPECT_EQ(scans.count(), 1);
    await(nfts.scan(kOwner));
    EXPECT_EQ(model.nftError(), QStringLiteral("Could not read the transfers: no network service"));
    // A scan that failed has not looked, so the title must not change to say that nothing was
    // found.
    EXPECT_EQ(model.nftEmptyTitle(), QStringLiteral("NOT LOOKED YET"));
}

TEST_F(AssetsTab, OnScreen)
{
    chain.tokens[addressNo(1)] = {QStringLiteral("Wrapped Ether"), QStringLiteral("WETH"), 18, BigInt("2500000000000000000")};
    chain.tokens[addressNo(2)] = {QStringLiteral("USD Coin"), QStringLiteral("USDC"), 6, std::nullopt};
    // The tokens' own details are read first, so that both are in the list when refresh asks for
    // balances.
    await(book.volgKeten(QStringLiteral("testnet"), readerOf(chain)));
    settle();
    await(book.refresh(kOwner));
    model.setBalance(QStringLiteral("0.4200"));

    // Declared in the test body, so the scene is gone before the fixture's model that its bindings
    // read.
    test::QmlScene scene;
    // Must be set before load(), since the QML below looks up assetsModel as it is created.
    scene.engine().rootContext()->setContextProperty(QStringLiteral("assetsModel"), &model);
    ASSERT_TRUE(scene.load(R"(
Flickable {
  anchors.fill: parent
  contentHeight: tab.implicitHeight
  AssetsTab { id: tab; width: parent.width; model: assetsModel }
}
)"));
    scene.settle();
    EXPECT_EQ(scene.text(QStringLiteral("assetsHeadingText")), QStringLiteral("ASSETS ON TESTNET"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRowTitle")), QStringLiteral("ETH"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRowSubtitle")), QStringLiteral("the chain's own coin"));
    EXPECT_EQ(scene.text(QStringLiteral("coinRowAmount")), QStringLiteral("0.4200"));
    EXPECT_EQ(scene.text(QStringLiteral("tokenRow0Amount")), QStringLiteral("2.5000"));
    EXPECT_EQ(scene.text(QStringLiteral("tokenRow1Amount")), QStringLiteral("—"));
    EXPECT_TRUE(scene.shows(QStringLiteral("tokenError")));
    EXPECT_TRUE(scene.shows(QStringLiteral("noMarketWhy")));
    EXPECT_FALSE(scene.shows(QStringLiteral("buyButton")));
    EXPECT_EQ(scene.text(QStringLiteral("followTokenButtonText")), QStringLiteral("FOLLOW A TOKEN"));
    EXPECT_TRUE(scene.shows(QStringLiteral("nftWhy")));
    // setOwnChain was not called in this test, so the tab explains the collectibles and offers no
    // search.
    EXPECT_FALSE(scene.shows(QStringLiteral("findNftsButton")));
    scene.screenshot(QStringLiteral("wallet_assets_model"));
}

} // namespace
} // namespace qm
