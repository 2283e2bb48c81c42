// The market lane: the two lanes, reading them by name, the evmd market address, and the lane
// state that is loaded once and set through the preferences.

#include "chain/keten_baan.h"
#include "app/stores.h"

#include "crypto/wallet_key.h"
#include "platform/preferences.h"

#include "await.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace qm;
using namespace qm::test;

namespace {

// The keys are written out here on purpose of the check: a renamed key would lose the choice users
// have stored, and these tests would then fail.
const QString kBaan = QStringLiteral("markt_baan");
const QString kAdres = QStringLiteral("markt_ruza_adres_79793");
// The market address used when the stored text is not a full address.
const QString kDefault = QStringLiteral("0x3884c2f033e370c276619340df88912271d58620");

// Both lanes are handed out by reference. The tests below compare addresses of these objects, so
// uitNaam and huidig must return the same objects and not copies.
TEST(KetenBaan, TheTwoLanes)
{
    const KetenBaan &node = KetenBaan::qmNode();
    const KetenBaan &ruza = KetenBaan::ruza();
    EXPECT_EQ(node.naam, QStringLiteral("qm-node"));
    EXPECT_EQ(node.pad, QStringLiteral("/"));
    EXPECT_EQ(node.chainId, 79791);
    EXPECT_EQ(node.symbool, QStringLiteral("QUEN"));
    EXPECT_TRUE(node.eigenAdres);
    EXPECT_TRUE(node.verborgenKan);
    EXPECT_TRUE(node.vindtInFeed);

    EXPECT_EQ(ruza.naam, QStringLiteral("ruza"));
    EXPECT_EQ(ruza.pad, QStringLiteral("/ruza"));
    EXPECT_EQ(ruza.chainId, 79793);
    EXPECT_EQ(ruza.symbool, QStringLiteral("QUEN"));
    EXPECT_FALSE(ruza.eigenAdres);
    EXPECT_FALSE(ruza.verborgenKan);
    EXPECT_FALSE(ruza.vindtInFeed);

    EXPECT_FALSE(node == ruza);
    EXPECT_TRUE(node == KetenBaan::qmNode());
}

// The match is exact, without trimming or case folding. Any other text, as well as a missing or
// empty one, falls back to the own node, so a damaged preference cannot pick the other lane.
TEST(KetenBaan, FromItsName)
{
    EXPECT_EQ(&KetenBaan::uitNaam(QStringLiteral("ruza")), &KetenBaan::ruza());
    const std::optional<QString> others[] = {std::nullopt,
                                             QString(),
                                             QStringLiteral("qm-node"),
                                             QStringLiteral("RUZA"),
                                             QStringLiteral("Ruza"),
                                             QStringLiteral(" ruza"),
                                             QStringLiteral("ruza "),
                                             QStringLiteral("/ruza")};
    for (const auto &naam : others)
        EXPECT_EQ(&KetenBaan::uitNaam(naam), &KetenBaan::qmNode()) << naam.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(KetenBaan, AddressOfAKeyOnEachLane)
{
    // Private key 1: its Ethereum address is a well-known value.
    Bytes one(32, 0);
    // The key is a big-endian number, so a 1 in the last of the 32 bytes makes it the number 1.
    one[31] = 1;
    const WalletKey key{SecretBytes(one)};
    EXPECT_EQ(KetenBaan::ruza().adresVan(key), QStringLiteral("0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"));

    // The own lane derives the address with its own domain, so one key has a different address on
    // each lane. Funds sent to the address of the wrong lane would not be found under the expected
    // one.
    const QString own = KetenBaan::qmNode().adresVan(key);
    EXPECT_EQ(own, key._adresMet(WalletKey::addressDomain()).toLower());
    EXPECT_EQ(own, own.toLower());
    // The prefix 0x and 40 hex digits make 42 characters.
    EXPECT_EQ(own.size(), 42);
    EXPECT_NE(own, KetenBaan::ruza().adresVan(key));
}

// The text is trimmed and lower-cased before it is tested, which is why the prefix 0X passes. What
// remains must be 0x and exactly 40 hex digits: 39, 41, a missing prefix or a letter g all give
// the default. In the last case a valid address is followed by a new line and more text, so a
// match that stopped at the line end would wrongly accept it.
TEST(KetenBaan, RuzaMarketAddressOfAText)
{
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("  0xABCDEF0123456789ABCDEF0123456789ABCDEF01 \n"),
         QStringLiteral("0xabcdef0123456789abcdef0123456789abcdef01")},
        {QStringLiteral("0x1111111111111111111111111111111111111111"),
         QStringLiteral("0x1111111111111111111111111111111111111111")},
        {QStringLiteral("0X1111111111111111111111111111111111111111"),
         QStringLiteral("0x1111111111111111111111111111111111111111")},
        {QStringLiteral("0x123"), kDefault},
        {QString(), kDefault},
        {QStringLiteral("0x") + QStringLiteral("a").repeated(39), kDefault},
        {QStringLiteral("0x") + QStringLiteral("a").repeated(41), kDefault},
        {QStringLiteral("1111111111111111111111111111111111111111"), kDefault},
        {QStringLiteral("0x111111111111111111111111111111111111111g"), kDefault},
        {QStringLiteral("0x1111111111111111111111111111111111111111\n0x2"), kDefault},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ruzaMarktOf(c.text), c.expected) << c.text.toStdString();
}

