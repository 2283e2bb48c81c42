// The pool book's stored state (sealed notes, the old plain list, chain fingerprints, a sealed text
// that does not open), the memo walk of pool payloads, and the pool actions' framing and gas.

#include "wallet/pool_actions.h"
#include "wallet/pool_book.h"

#include "chat_fixtures.h"
#include "crypto/keccak.h"
#include "crypto/vault.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include "stuck_folder.h"
#include "wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

Bytes u16(std::size_t v)
{
    return Bytes{std::uint8_t(v >> 8), std::uint8_t(v)};
}

Bytes memoOf(std::size_t size, std::uint8_t fill)
{
    return concat({u16(size), Bytes(size, fill)});
}

OwnedNote noteOf(std::int64_t value, std::uint8_t tag)
{
    return OwnedNote(value, SecretBytes(Bytes(32, tag)), Bytes(32, std::uint8_t(tag + 1)), 7);
}

class PoolBookStore : public ::testing::Test {
protected:
    MemoryPreferences prefs;
    Preferences::Override override{prefs};
    ApiService api{QStringLiteral("127.0.0.1")};
    SecretBytes seed = seedOf(kPhraseA);
};

} // namespace

TEST(PoolMemos, WalksEveryKind)
{
    const Bytes c(32, 0xcc);
    const Bytes deposit = concat({Bytes{4, 2}, c, c, memoOf(3, 1), memoOf(65, 2), Bytes{2}, memoOf(117, 7), memoOf(5, 8)});
    const auto memos = PoolBook::memosIn(deposit);
    ASSERT_EQ(memos.size(), 2u);
    EXPECT_EQ(memos[0], Bytes(117, 7));
    EXPECT_EQ(memos[1], Bytes(5, 8));

    const Bytes transfer = concat({Bytes{2, 1}, c, Bytes{2}, c, c, memoOf(70, 3), Bytes(8, 0), Bytes{1}, memoOf(4, 9)});
    EXPECT_EQ(PoolBook::memosIn(transfer), std::vector<Bytes>{Bytes(4, 9)});

    const Bytes withdrawal = concat({Bytes{3, 1}, c, Bytes{1}, c, Bytes(36, 5), memoOf(98, 4), Bytes{1}, memoOf(117, 6)});
    EXPECT_EQ(PoolBook::memosIn(withdrawal), std::vector<Bytes>{Bytes(117, 6)});
}

TEST(PoolMemos, MalformedPayloadsGiveNothing)
{
    const Bytes c(32, 0xcc);
    const Bytes good = concat({Bytes{4, 1}, c, memoOf(1, 1), memoOf(1, 2), Bytes{2}, memoOf(3, 7), memoOf(4, 8)});
    const std::vector<Bytes> cases = {
        {},
        Bytes{1, 0},                                   // another kind
        Bytes{5},
        concat({Bytes{4, 1}, c, memoOf(1, 1), memoOf(1, 2)}),   // ends where the memo list starts
        Bytes(good.begin(), good.end() - 1),           // the last memo runs past the end
        concat({Bytes{4, 2}, c}),                      // fewer commitments than counted
        concat({Bytes{2, 1}, c, Bytes{1}, c, memoOf(2, 3), Bytes(7, 0)}),
    };
    for (const Bytes &payload : cases)
        EXPECT_TRUE(PoolBook::memosIn(payload).empty()) << bytesToHexStd(payload);
    EXPECT_EQ(PoolBook::memosIn(good).size(), 2u);
}

