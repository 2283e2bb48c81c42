// What of the settings file did not read stays named, and what it carried stays in the settings:
// a damaged line of a key or of funds was kept only in a copy beside the file, whose path the
// screen named until the next write of any setting, and nothing named it after that.

#include "app/unread_lines.h"

#include "platform/preferences.h"
#include "wallet/kluis_opslag.h"
#include "wallet/pool_book.h"
#include "wallet/wallet.h"

#include "file_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qm {
namespace {

using test::bytesOf;
using test::writeBytes;

QString notesOf(const Preferences &prefs)
{
    QStringList texts;
    for (const UnreadLines::Note &note : UnreadLines::of(prefs))
        texts.append(note.text);
    return texts.join(u'\n');
}

const QString kVault = QStringLiteral(R"({"v":1,"kdf":"scrypt","n":16384,"r":8,"p":1,"salt":"c2FsdHNhbHRzYWx0",)"
                                      R"("nonce":"bm9uY2Vub25jZQ==",)"
                                      R"("data":"ZW5jcnlwdGVkIHBocmFzZSBhbmQgYW4gaW1wb3J0ZWQga2V5"})");
const QString kOlderKey = QStringLiteral("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
const QString kPoolNotes =
    QStringLiteral("AAECAwQFBgcICQoL.c2VhbGVkIG5vdGVzIG9mIHRoZSBwcml2YXRlIHBvb2wgd2l0aCB0aGVpciB0YWc=");

// A file that holds a vault (its imported keys sealed in it), an older private key and the pool's
// notes, among other settings, damaged one byte at a time and then written (an unrelated setting):
// each of the three is read where it was, or a note on the screen names it; and unless the byte
// fell in its own value, its value is still in the settings file itself, never only in the copy.
TEST(UnreadLines, NoDamagedByteTakesAKeyOrFundsOutOfTheScreensReach)
{
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir root(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/unread-XXXXXX") : QString());
    ASSERT_TRUE(root.isValid());
    QByteArray original;
    {
        SettingsPreferences p(root.path() + QStringLiteral("/made.ini"));
        p.setString("a_note", QStringLiteral("a \"quoted\" word, and a comma"));
        p.setStringList(Wallet::kNamesKey, {QStringLiteral("Main"), QStringLiteral("Savings")});
        p.setString(KluisOpslag::kPlainKey, kVault);
        p.setString(Wallet::kLegacyKey, kOlderKey);
        p.setString(PoolBook::kSealedKey, kPoolNotes);
        p.setInt(PoolBook::kScannedKey, 1234);
        ASSERT_EQ(Preferences::failureOf(p.setBool("zz_flag", true)), std::nullopt);
        original = bytesOf(p.fileName());
    }
    struct Secret {
        const char *name;
        // What names it on the screen when it is not where it was.
        QString named;
        // A part of its value that no other line holds.
        QByteArray value;
        qsizetype at = 0;
    };
    std::vector<Secret> secrets = {
        {"vault", QStringLiteral("wallet"), QByteArrayLiteral("c2FsdHNhbHRzYWx0")},
        {"older key", QStringLiteral("an older private key"), kOlderKey.toLatin1()},
        {"pool notes", QStringLiteral("the private pool's notes"), kPoolNotes.toLatin1()},
    };
    for (Secret &secret : secrets) {
        secret.at = original.indexOf(secret.value);
        ASSERT_GT(secret.at, 0) << secret.name;
    }
    // The value's own text in its line, from its quote to its closing one.
    const auto valueOf = [&](const Secret &secret) {
        const qsizetype line = original.lastIndexOf('\n', secret.at);
        const qsizetype start = original.indexOf("=\"", line) + 1;
        const qsizetype end = original.indexOf('\n', secret.at);
        return std::pair{start, end};
    };

    int cases = 0;
    int named = 0;
    for (qsizetype at = 0; at < original.size(); ++at) {
        // Inside a value a changed byte changes the value itself; a few places there.
        bool inValue = false;
        for (const Secret &secret : secrets) {
            const auto [start, end] = valueOf(secret);
            inValue = inValue || (at > start && at < end - 1);
        }
        if (inValue && at % 16 != 0)
            continue;
        for (const char byte : {'"', '\\', '\n', ';', '=', '[', 'x', ' ', '\xff'}) {
            if (original[at] == byte)
                continue;
            QByteArray damaged = original;
            damaged[at] = byte;
            const QByteArray around = damaged.mid(std::max<qsizetype>(0, at - 24), 48);
            SCOPED_TRACE(QStringLiteral("byte %1 made '%2': %3")
                             .arg(at)
                             .arg(QString::fromLatin1(QByteArray(1, byte).toPercentEncoding()),
                                  QString::fromLatin1(around.toPercentEncoding(" \"=:{}[],_.")))
                             .toStdString());
            QTemporaryDir folder(root.path() + QStringLiteral("/case-XXXXXX"));
            const QString file = folder.path() + QStringLiteral("/prefs.ini");
            writeBytes(file, damaged);
            {
                SettingsPreferences p(file);
                ASSERT_EQ(Preferences::failureOf(p.setBool("another_flag", true)), std::nullopt);
            }
            ++cases;
            SettingsPreferences after(file);
            Preferences::Override useAfter(after);
            const QString notes = notesOf(after);
            named += !notes.isEmpty();
            const QByteArray written = bytesOf(file);
            const Wallet wallet;
            for (const Secret &secret : secrets) {
                SCOPED_TRACE(secret.name);
                const auto [start, end] = valueOf(secret);
                bool read = false;
                if (QLatin1String(secret.name) == QLatin1String("vault"))
                    // The wallet reads what is stored: as its vault, or as one it cannot read and keeps.
                    read = after.stored(KluisOpslag::kPlainKey).has_value() || !wallet.keptCopies().isEmpty();
                else if (QLatin1String(secret.name) == QLatin1String("older key"))
                    // The SAFETY tab shows a key of 64 characters.
                    read = after.getString(Wallet::kLegacyKey).value_or(QString()).size() == 64;
                else
                    // The pool reads what is stored, and says so when it cannot open it.
                    read = after.stored(PoolBook::kSealedKey).has_value();
                EXPECT_TRUE(read || notes.contains(secret.named)) << notes.toStdString();
                if (at <= start || at >= end - 1)
                    EXPECT_TRUE(written.contains(secret.value)) << written.toStdString();
            }
        }
    }
    // Both ways were taken: many damages are named, many others leave a file that still reads.
    EXPECT_GT(cases, 1000);
    EXPECT_GT(named, 100);
    EXPECT_LT(named, cases - 100);
}

// A line that lost its "=" is named by what it held, or else by its setting: a note that said
// only "Line 6 of the settings did not read." left the user to guess that it was the device's pass
// ('quenmark_pass"text:…', its "=" gone before the quote). A piece of a value that a lost break
// left on a line of its own names no setting.
TEST(UnreadLines, ALineThatLostItsEqualsSignIsNamedByWhatItHeld)
{
    struct Case {
        QByteArray line;
        QString said;
    };
    const std::vector<Case> cases = {
        {QByteArrayLiteral("quenmark_pass\"text:c2VjcmV0.cGFzcw==\""), QStringLiteral("it held the setting \"quenmark_pass\"")},
        {QByteArrayLiteral("quenmark_pass \"text:c2VjcmV0.cGFzcw==\""), QStringLiteral("it held the setting \"quenmark_pass\"")},
        {QByteArrayLiteral("quenmark_pass:\"text:c2VjcmV0.cGFzcw==\""), QStringLiteral("did not read. It is kept")},
        {QByteArrayLiteral("quenmark_private_key\"text:") + kOlderKey.toLatin1() + '"',
         QStringLiteral("it held an older private key (quenmark_private_key)")},
        {QByteArrayLiteral("quenmark_pool_notes_sealed\"text:") + kPoolNotes.toLatin1() + '"',
         QStringLiteral("it held the private pool's notes (quenmark_pool_notes_sealed)")},
        {QByteArrayLiteral("ZW5jcnlwdGVk_aW4gdHdv\""), QStringLiteral("did not read. It is kept")},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString file = folder.path() + QStringLiteral("/prefs.ini");
        QFile::remove(file);
        writeBytes(file, QByteArrayLiteral("[General]\na_note=\"text:kept\"\n") + c.line + '\n');
        SettingsPreferences p(file);
        const QString notes = notesOf(p);
        EXPECT_TRUE(notes.startsWith(QStringLiteral("Line 3 of the settings "))) << notes.toStdString();
        EXPECT_TRUE(notes.contains(c.said)) << notes.toStdString();
    }
}

} // namespace
} // namespace qm