// A store that refuses to write one key.
class RefusingPreferences final : public Preferences {
public:
    std::optional<Value> read(const QString &key) const override { return inner.read(key); }
    // The whole batch is looked through before anything is passed on, so a refused batch leaves no
    // part behind. Removing the refused key is let through, as such a change has no value.
    QFuture<void> apply(Changes changes) override
    {
        for (const Change &change : changes)
            if (change.key == refused && change.value)
                throw std::runtime_error("the store cannot be written");
        return inner.apply(std::move(changes));
    }
    QFuture<void> written() override { return inner.written(); }
    bool contains(const QString &key) const override { return inner.contains(key); }
    std::optional<QString> stored(const QString &key) const override { return inner.stored(key); }
    QStringList keys() const override { return inner.keys(); }

    // Public, so that a test can change the stored value behind the lane's back.
    MemoryPreferences inner;
    // Empty at the start, which matches neither of the lane's keys, so writes go through until a
    // test names one.
    QString refused;
};

// The lane under test is an object of its own, separate from the one in Stores. The registry is
// reset on both sides for the test that goes through the free functions.
class MarketLane : public ::testing::Test {
protected:
    MarketLane() { Stores::reset(); }
    ~MarketLane() override { Stores::reset(); }

    // Declared before the override, which refers to it and so has to end first.
    RefusingPreferences prefs;
    Preferences::Override usePrefs{prefs};
    MarktBaan lane;
};

// All readers must give usable values before a load, because a caller may ask for the lane while
// the preferences have not been read yet.
TEST_F(MarketLane, TheOwnNodeLaneUntilLoaded)
{
    EXPECT_EQ(&lane.huidig(), &KetenBaan::qmNode());
    EXPECT_FALSE(lane.geladen());
    EXPECT_EQ(lane.opgeslagenAdres(), QString());
    EXPECT_EQ(lane.ruzaMarktAdres(), kDefault);
}

TEST_F(MarketLane, LoadsTheStoredLaneOnce)
{
    prefs.setString(kBaan, QStringLiteral("ruza"));
    prefs.setString(kAdres, QStringLiteral("0x2222222222222222222222222222222222222222"));
    await(lane.laadMarktBaan());
    EXPECT_TRUE(lane.geladen());
    EXPECT_EQ(&lane.huidig(), &KetenBaan::ruza());
    EXPECT_EQ(lane.ruzaMarktAdres(), QStringLiteral("0x2222222222222222222222222222222222222222"));

    // Once loaded, a later load reads nothing.
    prefs.setString(kBaan, QStringLiteral("qm-node"));
    // Both stored values now differ from those in memory, so a second read of either one would
    // show.
    prefs.setString(kAdres, QStringLiteral("0x3333333333333333333333333333333333333333"));
    await(lane.laadMarktBaan());
    EXPECT_EQ(&lane.huidig(), &KetenBaan::ruza());
    EXPECT_EQ(lane.ruzaMarktAdres(), QStringLiteral("0x2222222222222222222222222222222222222222"));
}

// The first round has nothing stored and the second a name in the wrong case. The order counts,
// since both rounds share one store. Either way the lane is marked as loaded, so a missing or
// unknown value is not read again.
TEST_F(MarketLane, LoadWithoutStoredValues)
{
    for (const std::optional<QString> &stored : {std::optional<QString>(), std::optional<QString>(QStringLiteral("RUZA"))}) {
        // A new object for each round, because a loaded one would skip the read.
        MarktBaan fresh;
        if (stored)
            prefs.setString(kBaan, *stored);
        await(fresh.laadMarktBaan());
        EXPECT_TRUE(fresh.geladen());
        EXPECT_EQ(&fresh.huidig(), &KetenBaan::qmNode());
        EXPECT_EQ(fresh.opgeslagenAdres(), QString());
        EXPECT_EQ(fresh.ruzaMarktAdres(), kDefault);
    }
}