TEST_F(PoolBookStore, NotesAreStoredSealedAndComeBack)
{
    PoolBook book(api);
    book.ontgrendel(seed);
    QSignalSpy changed(&book, &PoolBook::changed);
    book.onthoud(noteOf(1'000'000, 1));
    book.onthoud(noteOf(100'000, 0));
    EXPECT_EQ(changed.count(), 2);
    book.onthoud(noteOf(5, 1)); // same commitment: nothing happens
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(book.total(), 1'100'000);
    ASSERT_EQ(book.openbareNotes().size(), 1u);
    EXPECT_EQ(book.openbareNotes()[0].value, 100'000);

    const QString sealed = prefs.getString(PoolBook::kSealedKey).value();
    EXPECT_FALSE(sealed.contains(QStringLiteral("1000000")));

    PoolBook again(api);
    again.ontgrendel(seed);
    ASSERT_EQ(again.notes().size(), 2u);
    EXPECT_EQ(again.notes()[0].value, 1'000'000);
    EXPECT_EQ(again.notes()[1].blinding, SecretBytes(Bytes(32, 0)));

    // Locked: no notes in memory, and a save keeps only the height.
    again.vergrendel();
    EXPECT_TRUE(again.notes().empty());
    again.load();
    EXPECT_TRUE(again.notes().empty());
    EXPECT_EQ(prefs.getString(PoolBook::kSealedKey), sealed);
}

TEST_F(PoolBookStore, ThePlainListMovesToTheSealedForm)
{
    prefs.setStringList(PoolBook::kPlainKey, {QString::fromStdString(noteOf(3, 4).toJson().dump()),
                                              QStringLiteral("{\"v\":\"bad\"}")});
    PoolBook locked(api);
    locked.load();
    EXPECT_EQ(locked.notes().size(), 1u);
    EXPECT_TRUE(prefs.contains(PoolBook::kPlainKey)); // stays while locked

    PoolBook book(api);
    book.ontgrendel(seed);
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_FALSE(prefs.contains(PoolBook::kPlainKey));
    EXPECT_TRUE(prefs.contains(PoolBook::kSealedKey));

    prefs.setStringList(PoolBook::kPlainKey, {QStringLiteral("[1]")});
    book.load();
    ASSERT_TRUE(book.error());
    EXPECT_TRUE(prefs.contains(PoolBook::kPlainKey));
}

TEST_F(PoolBookStore, ASealedTextThatDoesNotOpenIsKept)
{
    PoolBook book(api);
    book.ontgrendel(seed);
    book.onthoud(noteOf(1'000'000, 1));
    const QString sealed = prefs.getString(PoolBook::kSealedKey).value();

    PoolBook other(api);
    other.ontgrendel(seedOf(kPhraseB)); // the wrong key
    ASSERT_TRUE(other.error());
    EXPECT_TRUE(other.error()->startsWith(QStringLiteral("the notes on this device could not be opened: ")));
    EXPECT_TRUE(other.notes().empty());
    EXPECT_EQ(prefs.getString(PoolBook::kBackupKey), sealed);

    // A save under the other key overwrites the sealed key, never the copy; a second failure with
    // another text takes the next free name.
    other.onthoud(noteOf(5, 9));
    EXPECT_EQ(prefs.getString(PoolBook::kBackupKey), sealed);
    book.load();
    EXPECT_TRUE(book.error());
    EXPECT_EQ(prefs.getString(PoolBook::kBackupKey), sealed);
    EXPECT_TRUE(prefs.contains(PoolBook::kBackupKey + QStringLiteral("_2")));
    EXPECT_EQ(openMetSleutel(*prefs.getString(PoolBook::kBackupKey), keccak256(concat({asBytes("quenmark/pool/notes/v1"), seed}))).left(1),
              QStringLiteral("["));
}

// Notes that do not open (sealed under another wallet's key, or an entry whose tag is damaged)
// are copied aside before a save replaces them. The book said the copy was kept before its write
// had even been tried, and on a read-only folder the copy failed unsaid; the next save, once the
// folder took writes again, put new notes in their place with no copy anywhere. The book now says
// "kept" once the copy is on disk, says why when it is not, and every save takes the copy along
// until it is there: a restart finds it beside the new notes.
TEST(PoolBookOnDisk, ACopyOfNotesThatDoNotOpenIsSaidKeptOnceItIsOnDisk)
{
    struct Case {
        const char *name;
        bool damagedTag;       // else: opened with another wallet's key
        QString failed;        // what the book says while the copy is not on disk
    };
    const Case cases[] = {
        {"damaged tag", true,
         QStringLiteral("the notes on this device could not be read, and a copy of them could not be kept: ")},
        {"another wallet", false, QStringLiteral("the notes on this device could not be opened: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        StuckFolder folder(root.path() + QStringLiteral("/settings"));
        if (!folder.usable())
            GTEST_SKIP() << "no way to make a folder fail here";
        const QString file = folder.path() + QStringLiteral("/prefs.ini");
        ApiService api{QStringLiteral("127.0.0.1")};
        {
            SettingsPreferences prefs(file);
            Preferences::Override use(prefs);
            PoolBook book(api);
            book.ontgrendel(seedOf(kPhraseA));
            ASSERT_EQ(Preferences::failureOf(book.onthoud(noteOf(1'000'000, 1))), std::nullopt);
        }
        if (c.damagedTag) {
            QFile raw(file);
            ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
            QByteArray bytes = raw.readAll();
            raw.close();
            const qsizetype at = bytes.indexOf(PoolBook::kSealedKey.toUtf8() + "=\"text:");
            ASSERT_GE(at, 0);
            bytes[at + PoolBook::kSealedKey.size() + 5] = 'k';
            ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
            raw.write(bytes);
            raw.close();
        }

        folder.readOnly();
        std::optional<QString> kept;
        {
            SettingsPreferences prefs(file);
            Preferences::Override use(prefs);
            kept = c.damagedTag ? prefs.stored(PoolBook::kSealedKey) : prefs.getString(PoolBook::kSealedKey);
            ASSERT_TRUE(kept);
            PoolBook book(api);
            book.ontgrendel(seedOf(c.damagedTag ? kPhraseA : kPhraseB));
            WAIT_FOR(book.error() && book.error()->contains(QStringLiteral("could not be kept: ")), 10000);
            EXPECT_TRUE(book.error()->startsWith(c.failed)) << book.error()->toStdString();
            EXPECT_FALSE(book.error()->contains(QStringLiteral("is kept")));
            EXPECT_TRUE(Preferences::failureOf(book.onthoud(noteOf(5, 9))));

            // Writable again: the next save takes the copy along, and only then is it said kept.
            folder.release();
            ASSERT_EQ(Preferences::failureOf(book.onthoud(noteOf(7, 11))), std::nullopt);
            WAIT_FOR(book.error() && book.error()->endsWith(QStringLiteral("; a copy of them is kept")), 10000);
            EXPECT_FALSE(book.error()->contains(QStringLiteral("could not be kept")));
        }
        SettingsPreferences again(file);
        EXPECT_EQ(again.getString(PoolBook::kBackupKey), kept);
        EXPECT_TRUE(again.getString(PoolBook::kSealedKey));
    }
}

TEST_F(PoolBookStore, AnotherChainSetsTheNotesAsideAndBringsThemBack)
{
    PoolBook book(api);
    book.ontgrendel(seed);
    book.load(QStringLiteral("79791:0xaaaa"));
    book.onthoud(noteOf(1'000'000, 1));
    EXPECT_FALSE(book.clearedChain());

    book.load(QStringLiteral("79791:0xaaaa"));
    EXPECT_EQ(book.notes().size(), 1u);
    book.load(QString()); // no fingerprint: not compared
    EXPECT_EQ(book.notes().size(), 1u);

    book.load(QStringLiteral("79791:0xbbbb"));
    EXPECT_EQ(book.clearedChain(), QStringLiteral("79791:0xaaaa"));
    EXPECT_TRUE(book.notes().empty());
    EXPECT_EQ(book.scannedTo(), 0);
    EXPECT_EQ(prefs.getString(PoolBook::kChainKey), QStringLiteral("79791:0xbbbb"));
    book.onthoud(noteOf(100'000, 3));

    // Back on the first chain: its notes (and their blindings) are there again.
    book.load(QStringLiteral("79791:0xaaaa"));
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].value, 1'000'000);
    book.load(QStringLiteral("79791:0xbbbb"));
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].value, 100'000);
}

// A stored note whose blinding or commitment is not 32 bytes is refused when loaded, and the stored
// text is kept aside before a save could drop it.
TEST_F(PoolBookStore, ANoteOfTheWrongSizeIsRefusedAndItsTextKept)
{
    const SecretBytes key(keccak256(concat({asBytes("quenmark/pool/notes/v1"), seed})));
    const std::string r32(64, 'a'), c32(64, 'b');
    const struct {
        std::string r, c;
        bool read;
    } cases[] = {
        {r32, c32, true},
        {std::string(62, 'a'), c32, false},
        {r32, std::string(66, 'b'), false},
        {"", c32, false},
        {r32, "", false},
    };
    for (const auto &c : cases) {
        const nlohmann::ordered_json note = {{"v", 5}, {"r", c.r}, {"c", c.c}, {"b", 1}};
        EXPECT_EQ(OwnedNote::fromJson(note).has_value(), c.read) << note.dump();
    }

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    list.push_back(noteOf(1'000'000, 1).toJson());
    list.push_back({{"v", 7}, {"r", std::string(30, 'a')}, {"c", c32}, {"b", 1}});
    const QString sealed = verzegelMetSleutel(QString::fromStdString(list.dump()), key);
    prefs.setString(PoolBook::kSealedKey, sealed);
    PoolBook book(api);
    book.ontgrendel(seed);
    ASSERT_EQ(book.notes().size(), 1u);
    EXPECT_EQ(book.notes()[0].value, 1'000'000);
    EXPECT_EQ(prefs.getString(PoolBook::kBackupKey), sealed);
    book.onthoud(noteOf(5, 9));
    EXPECT_EQ(prefs.getString(PoolBook::kBackupKey), sealed);
}

TEST_F(PoolBookStore, PendingNotesAreNotSpendable)
{
    PoolBook book(api);
    book.ontgrendel(seed);
    OwnedNote pending = noteOf(1'000'000, 1);
    pending.pending = QStringLiteral("0xabc");
    book.onthoud(pending);
    book.onthoud(noteOf(100'000, 5));
    EXPECT_EQ(book.total(), 100'000);
    EXPECT_EQ(book.pendingTotal(), 1'000'000);
    EXPECT_EQ(book.settledNotes().size(), 1u);
    PoolBook again(api);
    again.ontgrendel(seed);
    EXPECT_EQ(again.notes()[0].pending, QStringLiteral("0xabc"));
    EXPECT_TRUE(again.vergeet(again.notes()[0].commitment));
    EXPECT_FALSE(again.vergeet(Bytes(32, 0x77)));
}

// A damaged or tampered preferences file may hold a value nested 100 000 deep: it reads as no
// value, as JSON from outside does, instead of overflowing the stack when it is copied.
TEST_F(PoolBookStore, AStoredValueNestedTooDeepReadsAsNone)
{
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    prefs.setString(PoolBook::kScannedByKey, QStringLiteral("{\"x\":") + deep + QStringLiteral("}"));
    prefs.setStringList(PoolBook::kPlainKey, {QStringLiteral("{\"v\":") + deep + QStringLiteral("}")});
    PoolBook book(api);
    book.ontgrendel(seed);
    EXPECT_EQ(book.scannedTo(), 0);
    EXPECT_TRUE(book.notes().empty());
    ASSERT_TRUE(book.error());
    EXPECT_TRUE(book.error()->startsWith(QStringLiteral("a stored note is not a JSON object")));
}

TEST(PoolFraming, GasAndFee)
{
    EXPECT_EQ(PoolActions::potGasVoor(Bytes{}), 273000);
    EXPECT_EQ(PoolActions::potGasVoor(Bytes{0}), 273004);
    EXPECT_EQ(PoolActions::potGasVoor(Bytes{7}), 273016);
    EXPECT_EQ(PoolActions::potFeeVoor(Bytes{}, 0), 0);
    EXPECT_EQ(PoolActions::potFeeVoor(Bytes{}, BigInt("1000000000")), 273);  // 273000 gwei exactly
    EXPECT_EQ(PoolActions::potFeeVoor(Bytes{}, BigInt("1000000001")), 274);  // a little more: rounded up
    EXPECT_EQ(PoolActions::potFeeVoor(Bytes{}, BigInt("4000000")), 2);      // 1.092e12 wei
    EXPECT_EQ(PoolActions::passendDeel(99'900'000), 99'600'000);
}

TEST(PoolFraming, DepositAndPaymentFrames)
{
    const Bytes body = {1, 0xaa, 0};
    EXPECT_EQ(PoolActions::poolDeposit(body, {Bytes{9, 9}}), (Bytes{4, 1, 0xaa, 1, 0, 2, 9, 9}));
    EXPECT_EQ(PoolActions::poolPayment(body, 1, {}), (Bytes{2, 1, 0xaa, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_THROW(PoolActions::poolDeposit(Bytes{1, 0xaa, 1}, {}), PoolFormatException);
    EXPECT_THROW(PoolActions::poolPayment(Bytes{}, 0, {}), PoolFormatException);
    EXPECT_THROW(PoolActions::poolDeposit(body, {Bytes(65536, 1)}), ArgumentError);
}

TEST(PoolFraming, WithdrawalFrame)
{
    const QString address = QStringLiteral("0x00112233445566778899aabbccddeeff00112233");
    const Bytes proof(98, 0x55), memo(117, 0x66), change(32, 0x77);
    const std::vector<Bytes> inputs = {Bytes(32, 0x11), Bytes(32, 0x22)};
    const Bytes frame = PoolActions::withdrawBody(1'000'000, proof, 300, inputs, memo, address, change);
    const Bytes expected = concat({Bytes{3, 2}, inputs[0], inputs[1], Bytes{1}, change, hexToBytes(address.mid(2)),
                                   Bytes{0, 0, 0, 0, 0, 0x0f, 0x42, 0x40}, Bytes{0, 0, 0, 0, 0, 0, 1, 0x2c},
                                   u16(98), proof, Bytes{1}, u16(117), memo});
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(PoolBook::memosIn(frame), std::vector<Bytes>{memo});
    EXPECT_THROW(PoolActions::withdrawBody(1, proof, 0, inputs, memo, address.mid(2), change), ArgumentError);
    EXPECT_THROW(PoolActions::withdrawBody(1, proof, 0, inputs, memo, address + QStringLiteral("00"), change), ArgumentError);
}
