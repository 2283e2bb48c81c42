#include "wallet/kluis_opslag.h"

#include "await.h"
#include "platform/preferences.h"
#include "wallet_test_support.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

const QString kDoc = QStringLiteral(R"({"v":1,"kdf":"scrypt","n":16384,"r":8,"p":1,"salt":"AA==","nonce":"AA==","data":"AA=="})");
const QString kNewer = QStringLiteral(R"({"v":1,"kdf":"scrypt","n":16384,"r":8,"p":1,"salt":"AQ==","nonce":"AQ==","data":"AQ=="})");

// The device key store of the platform channel, counting its calls.
class FakeKanaal final : public KluisKanaal {
public:
    std::optional<QString> stored;
    bool fail = false;
    int calls = 0;

    QCoro::Task<std::optional<QString>> lees() override
    {
        ++calls;
        if (fail)
            throw Error(QStringLiteral("channel failed"));
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        std::optional<QString> answer = stored;
        co_return answer;
    }
    QCoro::Task<bool> schrijf(QString waarde) override
    {
        ++calls;
        if (fail)
            throw Error(QStringLiteral("channel failed"));
        stored = waarde;
        co_return true;
    }
    QCoro::Task<bool> wis() override
    {
        ++calls;
        stored.reset();
        co_return true;
    }
};

class KluisOpslagTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KluisOpslag::_opnieuw();
        KluisOpslag::zetKanaal(&_kanaal);
    }
    void TearDown() override { KluisOpslag::_opnieuw(); }

    std::optional<QString> lees() { return test::await(KluisOpslag::lees()); }
    void schrijf(const QString &doc) { test::await(KluisOpslag::schrijf(doc)); }
    void wis() { test::await(KluisOpslag::wis()); }

    MemoryPreferences _prefs;
    Preferences::Override _usePrefs{_prefs};
    test::FakeDpapi _dpapi;
    Dpapi::Override _useDpapi{_dpapi};
    FakeKanaal _kanaal;
};

TEST_F(KluisOpslagTest, WithoutDataProtectionThePlainCopyIsUsedAndTheChannelNever)
{
    _dpapi.available = false;
    EXPECT_EQ(lees(), std::nullopt);
    schrijf(kDoc);
    EXPECT_EQ(_prefs.getString(KluisOpslag::kPlainKey), kDoc);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kProtectedKey));
    EXPECT_EQ(lees(), kDoc);
    wis();
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kPlainKey));
    EXPECT_EQ(lees(), std::nullopt);
    EXPECT_EQ(_kanaal.calls, 0);
    EXPECT_FALSE(KluisOpslag::werkt());
    EXPECT_EQ(KluisOpslag::grendel(), QStringLiteral("your password alone"));
}

TEST_F(KluisOpslagTest, GrendelNamesTheSecondLock)
{
    EXPECT_EQ(KluisOpslag::grendel(), QStringLiteral("the key of your Windows account"));
    _dpapi.available = false;
    EXPECT_EQ(KluisOpslag::grendel(), QStringLiteral("your password alone"));
}

TEST_F(KluisOpslagTest, WritingProtectsTheDocument)
{
    _prefs.setString(KluisOpslag::kPlainKey, QStringLiteral("an older plain copy"));
    schrijf(kDoc);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kPlainKey));
    const auto beschermd = _prefs.getString(KluisOpslag::kProtectedKey);
    ASSERT_TRUE(beschermd);
    EXPECT_NE(*beschermd, kDoc);
    EXPECT_EQ(_dpapi.open(*beschermd), kDoc);
    EXPECT_EQ(lees(), kDoc);
    EXPECT_TRUE(KluisOpslag::werkt());
    wis();
    EXPECT_TRUE(_prefs.keys().isEmpty());
}

TEST_F(KluisOpslagTest, APlainCopyMovesIntoTheProtectedForm)
{
    _prefs.setString(KluisOpslag::kPlainKey, kDoc);
    EXPECT_EQ(lees(), kDoc);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kPlainKey));
    ASSERT_TRUE(_prefs.contains(KluisOpslag::kProtectedKey));
    EXPECT_EQ(lees(), kDoc); // now from the protected copy
    EXPECT_EQ(_dpapi.open(*_prefs.getString(KluisOpslag::kProtectedKey)), kDoc);
}

TEST_F(KluisOpslagTest, APlainCopyStaysWhenTheReadBackDiffers)
{
    _prefs.setString(KluisOpslag::kPlainKey, kDoc);
    _dpapi.changeReadBack = true;
    EXPECT_EQ(lees(), kDoc);
    EXPECT_EQ(_prefs.getString(KluisOpslag::kPlainKey), kDoc);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kProtectedKey));
}