// zetMarktBaan stores the cleaned text without judging it; the test for a valid address is made
// when ruzaMarktAdres is read. A typing error thus stays visible to the user while the market
// keeps a working address.
TEST_F(MarketLane, SetStoresTheLaneAndTheCleanedTextUnchecked)
{
    await(lane.zetMarktBaan(KetenBaan::ruza(), QStringLiteral("  0xABCDEF0123456789ABCDEF0123456789ABCDEF01\t")));
    EXPECT_EQ(prefs.getString(kBaan), std::optional<QString>(QStringLiteral("ruza")));
    EXPECT_EQ(prefs.getString(kAdres), std::optional<QString>(QStringLiteral("0xabcdef0123456789abcdef0123456789abcdef01")));
    EXPECT_EQ(&lane.huidig(), &KetenBaan::ruza());
    EXPECT_TRUE(lane.geladen());
    EXPECT_EQ(lane.ruzaMarktAdres(), QStringLiteral("0xabcdef0123456789abcdef0123456789abcdef01"));

    // Not an address: kept as given (trimmed, lower-cased), while the market uses the default.
    await(lane.zetMarktBaan(KetenBaan::ruza(), QStringLiteral("  Not An Address ")));
    EXPECT_EQ(prefs.getString(kAdres), std::optional<QString>(QStringLiteral("not an address")));
    EXPECT_EQ(lane.opgeslagenAdres(), QStringLiteral("not an address"));
    EXPECT_EQ(lane.ruzaMarktAdres(), kDefault);

    // Set before loading: a later load changes nothing.
    prefs.inner.write(kBaan, Preferences::Value(QStringLiteral("qm-node")));
    await(lane.laadMarktBaan());
    EXPECT_EQ(&lane.huidig(), &KetenBaan::ruza());

    await(lane.zetMarktBaan(KetenBaan::qmNode(), QString()));
    EXPECT_EQ(prefs.getString(kBaan), std::optional<QString>(QStringLiteral("qm-node")));
    // An empty address is stored as an empty text; the key is not removed.
    EXPECT_EQ(prefs.getString(kAdres), std::optional<QString>(QString()));
    EXPECT_EQ(&lane.huidig(), &KetenBaan::qmNode());
}

// The order inside zetMarktBaan is lane, address, memory. Memory comes last, so a failure in
// either write keeps the running lane and geladen as they were.
TEST_F(MarketLane, AFailedWriteLeavesTheLaneInMemory)
{
    const QString address = QStringLiteral("0x4444444444444444444444444444444444444444");

    // The first write fails: neither preference nor the lane in memory changes.
    prefs.refused = kBaan;
    EXPECT_THROW(await(lane.zetMarktBaan(KetenBaan::ruza(), address)), std::runtime_error);
    EXPECT_FALSE(prefs.contains(kBaan));
    // The address was not refused, yet it is absent: the failed lane write ended the call before
    // it got there.
    EXPECT_FALSE(prefs.contains(kAdres));
    EXPECT_EQ(&lane.huidig(), &KetenBaan::qmNode());
    EXPECT_FALSE(lane.geladen());

    // The second write fails: the lane in memory stays as it was.
    prefs.refused = kAdres;
    EXPECT_THROW(await(lane.zetMarktBaan(KetenBaan::ruza(), address)), std::runtime_error);
    // The lane name was written before the address failed and is not taken back, so here the store
    // and memory differ.
    EXPECT_EQ(prefs.getString(kBaan), std::optional<QString>(QStringLiteral("ruza")));
    EXPECT_FALSE(prefs.contains(kAdres));
    EXPECT_EQ(&lane.huidig(), &KetenBaan::qmNode());
    EXPECT_EQ(lane.opgeslagenAdres(), QString());
    EXPECT_FALSE(lane.geladen());
}

// The free functions work on the lane inside Stores::current(), not on the fixture's own lane
// object.
TEST_F(MarketLane, TheProcessLaneLivesInTheRegistry)
{
    EXPECT_EQ(&marktBaan(), &KetenBaan::qmNode());
    await(zetMarktBaan(KetenBaan::ruza(), QStringLiteral(" 0x5555555555555555555555555555555555555555 ")));
    EXPECT_EQ(&marktBaan(), &KetenBaan::ruza());
    EXPECT_EQ(ruzaMarktAdres(), QStringLiteral("0x5555555555555555555555555555555555555555"));
    EXPECT_EQ(&Stores::current().marktBaan().huidig(), &KetenBaan::ruza());

    // A fresh registry starts on the own-node lane and reads the stored choice when loaded.
    Stores::reset();
    EXPECT_EQ(&marktBaan(), &KetenBaan::qmNode());
    EXPECT_EQ(ruzaMarktAdres(), kDefault);
    await(laadMarktBaan());
    EXPECT_EQ(&marktBaan(), &KetenBaan::ruza());
    EXPECT_EQ(ruzaMarktAdres(), QStringLiteral("0x5555555555555555555555555555555555555555"));
}

} // namespace
