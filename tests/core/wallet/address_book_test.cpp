// Names for addresses: every form of an address finds the same name; add, rename, remove; the
// stored map across a new book; stored texts out of shape.

#include "crypto/qm_address.h"
#include "platform/preferences.h"
#include "wallet/address_book.h"

#include "await.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qm {
namespace {

// Names addresses in an AddressBook and checks lookups, change signals and the JSON kept in
// preferences. Whatever form an address is given in, the book keys it by the lower-case 0x form,
// which is also the key in the stored map. Naming an address writes the map, and a later load
// replaces what the book holds with what is stored, or with nothing if the text is out of shape.
const QString kWire = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
const QString kOther = QStringLiteral("0x0000000000000000000000000000000000000b0b");

// Each test gets a new fixture and so starts with empty preferences. The store is declared before
// its override, so it is built first and outlives it.
class AddressBookTest : public ::testing::Test {
protected:
    MemoryPreferences prefs;
    Preferences::Override prefsOverride{prefs};
};

TEST_F(AddressBookTest, EveryFormOfAnAddressFindsTheTrimmedName)
{
    AddressBook book;
    QSignalSpy spy(&book, &AddressBook::changed);
    const QString display = toDisplayAddress(kWire);
    ASSERT_TRUE(display.startsWith(QStringLiteral("qmk1")));
    // The spaces around both arguments must be trimmed: those around the address before it is
    // decoded, those around the name before it is kept.
    test::await(book.setName(QStringLiteral("  ") + display + QStringLiteral(" "), QStringLiteral("  Savings  ")));
    EXPECT_EQ(spy.count(), 1);

    // Only the digits are put in capitals; the 0x prefix keeps its lower-case x.
    const QString upper = QStringLiteral("0x") + kWire.mid(2).toUpper();
    for (const QString &form : {kWire, upper, display})
        EXPECT_EQ(book.nameFor(form), QStringLiteral("Savings")) << form.toStdString();
    EXPECT_EQ(book.label(upper), QStringLiteral("Savings"));
    EXPECT_EQ(book.names().size(), 1u);
    EXPECT_EQ(book.names().begin()->first, kWire);

    // Unnamed and non-addresses.
    EXPECT_FALSE(book.nameFor(kOther));
    // An address without a name is labelled with its shortened form, while a text too short to
    // shorten comes back as it is.
    EXPECT_EQ(book.label(kOther), shortAddress(kOther));
    EXPECT_FALSE(book.nameFor(QStringLiteral("not an address")));
    EXPECT_EQ(book.label(QStringLiteral("short")), QStringLiteral("short"));
}

TEST_F(AddressBookTest, RenameRemoveAndPersist)
{
    AddressBook book;
    test::await(book.setName(kWire, QStringLiteral("Savings")));
    test::await(book.setName(kOther, QStringLiteral("Bob")));
    test::await(book.setName(kWire, QStringLiteral("Rainy day")));
    EXPECT_EQ(book.nameFor(kWire), QStringLiteral("Rainy day"));

    const auto stored = prefs.getString(AddressBook::kKey);
    ASSERT_TRUE(stored);
    const auto document = nlohmann::json::parse(stored->toStdString());
    // The stored text is compared as parsed JSON, so key order and spacing do not matter. Renaming
    // must have replaced the first name, leaving one entry per address.
    EXPECT_EQ(document, nlohmann::json({{kWire.toStdString(), "Rainy day"}, {kOther.toStdString(), "Bob"}}));

    // A name of spaces only removes the entry.
    test::await(book.setName(kOther, QStringLiteral("   ")));
    EXPECT_FALSE(book.nameFor(kOther));

    // A second book on the same preferences stands for a restart: it sees the saved names, and the
    // removal too, through load alone.
    AddressBook again;
    QSignalSpy spy(&again, &AddressBook::changed);
    test::await(again.load());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(again.nameFor(kWire), QStringLiteral("Rainy day"));
    EXPECT_FALSE(again.nameFor(kOther));
    EXPECT_EQ(again.names().size(), 1u);
}

TEST_F(AddressBookTest, ATextThatIsNoAddressCannotBeNamed)
{
    AddressBook book;
    test::await(book.setName(kWire, QStringLiteral("Savings")));
    // The spy starts after the valid name was set, so any signal it counts would come from a
    // refused one.
    QSignalSpy spy(&book, &AddressBook::changed);
    for (const QString &bad : {QStringLiteral("bob"), QStringLiteral("0x1234"), QString()})
        EXPECT_THROW(test::await(book.setName(bad, QStringLiteral("Bob"))), AddressFormatException) << bad.toStdString();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(book.names().size(), 1u);
}

TEST_F(AddressBookTest, StoredTextsOutOfShapeLeaveTheBookEmpty)
{
    // One bad value spoils the whole map: in the fourth text the well-formed entry "A" is dropped
    // along with the null.
    const std::vector<QString> stored = {
        QStringLiteral("not json"),
        QStringLiteral("[\"0x00112233445566778899aabbccddeeff00112233\"]"),
        QStringLiteral("{\"0x00112233445566778899aabbccddeeff00112233\": 5}"),
        QStringLiteral("{\"0x00112233445566778899aabbccddeeff00112233\": \"A\", \"b\": null}"),
        // Nested deeper than any outside value may be.
        QStringLiteral("{\"0x00112233445566778899aabbccddeeff00112233\": \"A\", \"b\": ") + QString(100000, u'[')
            + QString(100000, u']') + QStringLiteral("}"),
    };
    for (const QString &text : stored) {
        prefs.setString(AddressBook::kKey, text);
        AddressBook book;
        test::await(book.setName(kOther, QStringLiteral("held before")));
        // Setting a name has just saved a valid book over the bad text, so the text must be put
        // back before load. Loading must then also clear the name held in memory.
        prefs.setString(AddressBook::kKey, text);
        QSignalSpy spy(&book, &AddressBook::changed);
        test::await(book.load());
        EXPECT_EQ(spy.count(), 1) << text.toStdString();
        EXPECT_TRUE(book.names().empty()) << text.toStdString();
    }
    // A value of another type under the key reads as no stored book.
    prefs.setInt(AddressBook::kKey, 3);
    AddressBook book;
    test::await(book.load());
    EXPECT_TRUE(book.names().empty());
}

} // namespace
} // namespace qm