TEST_F(KluisOpslagTest, AProtectedCopyThatDoesNotOpenCountsAsAbsentAndStays)
{
    const QString foreign = *_dpapi.sluit(QStringLiteral("made under another account"));
    _dpapi.refused.insert(foreign);
    _prefs.setString(KluisOpslag::kProtectedKey, foreign);
    EXPECT_EQ(lees(), std::nullopt);
    EXPECT_EQ(_prefs.getString(KluisOpslag::kProtectedKey), foreign);

    // A plain copy is then read and moved in; the foreign copy is kept aside, not overwritten.
    _prefs.setString(KluisOpslag::kPlainKey, kDoc);
    EXPECT_EQ(lees(), kDoc);
    EXPECT_EQ(lees(), kDoc);
    EXPECT_EQ(_prefs.getStringList(KluisOpslag::kProtectedBackupKey), QStringList{foreign});
}

TEST_F(KluisOpslagTest, WritingOverAProtectedCopyThatDoesNotOpenKeepsItAside)
{
    const QString foreign = *_dpapi.sluit(QStringLiteral("made under another account"));
    _dpapi.refused.insert(foreign);
    _prefs.setString(KluisOpslag::kProtectedKey, foreign);
    schrijf(kDoc);
    EXPECT_EQ(lees(), kDoc);
    EXPECT_EQ(_prefs.getStringList(KluisOpslag::kProtectedBackupKey), QStringList{foreign});
    // Writing again does not add it twice, and a readable copy is never kept aside.
    schrijf(kNewer);
    EXPECT_EQ(_prefs.getStringList(KluisOpslag::kProtectedBackupKey), QStringList{foreign});
}

// After a protected write, a later write that data protection refuses goes to the plain copy;
// the older protected copy must not hide it.
TEST_F(KluisOpslagTest, AFailedProtectedWriteLeavesTheNewestDocumentReadable)
{
    schrijf(kDoc);
    ASSERT_TRUE(_prefs.contains(KluisOpslag::kProtectedKey));
    _dpapi.failSluit = true;
    schrijf(kNewer);
    EXPECT_FALSE(KluisOpslag::werkt());
    EXPECT_EQ(_prefs.getString(KluisOpslag::kPlainKey), kNewer);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kProtectedKey));
    EXPECT_EQ(lees(), kNewer);
    EXPECT_EQ(_kanaal.calls, 0);
}

TEST_F(KluisOpslagTest, NothingAnywhereReadsAsNone)
{
    EXPECT_EQ(lees(), std::nullopt);
    EXPECT_TRUE(_prefs.keys().isEmpty());
}

// Data protection that goes away after the store was found working is the one case in which
// the device key store of the platform channel is used.
TEST_F(KluisOpslagTest, TheChannelOnlyWhenDataProtectionWentAwayWhileTheStoreWorked)
{
    EXPECT_TRUE(KluisOpslag::werkt());
    _dpapi.available = false;

    schrijf(kDoc);
    EXPECT_EQ(_kanaal.stored, kDoc);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kPlainKey));
    EXPECT_EQ(lees(), kDoc);

    // A plain copy goes to the channel once it reads back the same.
    _kanaal.stored.reset();
    _prefs.setString(KluisOpslag::kPlainKey, kNewer);
    EXPECT_EQ(lees(), kNewer);
    EXPECT_EQ(_kanaal.stored, kNewer);
    EXPECT_FALSE(_prefs.contains(KluisOpslag::kPlainKey));

    wis();
    EXPECT_EQ(_kanaal.stored, std::nullopt);

    // A failed call clears the flag for good; the document then goes to the plain copy.
    _kanaal.fail = true;
    schrijf(kDoc);
    EXPECT_FALSE(KluisOpslag::werkt());
    EXPECT_EQ(_prefs.getString(KluisOpslag::kPlainKey), kDoc);
    const int calls = _kanaal.calls;
    EXPECT_EQ(lees(), kDoc);
    EXPECT_EQ(_kanaal.calls, calls);
}

TEST_F(KluisOpslagTest, WithoutAHostTheChannelCountsAsFailed)
{
    KluisOpslag::zetKanaal(nullptr);
    EXPECT_TRUE(KluisOpslag::werkt());
    _dpapi.available = false;
    schrijf(kDoc);
    EXPECT_FALSE(KluisOpslag::werkt());
    EXPECT_EQ(_prefs.getString(KluisOpslag::kPlainKey), kDoc);
    EXPECT_EQ(lees(), kDoc);
}

TEST(GeenDpapi, NeverAvailableAndNeverThrows)
{
    GeenDpapi none;
    EXPECT_FALSE(none.beschikbaar());
    EXPECT_EQ(none.sluit(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(none.open(QStringLiteral("eA==")), std::nullopt);
#ifndef _WIN32
    EXPECT_FALSE(Dpapi::platform().beschikbaar());
#endif
}

} // namespace
} // namespace qm
