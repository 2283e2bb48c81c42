// The POOL tab's model without the panel: which actions are offered and enabled (no library, a
// pool total of 0, a freeze warning, the counter off with and without its start block, busy), the
// public notes' sentence, the notes and the empty block.

#include "pool_tab_model.h"

#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/pool_book.h"
#include "wallet/pool_note.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace qm {
namespace {

OwnedNote noteOf(std::int64_t value, std::uint8_t tag)
{
    return OwnedNote(value, SecretBytes(Bytes(32, tag)), Bytes(32, std::uint8_t(tag + 1)), 7);
}

class PoolTab : public ::testing::Test {
protected:
    PoolTab()
    {
        book.ontgrendel(SecretBytes(Bytes(64, 9)));
        model.setPoolBook(&book);
        model.setLibraryLoaded(true);
        model.setCounterRuns(true);
    }

    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    ApiService api{QStringLiteral("127.0.0.1")};
    PoolBook book{api};
    PoolTabModel model;
};

// IN THE OPEN shows the balance as read, and one not read (yet, or at all) as unknown: never 0.
TEST_F(PoolTab, TheOpenBalanceIsTheOneReadOrUnknown)
{
    const struct {
        const char *read, *shown;
    } cases[] = {{"", "—"}, {"83.4000", "83.4"}, {"100.0000", "100"}, {"0.0000", "0"}, {"0.0005", "0.0005"}, {"not a number", "—"}};
    for (const auto &c : cases) {
        model.setOpenBalance(QString::fromUtf8(c.read));
        EXPECT_EQ(model.openAmount(), QString::fromUtf8(c.shown)) << c.read;
    }
}

TEST_F(PoolTab, ButtonsPerState)
{
    struct Row {
        const char *name;
        bool library, notes, counter, busy;
        const char *freeze;
        bool putIn, spend, makePrivate;
    };
    const Row rows[] = {
        {"all open", true, true, true, false, "", true, true, true},
        {"total 0", true, false, true, false, "", true, false, true},
        {"freeze", true, true, true, false, "deposits close at block 900", false, true, false},
        {"counter off", true, true, false, false, "", true, true, false},
        {"busy", true, true, true, true, "", false, false, false},
    };
    for (const Row &row : rows) {
        // Preferences of its own: the book stores its notes, and the next row's must start empty.
        MemoryPreferences rowPrefs;
        Preferences::Override useRowPrefs{rowPrefs};
        PoolBook fresh(api);
        fresh.ontgrendel(SecretBytes(Bytes(64, 9)));
        if (row.notes)
            fresh.onthoud(noteOf(1'000'000, 1));
        PoolTabModel m;
        m.setPoolBook(&fresh);
        m.setLibraryLoaded(row.library);
        m.setCounterRuns(row.counter);
        m.setBusy(row.busy);
        m.setDepositStop(QString::fromUtf8(row.freeze));
        EXPECT_EQ(m.putInEnabled(), row.putIn) << row.name;
        EXPECT_EQ(m.spendEnabled(), row.spend) << row.name;
        EXPECT_EQ(m.makePrivateEnabled(), row.makePrivate) << row.name;
        QSignalSpy puts(&m, &PoolTabModel::putInAsked);
        QSignalSpy pays(&m, &PoolTabModel::payAsked);
        m.putIn();
        m.pay();
        EXPECT_EQ(puts.count(), row.putIn ? 1 : 0) << row.name;
        EXPECT_EQ(pays.count(), row.spend ? 1 : 0) << row.name;
    }

    // Without the library: its note, and no action runs whatever else holds.
    model.setLibraryLoaded(false);
    model.setLibraryReason(QStringLiteral("libqm_pool_ffi.so: cannot open shared object file"));
    EXPECT_EQ(model.libraryNote(), QStringLiteral("The pool needs its native library and it did not load — "
                                                  "libqm_pool_ffi.so: cannot open shared object file. Depositing "
                                                  "and paying are unavailable until it does."));
    model.setLibraryReason(QString());
    EXPECT_TRUE(model.libraryNote().contains(QStringLiteral("reason unknown")));
    QSignalSpy puts(&model, &PoolTabModel::putInAsked);
    model.putIn();
    EXPECT_EQ(puts.count(), 0);
    QSignalSpy finds(&model, &PoolTabModel::findAsked);
    model.find();   // finding needs no library
    EXPECT_EQ(finds.count(), 1);
}

TEST_F(PoolTab, PublicNotesCounterAndNotes)
{
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("NOT SCANNED YET"));
    EXPECT_EQ(model.emptyIcon(), QStringLiteral("radar"));
    EXPECT_EQ(model.publicNote(), QString());
    EXPECT_EQ(model.counterNote(), QString());

    book.onthoud(noteOf(1'500'000, 0));   // a blinding of zero bytes: public
    book.onthoud(noteOf(100'000, 0x21));
    ASSERT_EQ(model.notes().size(), 2);
    const QVariantMap first = model.notes().value(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("amount")).toString(), QStringLiteral("1.5 QUEN"));
    EXPECT_EQ(first.value(QStringLiteral("block")).toString(), QStringLiteral("block 7"));
    EXPECT_TRUE(first.value(QStringLiteral("open")).toBool());
    EXPECT_FALSE(model.notes().value(1).toMap().value(QStringLiteral("open")).toBool());
    EXPECT_EQ(model.emptyTitle(), QString());
    EXPECT_EQ(model.hiddenAmount(), QStringLiteral("1.6"));

    const QString sentence = QStringLiteral(
        "1 of your notes (1.5 QUEN) are from before the pool counted, and anyone who knows the amount can spend "
        "them. Making them private takes them out to a fresh one-time address of yours and puts them back in with "
        "a blinding only you hold. Two visible steps; there is no shorter way.");
    EXPECT_EQ(model.publicNote(), sentence);
    model.setCounterRuns(false);
    EXPECT_EQ(model.publicNote(), sentence);   // no start block known: the plain sentence
    EXPECT_EQ(model.counterNote(), QStringLiteral("putting QUEN in waits for a node that knows the new pool rules"));
    EXPECT_FALSE(model.makePrivateEnabled());
    model.setCounterFrom(5000);
    EXPECT_EQ(model.publicNote(), sentence + QStringLiteral(" Opens at block 5000."));
    EXPECT_EQ(model.counterNote(), QStringLiteral("putting QUEN in opens at block 5000; before that a deposit would "
                                                  "make a note anyone can spend"));
}

} // namespace
} // namespace qm
