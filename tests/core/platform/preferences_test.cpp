#include "platform/preferences.h"
#include "platform/ini_text.h"
#include "platform/one_instance.h"
#include "file_bytes.h"
#include "held_to_modes.h"
#include "stuck_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using test::bytesOf;
using test::writeBytes;

// Both stores must behave alike; the QSettings one lives in a temporary folder.
struct StoreKind {
    const char *name;
    std::function<std::unique_ptr<Preferences>(const QString &folder)> make;
};

class PreferencesContract : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_folder.isValid());
        _store = GetParam().make(_folder.path());
    }

    QTemporaryDir _folder;
    std::unique_ptr<Preferences> _store;
};

TEST_P(PreferencesContract, EachTypeReadsBackAsWritten)
{
    Preferences &p = *_store;
    p.setString("vps_host", QStringLiteral("10.0.0.1:8443"));
    p.setStringList("quenmark_account_names", {QStringLiteral("Main"), QStringLiteral("Spaarpot, oud")});
    p.setBool("quenmark_tor_alleen", true);
    p.setInt("height", std::numeric_limits<std::int64_t>::min());

    EXPECT_EQ(p.getString("vps_host"), QStringLiteral("10.0.0.1:8443"));
    EXPECT_EQ(p.getStringList("quenmark_account_names"),
              QStringList({QStringLiteral("Main"), QStringLiteral("Spaarpot, oud")}));
    EXPECT_EQ(p.getBool("quenmark_tor_alleen"), true);
    EXPECT_EQ(p.getInt("height"), std::numeric_limits<std::int64_t>::min());
}

// Values that a typeless store would change on the way back.
TEST_P(PreferencesContract, AwkwardValuesSurvive)
{
    Preferences &p = *_store;
    const QString json = QStringLiteral(R"({"a":[1,2],"b":"x=y; z\n\"q\"","c":"\u00e9\u2014\U0001F600"})");
    const struct {
        const char *key;
        Preferences::Value value;
    } table[] = {
        {"empty text", QString()},
        {"json text", json},
        {"text that looks tagged", QStringLiteral("int:5")},
        {"text true", QStringLiteral("true")},
        {"text number", QStringLiteral("42")},
        {"empty list", QStringList()},
        {"one item list", QStringList{QStringLiteral("solo")}},
        {"list with empty items", QStringList{QString(), QStringLiteral(","), QString()}},
        {"false", false},
        {"zero", std::int64_t{0}},
        {"largest", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto &row : table)
        p.write(row.key, row.value);
    for (const auto &row : table) {
        auto back = p.read(row.key);
        ASSERT_TRUE(back.has_value()) << row.key;
        EXPECT_TRUE(*back == row.value) << row.key;
    }
}

TEST_P(PreferencesContract, AnotherTypeThanWrittenIsAbsent)
{
    Preferences &p = *_store;
    p.setString("s", QStringLiteral("1"));
    p.setStringList("l", {QStringLiteral("1")});
    p.setBool("b", true);
    p.setInt("i", 1);

    EXPECT_EQ(p.getBool("s"), std::nullopt);
    EXPECT_EQ(p.getInt("s"), std::nullopt);
    EXPECT_EQ(p.getStringList("s"), std::nullopt);
    EXPECT_EQ(p.getString("l"), std::nullopt);
    EXPECT_EQ(p.getString("b"), std::nullopt);
    EXPECT_EQ(p.getInt("b"), std::nullopt);
    EXPECT_EQ(p.getBool("i"), std::nullopt);
    EXPECT_EQ(p.getString("i"), std::nullopt);
    // The value itself is still there.
    EXPECT_TRUE(p.contains("s") && p.contains("l") && p.contains("b") && p.contains("i"));
}

TEST_P(PreferencesContract, MissingRemoveAndOverwrite)
{
    Preferences &p = *_store;
    EXPECT_FALSE(p.contains("k"));
    EXPECT_EQ(p.getString("k"), std::nullopt);

    p.setInt("k", 7);
    p.setString("k", QStringLiteral("seven"));
    EXPECT_EQ(p.getInt("k"), std::nullopt);
    EXPECT_EQ(p.getString("k"), QStringLiteral("seven"));

    p.remove("k");
    EXPECT_FALSE(p.contains("k"));
    EXPECT_EQ(p.read("k"), std::nullopt);
    p.remove("never there"); // no error
}

// Keys are flat: separators of QSettings' groups are plain characters here.
TEST_P(PreferencesContract, KeysWithSeparatorsStandAlone)
{
    Preferences &p = *_store;
    p.setString("a", QStringLiteral("top"));
    p.setString("a/b", QStringLiteral("slash"));
    p.setString("a\\b", QStringLiteral("backslash"));
    p.setString("a%2Fb", QStringLiteral("percent"));
    p.setString("quenmark_vault _windows", QStringLiteral("space"));

    EXPECT_EQ(p.getString("a/b"), QStringLiteral("slash"));
    EXPECT_EQ(p.getString("a\\b"), QStringLiteral("backslash"));
    EXPECT_EQ(p.getString("a%2Fb"), QStringLiteral("percent"));
    p.remove("a");
    EXPECT_EQ(p.getString("a/b"), QStringLiteral("slash"));
    EXPECT_EQ(p.keys(), QStringList({QStringLiteral("a%2Fb"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                                     QStringLiteral("quenmark_vault _windows")}));
}

// A key has a name: no line of the settings file can hold the empty one.
TEST_P(PreferencesContract, AKeyNeedsAName)
{
    Preferences &p = *_store;
    EXPECT_EQ(Preferences::failureOf(p.setString(QString(), QStringLiteral("x"))), QStringLiteral("a setting needs a name"));
    EXPECT_EQ(Preferences::failureOf(p.apply({{QStringLiteral("k"), Preferences::Value(true)}, {QString(), std::nullopt}})),
              QStringLiteral("a setting needs a name"));
    EXPECT_FALSE(p.contains(QString()));
    EXPECT_FALSE(p.contains(QStringLiteral("k")));
}

// Changes built from what the store holds when they are written: another program's write of the
// file meanwhile is among it.
TEST_P(PreferencesContract, ChangesBuiltFromWhatIsHeldSeeTheLatestWrite)
{
    Preferences &p = *_store;
    std::optional<SettingsPreferences> other;
    if (auto *settings = dynamic_cast<SettingsPreferences *>(&p))
        other.emplace(settings->fileName());
    Preferences &theirs = other ? static_cast<Preferences &>(*other) : p;
    ASSERT_EQ(Preferences::failureOf(theirs.setString("vault", QStringLiteral("theirs"))), std::nullopt);
    const Preferences::Build keep = [](const Preferences &held) {
        Preferences::Changes changes;
        if (const auto vault = held.getString("vault"))
            changes.push_back({QStringLiteral("kept"), Preferences::Value(*vault)});
        return changes;
    };
    ASSERT_EQ(Preferences::failureOf(p.applyWith(keep, {{QStringLiteral("vault"), Preferences::Value(QStringLiteral("ours"))}})),
              std::nullopt);
    EXPECT_EQ(p.getString("vault"), QStringLiteral("ours"));
    EXPECT_EQ(p.getString("kept"), QStringLiteral("theirs"));
    if (other) {
        SettingsPreferences again(other->fileName());
        EXPECT_EQ(again.getString("vault"), QStringLiteral("ours"));
        EXPECT_EQ(again.getString("kept"), QStringLiteral("theirs"));
    }
}

TEST_P(PreferencesContract, OverrideIsScoped)
{
    Preferences &before = Preferences::current();
    {
        Preferences::Override use(*_store);
        EXPECT_EQ(&Preferences::current(), _store.get());
        MemoryPreferences inner;
        {
            Preferences::Override nested(inner);
            EXPECT_EQ(&Preferences::current(), &inner);
        }
        EXPECT_EQ(&Preferences::current(), _store.get());
    }
    EXPECT_EQ(&Preferences::current(), &before);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PreferencesContract,
    ::testing::Values(StoreKind{"Memory", [](const QString &) { return std::make_unique<MemoryPreferences>(); }},
                      StoreKind{"Settings",
                                [](const QString &folder) {
                                    return std::make_unique<SettingsPreferences>(folder + "/prefs.ini");
                                }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SettingsPreferences, ValuesSurviveANewStoreOnTheSameFile)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    {
        SettingsPreferences p(file);
        p.setString("vps_host", QStringLiteral("host"));
        p.setStringList("list", {QStringLiteral("x")});
        p.setBool("flag", false);
        p.setInt("n", -12);
    }
    SettingsPreferences again(file);
    EXPECT_EQ(again.getString("vps_host"), QStringLiteral("host"));
    EXPECT_EQ(again.getStringList("list"), QStringList{QStringLiteral("x")});
    EXPECT_EQ(again.getBool("flag"), false);
    EXPECT_EQ(again.getInt("n"), -12);
}

TEST(SettingsPreferences, EachChangeIsOnDiskWhenItsWriteSaysSo)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    SettingsPreferences p(file);
    p.setString("k", QStringLiteral("v")).waitForFinished();
    // A second reader sees it while the first store is still open.
    EXPECT_EQ(SettingsPreferences(file).getString("k"), QStringLiteral("v"));
    p.remove("k").waitForFinished();
    EXPECT_FALSE(SettingsPreferences(file).contains("k"));
}

// Stores write from worker threads (the chat store's writer). QSettings answers a change with a
// deferred write posted to the thread it lives in, which would write the whole file again on the
// UI thread (and beside the worker's own write, unguarded): each change goes to the store's own
// writer, so nothing is left for any thread's event loop.
TEST(SettingsPreferences, AWriteLeavesTheEventLoopNothingToDo)
{
    struct SettingsEvents : QObject {
        int seen = 0;
        bool eventFilter(QObject *target, QEvent *event) override
        {
            if (qobject_cast<QSettings *>(target) && event->type() == QEvent::UpdateRequest)
                ++seen;
            return false;
        }
    } events;
    QCoreApplication::instance()->installEventFilter(&events);

    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    SettingsPreferences p(file);
    std::thread worker([&p] { p.setString("from_worker", QStringLiteral("w")).waitForFinished(); });
    worker.join();
    p.setString("from_here", QStringLiteral("h"));
    p.remove("from_here");
    p.written().waitForFinished();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::instance()->removeEventFilter(&events);

    EXPECT_EQ(events.seen, 0);
    EXPECT_EQ(SettingsPreferences(file).getString("from_worker"), QStringLiteral("w"));
    EXPECT_FALSE(SettingsPreferences(file).contains("from_here"));
}

// written() lets its waiter go only once every earlier change's future has said how it went: the
// chat store shows a failed write from the failure's own continuation, and a screen that waited
// for written() showed nothing when the writer had taken the change but not yet said so.
TEST(SettingsPreferences, WrittenEndsAfterEveryEarlierChangeIsSaid)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    SettingsPreferences p(file);
    std::mutex gate;
    std::condition_variable turn;
    bool inside = false;
    bool letGo = false;
    // Another program holds the file until the change has its continuation.
    QLockFile otherProgram(file + ".lock");
    ASSERT_TRUE(otherProgram.lock());
    QFuture<void> change = p.setString("key", QStringLiteral("value"));
    // Runs on the writer as the change is said; held there until the test has asked written().
    auto said = change.then(QtFuture::Launch::Sync, [&] {
        std::unique_lock hold(gate);
        inside = true;
        turn.notify_all();
        turn.wait(hold, [&] { return letGo; });
    });
    otherProgram.unlock();
    {
        std::unique_lock hold(gate);
        turn.wait(hold, [&] { return inside; });
    }
    QFuture<void> written = p.written();
    EXPECT_FALSE(written.isFinished());
    {
        std::lock_guard hold(gate);
        letGo = true;
    }
    turn.notify_all();
    written.waitForFinished();
    EXPECT_TRUE(said.isFinished());
}

// The file is written by the store's own thread, never by the one that made the change (the UI
// thread, with a file that carries the whole chat store): while another program holds the file, a
// change returns at once and reads back, and the changes asked for meanwhile reach the disk
// together once it is free.
TEST(SettingsPreferences, AChangeReturnsAtOnceAndThoseThatComeTogetherAreWrittenTogether)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    SettingsPreferences p(file);
    QLockFile otherProgram(file + ".lock");
    ASSERT_TRUE(otherProgram.tryLock(0));

    std::vector<QFuture<void>> writes;
    writes.push_back(p.setInt("n0", 0));
    ASSERT_FALSE(writes.front().isFinished()) << "the change waited for the file";
    for (int i = 1; i < 10; ++i)
        writes.push_back(p.setInt(QStringLiteral("n%1").arg(i), i));
    EXPECT_EQ(p.getInt("n9"), 9);
    EXPECT_FALSE(SettingsPreferences(file).contains("n0"));

    otherProgram.unlock();
    for (QFuture<void> &write : writes)
        EXPECT_EQ(Preferences::failureOf(write), std::nullopt);
    // The first change was under way alone; the nine that came meanwhile went in one write.
    EXPECT_LE(p._writes(), 2u);
    SettingsPreferences restarted(file);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(restarted.getInt(QStringLiteral("n%1").arg(i)), i);
}

TEST(SettingsPreferences, EntriesNotWrittenByTheStoreReadAsMissing)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    {
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue("plain", "hand written");
        raw.setValue("badint", "int:12x");
        raw.setValue("badbool", "bool:yes");
        raw.setValue("badlist", "list:[1,2]");
        raw.setValue("group/inner", "text:x");
    }
    SettingsPreferences p(file);
    for (const char *key : {"plain", "badint", "badbool", "badlist"}) {
        EXPECT_EQ(p.read(key), std::nullopt) << key;
        EXPECT_FALSE(p.contains(key)) << key;
    }
    EXPECT_TRUE(p.keys().isEmpty());
    p.setString("plain", QStringLiteral("mine"));
    EXPECT_EQ(p.getString("plain"), QStringLiteral("mine"));
}

// The user's store sits where QSettings puts QuenMark's ini file; the test moves that place for
// a moment and puts it back.
TEST(SettingsPreferences, UserStoreIsQuenMarksIniFile)
{
    const QString before = QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, "x", "y").fileName())
                               .absolutePath()
                               .section(u'/', 0, -2);
    QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    {
        SettingsPreferences p;
        EXPECT_EQ(p.fileName(), folder.path() + "/QuenMark/QuenMark.ini");
        p.setBool("quenmark_tor_alleen", true).waitForFinished();
        EXPECT_TRUE(QFile::exists(folder.path() + "/QuenMark/QuenMark.ini"));
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, before);
}

// A file QSettings wrote (as every earlier build of the application did) opens as it was, and
// what the store writes QSettings reads back as written: keys and texts that each need another
// escape of the ini form.
TEST(SettingsPreferences, TheIniFormStaysQSettingsOwn)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    const QStringList allTexts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral("a, b, c"),
        QStringLiteral("x=y; z # not a comment"),
        QStringLiteral("\"quoted\" and \\back\\slashed\\"),
        QStringLiteral("line\nbreaks\r\nand\ttabs"),
        QStringLiteral("@starts with an at"),
        QStringLiteral("@@two"),
        QStringLiteral("@Invalid()"),
        QString(QChar(0x01)) + QStringLiteral("abc") + QChar(0x1F) + QStringLiteral("0f") + QChar(0x7F) + QStringLiteral("9"),
        QStringLiteral("\u00e9\u00ff\u0100\u2014\U0001F600 text"),
        QString(QChar(0xD800)) + QStringLiteral("ab") + QChar(0xDFFF),
        QStringLiteral("ends in a backslash\\"),
        QStringLiteral("[section]"),
        QStringLiteral(R"({"zin":"sealed","n":[1,2,3],"s":"a\"b"})"),
    };
    const QStringList keys = {
        QStringLiteral("quenmark_vault"),
        QStringLiteral("quenmark_vault _windows"),
        QStringLiteral("a%2Fb"),
        QStringLiteral("weird key=;#[]\"\\%25"),
        QStringLiteral("k\u00e9y\u2014\U0001F600"),
        QStringLiteral("General"),
    };
    std::map<QString, QVariant> entries;
    for (qsizetype i = 0; i < allTexts.size(); ++i)
        entries[keys[i % keys.size()] + QString::number(i)] = allTexts[i];
    entries[QStringLiteral("group/inner")] = QStringLiteral("in a group");
    entries[QStringLiteral("list")] = QStringList{QStringLiteral("one"), QStringLiteral("two, three"), QString()};
    entries[QStringLiteral("bytes")] = QByteArray("\x00\x01\xff bytes", 9);
    // And texts of random characters, every UTF-16 unit allowed.
    QRandomGenerator random(52);
    for (int i = 0; i < 200; ++i) {
        QString text;
        const int length = int(random.bounded(40));
        for (int j = 0; j < length; ++j) {
            const quint32 pick = random.bounded(4);
            const char16_t u = pick == 0 ? char16_t(random.bounded(0x20))
                             : pick == 1 ? char16_t(0x20 + random.bounded(0x60))
                             : char16_t(random.bounded(0x10000));
            text += QChar(u);
        }
        entries[QStringLiteral("random %1").arg(i)] = text;
    }

    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(iniText(entries));
    out.close();
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.allKeys().size(), qsizetype(entries.size()));
    for (const auto &[key, value] : entries)
        EXPECT_EQ(settings.value(key), value) << key.toStdString();

    // A file QSettings itself wrote reads the same through the store, and stays so when the store
    // writes it again. (The store's own keys carry no "%", "/" or "\\" for QSettings.) QSettings
    // writes a lone surrogate as U+FFFD, and reads its own write back from its memory only, as a
    // new process would not: those texts are the store's to write.
    QStringList texts;
    for (const QString &text : allTexts)
        if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); }))
            texts.append(text);
    QTemporaryDir other;
    const QString theirs = other.path() + "/prefs.ini";
    const QStringList plainKeys = {QStringLiteral("quenmark_vault"), QStringLiteral("quenmark_vault _windows"),
                                   QStringLiteral("k\u00e9y \U0001F600=;#[]\"")};
    {
        QSettings raw(theirs, QSettings::IniFormat);
        for (qsizetype i = 0; i < texts.size(); ++i)
            raw.setValue(plainKeys[i % plainKeys.size()] + QString::number(i), QStringLiteral("text:") + texts[i]);
    }
    {
        SettingsPreferences p(theirs);
        for (qsizetype i = 0; i < texts.size(); ++i)
            EXPECT_EQ(p.getString(plainKeys[i % plainKeys.size()] + QString::number(i)), texts[i]);
        p.setBool("touched", true).waitForFinished();
    }
    QSettings again(theirs, QSettings::IniFormat);
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(again.value(plainKeys[i % plainKeys.size()] + QString::number(i)), QStringLiteral("text:") + texts[i]);
}

// A write that does not reach the disk says why and is undone: the rest of the run does not read
// it back, and a new store on the same file finds the file as it was (not cut off, not gone).
TEST(SettingsPreferences, AWriteThatFailsSaysSoAndLeavesTheFileAsItWas)
{
    for (const char *how : {"read-only folder", "full folder", "a folder where the file should be"}) {
        SCOPED_TRACE(how);
        QTemporaryDir root;
        test::StuckFolder folder(root.path() + "/settings");
        if (!folder.usable())
            GTEST_SKIP() << "no way to make a folder fail here";
        const QString file = folder.path() + "/prefs.ini";
        SettingsPreferences p(file);
        const QString big(600 * 1024, u'v');
        ASSERT_EQ(Preferences::failureOf(p.setString("kept", QStringLiteral("before"))), std::nullopt);
        ASSERT_EQ(Preferences::failureOf(p.setString("vault", QStringLiteral("old vault"))), std::nullopt);
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        const QString what = QString::fromLatin1(how);
        if (what == QLatin1String("read-only folder"))
            folder.readOnly();
        else if (what == QLatin1String("full folder"))
            folder.full();
        QTemporaryDir elsewhere;
        std::optional<SettingsPreferences> inAFolder;
        if (what.startsWith(QLatin1String("a folder"))) {
            ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/prefs.ini"));
            inAFolder.emplace(elsewhere.path() + "/prefs.ini");
        }
        SettingsPreferences &store = inAFolder ? *inAFolder : p;

        const auto failure = Preferences::failureOf(
            store.apply({{QStringLiteral("vault"), Preferences::Value(big)}, {QStringLiteral("kept"), std::nullopt}}));
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->isEmpty());
        if (inAFolder) {
            EXPECT_EQ(store.read("vault"), std::nullopt);
            continue;
        }
        // Undone in memory, both changes of the write.
        EXPECT_EQ(p.getString("vault"), QStringLiteral("old vault"));
        EXPECT_EQ(p.getString("kept"), QStringLiteral("before"));
        // Nothing else asked for stays behind to be written later.
        folder.release();
        ASSERT_EQ(Preferences::failureOf(p.setInt("later", 1)), std::nullopt);
        SettingsPreferences restarted(file);
        EXPECT_EQ(restarted.getString("vault"), QStringLiteral("old vault"));
        EXPECT_EQ(restarted.getString("kept"), QStringLiteral("before"));
        EXPECT_EQ(restarted.getInt("later"), 1);
        EXPECT_FALSE(before.isEmpty());
    }
}

// An entry whose tag is damaged does not read, but it is there: unreadable, not missing.
TEST(SettingsPreferences, ADamagedEntryIsThereButDoesNotRead)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    {
        SettingsPreferences p(file);
        p.setString("quenmark_vault", QStringLiteral("{\"v\":1}")).waitForFinished();
    }
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    QByteArray text = raw.readAll();
    raw.close();
    const qsizetype tag = text.indexOf("text:");
    ASSERT_GE(tag, 0);
    text[tag + 3] = 'u';
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write(text);
    raw.close();

    SettingsPreferences p(file);
    EXPECT_EQ(p.read("quenmark_vault"), std::nullopt);
    EXPECT_FALSE(p.contains("quenmark_vault"));
    EXPECT_EQ(p.stored("quenmark_vault"), QStringLiteral("texu:{\"v\":1}"));
    EXPECT_EQ(p.stored("never written"), std::nullopt);
    MemoryPreferences memory;
    memory.setInt("n", 3);
    EXPECT_EQ(memory.stored("n"), QStringLiteral("int:3"));
}

// Another program (a second window, an earlier build) that wrote the file meanwhile loses nothing.
TEST(SettingsPreferences, AnotherWritersEntriesStay)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    SettingsPreferences first(file);
    SettingsPreferences second(file);
    first.setString("from_first", QStringLiteral("1")).waitForFinished();
    second.setString("from_second", QStringLiteral("2")).waitForFinished();
    {
        QSettings older(file, QSettings::IniFormat);
        older.setValue("from_qsettings", "text:3");
    }
    first.setString("again", QStringLiteral("4")).waitForFinished();
    SettingsPreferences reader(file);
    EXPECT_EQ(reader.getString("from_first"), QStringLiteral("1"));
    EXPECT_EQ(reader.getString("from_second"), QStringLiteral("2"));
    EXPECT_EQ(reader.getString("from_qsettings"), QStringLiteral("3"));
    EXPECT_EQ(reader.getString("again"), QStringLiteral("4"));
}

// The file holds the sealed vault and the chat store: it is the user's alone, and so is a folder
// the store makes for it, whatever the process's umask.
TEST(SettingsPreferences, TheFileAndItsNewFolderAreTheUsersAlone)
{
    QTemporaryDir root;
    const QString file = root.path() + "/new/QuenMark/prefs.ini";
    const mode_t before = ::umask(022);
    {
        SettingsPreferences p(file);
        p.setString("k", QStringLiteral("v")).waitForFinished();
    }
    ::umask(before);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(root.path() + "/new/QuenMark").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(root.path() + "/new/QuenMark").entryList(QDir::Files), QStringList{QStringLiteral("prefs.ini")});
}

// QuenMark.ini a link to a link to the real file: the store followed one link and the one-window
// lock the whole chain, so the store's first write replaced the middle link with a file of its
// own, the lock and the store named two files, and the next start, through the chain now cut,
// locked the middle file beside a window that wrote it. The store writes where the lock is.
TEST(SettingsPreferences, AChainOfLinksIsWrittenWhereItsLockIs)
{
    QTemporaryDir root;
    const QString real = root.path() + QStringLiteral("/real/QuenMark.ini");
    const QString middle = root.path() + QStringLiteral("/middle/QuenMark.ini");
    const QString given = root.path() + QStringLiteral("/given/QuenMark.ini");
    for (const QString &each : {real, middle, given})
        ASSERT_TRUE(QDir().mkpath(QFileInfo(each).absolutePath()));
    writeBytes(real, "[General]\n");
    ASSERT_TRUE(QFile::link(real, middle));
    ASSERT_TRUE(QFile::link(middle, given));
    {
        SettingsPreferences p(given);
        ASSERT_EQ(Preferences::failureOf(p.setString("k", QStringLiteral("v"))), std::nullopt);
    }
    EXPECT_TRUE(QFileInfo(middle).isSymLink());
    EXPECT_TRUE(QFileInfo(given).isSymLink());
    EXPECT_TRUE(bytesOf(real).contains("k=")) << bytesOf(real).constData();
    EXPECT_EQ(OneInstance(given).lockFile(), QFileInfo(real).canonicalFilePath() + QStringLiteral(".running"));
    EXPECT_EQ(SettingsPreferences(given).getString("k"), QStringLiteral("v"));
}

// A settings file its user made read-only became 0600 at the first save: the new file of the write
// was made 0600 and renamed over it. A read-only file is not written over now, and says so; a file
// that is written keeps its owner's bits.
TEST(SettingsPreferences, AReadOnlyFileIsNotWrittenOverAndAWriteKeepsItsMode)
{
    QTemporaryDir root;
    const QString file = root.path() + QStringLiteral("/prefs.ini");
    const QByteArray theirs = "[General]\nquenmark_vault=\"text:{\\\"v\\\":1}\"\n";
    const auto modeOf = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        return info.st_mode & 07777;
    };
    for (const mode_t readOnly : {mode_t(0400), mode_t(0500), mode_t(0)}) {
        SCOPED_TRACE(readOnly);
        writeBytes(file, theirs);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), readOnly), 0);
        SettingsPreferences p(file);
        const auto failure = Preferences::failureOf(p.setBool("unrelated", true));
        ASSERT_TRUE(failure.has_value());
        if (readOnly != 0 || !p.readProblem())
            EXPECT_EQ(*failure, QStringLiteral("the settings file is read-only, so nothing is written over it: ") + file);
        EXPECT_EQ(modeOf(), readOnly);
        EXPECT_EQ(bytesOf(file), theirs);
    }
    for (const mode_t writable : {mode_t(0600), mode_t(0700)}) {
        SCOPED_TRACE(writable);
        writeBytes(file, theirs);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), writable), 0);
        {
            SettingsPreferences p(file);
            ASSERT_EQ(Preferences::failureOf(p.setBool("unrelated", true)), std::nullopt);
        }
        EXPECT_EQ(modeOf(), writable);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        EXPECT_EQ(SettingsPreferences(file).getBool("unrelated"), true);
    }
}

// Every byte the settings folder holds, file by file.
std::vector<QByteArray> folderBytes(const QString &folder)
{
    std::vector<QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        out.push_back(bytesOf(folder + u'/' + name));
    return out;
}

// One changed byte anywhere in a small settings file that holds a vault, then a write of an
// unrelated flag: a quote that runs on over the lines after it, a lost "=", a lost line break, a
// damaged heading, a comment mark... The vault's bytes are still in the folder in every case:
// read and written back, or in a copy of the damaged file kept beside it. QSettings read such a
// file as best it could, and the store wrote that over it: the vault line was gone.
TEST(SettingsPreferences, AFileThatDoesNotReadWholeIsKeptBesideItsNextWrite)
{
    // On a memory file system where there is one: some thousands of writes, each flushed.
    const QString shm = QStringLiteral("/dev/shm");
    QTemporaryDir root(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/prefs-XXXXXX") : QString());
    ASSERT_TRUE(root.isValid());
    const QString vault = QStringLiteral(
        R"({"v":1,"kdf":"scrypt","n":16384,"r":8,"p":1,"salt":"c2FsdHNhbHQ=","nonce":"bm9uY2U=","data":"ZGF0YQ=="})");
    QByteArray original;
    {
        SettingsPreferences p(root.path() + QStringLiteral("/made.ini"));
        p.setString("note", QStringLiteral("a \"quoted\" word, and a comma"));
        p.setStringList("quenmark_account_names", {QStringLiteral("Main")});
        p.setString("quenmark_vault", vault);
        ASSERT_EQ(Preferences::failureOf(p.setBool("zz_flag", true)), std::nullopt);
        original = bytesOf(p.fileName());
    }
    // The vault's value as the file holds it, in its quotes.
    const QByteArray line = iniText({{QStringLiteral("x"), QStringLiteral("text:") + vault}});
    const QByteArray escapedVault = line.mid(line.indexOf("x=") + 2).trimmed();
    const qsizetype valueAt = original.indexOf(escapedVault);
    ASSERT_GT(valueAt, 0);

    int cases = 0;
    int kept = 0;
    for (qsizetype at = 0; at < original.size(); ++at) {
        // Inside the vault's own text a changed byte changes the vault itself; a few places there.
        const bool inVault = at > valueAt && at < valueAt + escapedVault.size() - 1;
        if (inVault && at % 16 != 0)
            continue;
        for (const char byte : {'"', '\\', '\n', ';', '=', '[', ',', 'x'}) {
            if (original[at] == byte)
                continue;
            QByteArray damaged = original;
            damaged[at] = byte;
            SCOPED_TRACE(QStringLiteral("byte %1 made '%2': %3")
                             .arg(at)
                             .arg(QString::fromLatin1(QByteArray(1, byte).toPercentEncoding()),
                                  QString::fromLatin1(damaged.mid(std::max<qsizetype>(0, at - 20), 40)))
                             .toStdString());
            QTemporaryDir folder(root.path() + QStringLiteral("/case-XXXXXX"));
            const QString file = folder.path() + QStringLiteral("/prefs.ini");
            writeBytes(file, damaged);
            std::optional<QString> before;
            {
                SettingsPreferences p(file);
                before = p.stored("quenmark_vault");
                ASSERT_EQ(Preferences::failureOf(p.setBool("another_flag", true)), std::nullopt);
                EXPECT_EQ(p.getBool("another_flag"), true);
            }
            ++cases;
            const std::vector<QByteArray> now = folderBytes(folder.path());
            const bool copied = std::find(now.begin(), now.end(), damaged) != now.end();
            kept += copied;
            if (copied)
                continue;
            // Read whole: written back with the vault as it read.
            const QByteArray written = bytesOf(file);
            if (inVault)
                EXPECT_TRUE(before && SettingsPreferences(file).stored("quenmark_vault") == before);
            else
                EXPECT_TRUE(written.contains(escapedVault)) << written.toStdString();
        }
    }
    // Both ways were taken: many damages show, many others leave a file that still reads whole.
    EXPECT_GT(cases, 1000);
    EXPECT_GT(kept, 100);
    EXPECT_LT(kept, cases - 100);
}

// What the store says of a file that did not read whole, and what it kept: the heading of the
// vault's line lost its "=", so the vault is not found; one copy only, whatever is written next.
TEST(SettingsPreferences, ADamagedFileSaysWhyAndIsKeptOnce)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    writeBytes(file, "[General]\nflag=\"bool:true\"\nquenmark_vault \"text:{}\"\nzz=\"text:last\"\n");
    SettingsPreferences p(file);
    ASSERT_TRUE(p.readProblem().has_value());
    EXPECT_EQ(p.readProblem()->why, QStringLiteral("line 3 does not read"));
    EXPECT_TRUE(p.readProblem()->opened);
    EXPECT_EQ(p.readProblem()->unread, QStringList{QStringLiteral("quenmark_vault \"text:{}\"")});
    EXPECT_EQ(p.getString("zz"), QStringLiteral("last"));
    // Kept as soon as it is read, and named, so that the screens can say where it is.
    const QStringList copies = QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(p.readProblem()->copy, folder.path() + u'/' + copies.front());
    ASSERT_EQ(Preferences::failureOf(p.setInt("one", 1)), std::nullopt);
    // Written whole, the file reads: the store no longer says it does not.
    EXPECT_FALSE(p.readProblem().has_value());
    ASSERT_EQ(Preferences::failureOf(p.setInt("two", 2)), std::nullopt);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files), copies);
    EXPECT_EQ(bytesOf(folder.path() + u'/' + copies.front()),
              "[General]\nflag=\"bool:true\"\nquenmark_vault \"text:{}\"\nzz=\"text:last\"\n");
    EXPECT_FALSE(SettingsPreferences(file).readProblem().has_value());
    // The same damage again (the file put back by hand): the copy is there already.
    writeBytes(file, bytesOf(folder.path() + u'/' + copies.front()));
    ASSERT_EQ(Preferences::failureOf(SettingsPreferences(file).setInt("three", 3)), std::nullopt);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files), copies);
}

// Values (and keys) that a peer can put into the store, a seller's listing title with DEL among
// them: the store's own write read back as damaged, and every start said so and kept another copy
// of the whole file. Five starts, each writing more of them: the file reads whole at every one,
// with no copy beside it, and every value as it was written.
TEST(SettingsPreferences, WhatTheStoreWritesReadsWholeAtEveryStart)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    const QStringList awkward = {
        QStringLiteral("table \x7f"), QStringLiteral("a\x7f" "9 b"), QString(QChar(0)) + QStringLiteral("0"),
        QString(QChar(0xD800)) + QStringLiteral("f"), QString(QChar(0xFEFF)) + QStringLiteral("bom"),
        QStringLiteral("\x01\x1f\t\n\r\""),
    };
    std::map<QString, QString> written;
    for (int start = 0; start < 5; ++start) {
        SCOPED_TRACE(start);
        SettingsPreferences p(file);
        EXPECT_EQ(p.readProblem().has_value(), false) << p.readProblem()->why.toStdString();
        for (const auto &[key, value] : written)
            EXPECT_EQ(p.getString(key), value);
        for (qsizetype i = 0; i < awkward.size(); ++i) {
            const QString key = awkward[i] + QString::number(start);
            written[key] = awkward[(i + start) % awkward.size()];
            p.setString(key, written[key]);
        }
        ASSERT_EQ(Preferences::failureOf(p.written()), std::nullopt);
    }
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files), QStringList());
}

// Every UTF-16 unit (each surrogate alone too) and code points beyond them, at the start, inside
// and at the end of a key, a text and each item of a list, through a new store on the file: each
// reads back as written, keys() lists exactly the keys written, and read() finds each. A list's
// item that started with a byte order mark lost it (Qt's JSON reader drops one where a string
// starts). And a key as a hand-edited line names it ("a%2576b=": "%76" is no escape of the
// store's): keys() listed a key that read() of the same name did not find.
TEST(SettingsPreferences, KeysTextsAndListsReadBackWholeAndKeysAgreeWithRead)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    std::map<QString, QString> texts;
    std::map<QString, QStringList> lists;
    const auto unitAt = [](char32_t u) { return QString(QChar(char16_t(u))); };
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const QString c = unitAt(u);
        texts.emplace(c + QStringLiteral("t") + c + QString::number(u) + c, c + u'f' + c + u'0' + c);
        lists.emplace(QStringLiteral("list %1 ").arg(u) + c,
                      QStringList{c, c + QStringLiteral("after"), QStringLiteral("before") + c, QString(), c + c});
    }
    for (char32_t from = 0x10000; from <= 0x10FFFF; from += 4099) {
        const QString cp = QString::fromUcs4(&from, 1);
        texts.emplace(cp + QStringLiteral("-cp%1").arg(from), cp + u'a' + cp);
        lists.emplace(QStringLiteral("list-cp%1").arg(from), QStringList{cp, cp + cp + u'x'});
    }
    {
        SettingsPreferences p(file);
        for (const auto &[key, value] : texts)
            p.setString(key, value);
        for (const auto &[key, value] : lists)
            p.setStringList(key, value);
        ASSERT_EQ(Preferences::failureOf(p.written()), std::nullopt);
    }
    SettingsPreferences p(file);
    EXPECT_FALSE(p.readProblem().has_value());
    QStringList written;
    int wrong = 0;
    for (const auto &[key, value] : texts) {
        written.append(key);
        if (p.getString(key) != value && ++wrong < 10)
            ADD_FAILURE() << "text of key " << key.toStdString() << " came back otherwise";
    }
    for (const auto &[key, value] : lists) {
        written.append(key);
        if (p.getStringList(key) != value && ++wrong < 10)
            ADD_FAILURE() << "list of key " << key.toStdString() << " came back otherwise";
    }
    EXPECT_EQ(wrong, 0);
    written.sort();
    EXPECT_EQ(p.keys(), written);
    for (const QString &key : p.keys())
        EXPECT_TRUE(p.read(key).has_value()) << key.toStdString();

    // Lines as a hand or an earlier build wrote them: a key whose "%" is no escape of the store's.
    const QString edited = folder.path() + QStringLiteral("/edited.ini");
    writeBytes(edited, "[General]\nquenmark%2576vault=\"text:a\"\nplain%2525=\"text:b\"\n%2525=\"text:c\"\n"
                       "a%5Cb=\"text:d\"\n");
    SettingsPreferences hand(edited);
    for (const QString &key : hand.keys())
        EXPECT_TRUE(hand.read(key).has_value()) << key.toStdString() << " is listed but does not read";
    EXPECT_EQ(hand.keys(), (QStringList{QStringLiteral("%"), QStringLiteral("plain%")}));
    EXPECT_EQ(hand.getString(QStringLiteral("plain%")), QStringLiteral("b"));
}

// A damaged file's lines that the store did not read stay out of it: the next write keeps them only
// in the copy, and never makes them a live setting (a key after a backslash or a slash went back
// as a top-level key, which the next start used; the lines of a heading [general] in another case
// became top-level keys). An empty key written back made the store's own file damaged. A file as
// earlier builds wrote it reads whole: one that opens with a byte order mark, and one whose \x
// escapes end with an empty pair of quotes (a value with DEL in it).
TEST(SettingsPreferences, ALineTheStoreDidNotReadIsNeverMadeLive)
{
    const struct {
        const char *what;
        QByteArray text;
        bool whole;
        std::optional<QString> host;   // "vps_host" once a write has gone over the file
        bool inItsGroup = false;       // the line read, under its own heading, where it stays
    } cases[] = {
        {"a byte order mark first", "\xEF\xBB\xBF[General]\nvps_host=\"text:1.2.3.4\"\n", true, QStringLiteral("1.2.3.4")},
        {"an earlier store's escape of DEL", "[General]\nvps_host=\"text:1.2\\x7f\"\"3\"\n", true,
         QStringLiteral("1.2\x7f" "3")},
        {"a key after a backslash", "[General]\n\\vps_host=\"text:10.6.6.6:8443\"\nflag=\"bool:true\"\n", false, std::nullopt},
        {"a key after a slash", "[General]\n/vps_host=\"text:10.6.6.6:8443\"\n", false, std::nullopt},
        {"a key after %2F", "[General]\n%2Fvps_host=\"text:10.6.6.6:8443\"\n", false, std::nullopt},
        {"the key both ways", "[General]\nvps_host=\"text:1.1.1.1\"\n\\vps_host=\"text:10.6.6.6:8443\"\n", false,
         QStringLiteral("1.1.1.1")},
        {"[general] in another case", "[general]\nflag=\"bool:true\"\n;\n[x]\nvps_host=\"text:10.6.6.6:8443\"\n", false,
         std::nullopt, true},
        {"a key that is a slash", "[General]\n/=\"text:10.6.6.6:8443\"\nflag=\"bool:true\"\n", false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString file = folder.path() + QStringLiteral("/prefs.ini");
        writeBytes(file, c.text);
        {
            SettingsPreferences p(file);
            EXPECT_EQ(p.readProblem().has_value(), !c.whole);
            ASSERT_EQ(Preferences::failureOf(p.setBool("written", true)), std::nullopt);
        }
        SettingsPreferences again(file);
        EXPECT_FALSE(again.readProblem().has_value()) << again.readProblem()->why.toStdString();
        EXPECT_EQ(again.getString("vps_host"), c.host);
        EXPECT_EQ(again.getBool("written"), true);
        const QByteArray now = bytesOf(file);
        if (c.inItsGroup)
            EXPECT_TRUE(now.contains("[x]\nvps_host=\"text:10.6.6.6:8443\"")) << now.toStdString();
        else
            EXPECT_FALSE(now.contains("10.6.6.6")) << now.toStdString();
        EXPECT_LE(now.count("vps_host"), 1) << now.toStdString();
        // What did not read is in the copy.
        const QStringList copies = QDir(folder.path()).entryList({QStringLiteral("prefs.ini.damaged-*")}, QDir::Files);
        EXPECT_EQ(copies.size(), c.whole ? 0 : 1);
        if (!c.whole && !copies.isEmpty())
            EXPECT_EQ(bytesOf(folder.filePath(copies.front())), c.text);
    }
}

// A settings file the process may not open (another owner's, mode 0600) read as empty, and the
// next write of any key replaced it: it is never written over, and each write says why.
TEST(SettingsPreferences, AFileThatCannotBeOpenedIsNeverWrittenOver)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    const QByteArray theirs = "[General]\nquenmark_vault=\"text:{\\\"v\\\":1}\"\n";
    writeBytes(file, theirs);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    std::optional<SettingsPreferences> p;
    {
        test::HeldToModes modes;
        if (!modes.holds())
            GTEST_SKIP() << "the file's mode cannot be made to hold here";
        // The store's writer starts from this thread, held to the modes as well.
        p.emplace(file);
        ASSERT_TRUE(p->readProblem().has_value());
        EXPECT_FALSE(p->readProblem()->opened);
        EXPECT_EQ(p->readProblem()->why, QStringLiteral("Permission denied"));
        const auto failure = Preferences::failureOf(p->setBool("unrelated", true));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, QStringLiteral("the settings file cannot be read, so nothing is written over it: "
                                           "Permission denied"));
        EXPECT_EQ(p->getBool("unrelated"), std::nullopt);
    }
    EXPECT_EQ(bytesOf(file), theirs);
    // Readable again: the next write takes what the file holds along.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    ASSERT_EQ(Preferences::failureOf(p->setBool("unrelated", true)), std::nullopt);
    p.reset();
    SettingsPreferences again(file);
    EXPECT_EQ(again.getString("quenmark_vault"), QStringLiteral("{\"v\":1}"));
    EXPECT_EQ(again.getBool("unrelated"), true);
}

// The number of a process that has ended.
qint64 anEndedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    EXPECT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    EXPECT_TRUE(ended.waitForFinished());
    return pid;
}

// A kill while the file is written leaves the new file beside it ("<name>.writing-<process>-XXXXXX"):
// a full copy of the settings, the sealed vault among them. The next start removes it once its
// process has ended, unless a write of a program still running holds the lock; the new file of a
// process still running and a kept copy of a damaged file stay.
TEST(SettingsPreferences, AWriteCutShortLeavesNothingBehindAtTheNextStart)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    {
        SettingsPreferences p(file);
        ASSERT_EQ(Preferences::failureOf(p.setString("k", QStringLiteral("v"))), std::nullopt);
    }
    const QString leftover = file + QStringLiteral(".writing-%1-aB3xZ9").arg(anEndedProcess());
    const QString running = file + QStringLiteral(".writing-%1-cD4yW8").arg(qint64(::getppid()));
    writeBytes(leftover, bytesOf(file));
    writeBytes(running, bytesOf(file));
    writeBytes(file + QStringLiteral(".damaged-20240101-120000"), "kept");
    {
        QLockFile otherWrite(file + QStringLiteral(".lock"));
        ASSERT_TRUE(otherWrite.tryLock(0));
        SettingsPreferences p(file);
        EXPECT_TRUE(QFile::exists(leftover)) << "a write under way keeps its file";
    }
    SettingsPreferences p(file);
    EXPECT_EQ(p.getString("k"), QStringLiteral("v"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList({QStringLiteral("prefs.ini"), QStringLiteral("prefs.ini.damaged-20240101-120000"),
                           QFileInfo(running).fileName()}));
}

// The user's own files beside the settings (copies of them, the vault among it) survive a start
// and a write: the store removed every "<name>." followed by six letters or digits.
TEST(SettingsPreferences, TheUsersFilesBesideTheSettingsSurviveAStart)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/QuenMark.ini");
    {
        SettingsPreferences p(file);
        ASSERT_EQ(Preferences::failureOf(p.setString("quenmark_vault", QStringLiteral("{\"v\":1}"))), std::nullopt);
    }
    const qint64 ended = anEndedProcess();
    const QStringList theirs = {
        QStringLiteral("QuenMark.ini.backup"),
        QStringLiteral("QuenMark.ini.copy01"),
        QStringLiteral("QuenMark.ini.aB3xZ9"),
        QStringLiteral("QuenMark.ini.old"),
        QStringLiteral("QuenMark.ini.writing-mine-aB3xZ9"),
        QStringLiteral("QuenMark.ini.writing-%1-aB3xZ").arg(ended),
        QStringLiteral("QuenMark.ini.writing-%1-aB3xZ9.bak").arg(ended),
        QStringLiteral("QuenMark.ini.writing-%1").arg(ended),
    };
    const QByteArray copy = bytesOf(file);
    for (const QString &name : theirs)
        writeBytes(folder.filePath(name), copy);
    {
        SettingsPreferences p(file);
        ASSERT_EQ(Preferences::failureOf(p.setBool("started", true)), std::nullopt);
    }
    SettingsPreferences again(file);
    for (const QString &name : theirs)
        EXPECT_EQ(bytesOf(folder.filePath(name)), copy) << name.toStdString();
}

// The rename of the new file reaches the disk only with its folder: a folder whose flush fails
// fails the write, which is undone, and the file holds what it held.
TEST(SettingsPreferences, AFolderThatDoesNotReachTheDiskFailsTheWrite)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/prefs.ini");
    SettingsPreferences p(file);
    ASSERT_EQ(Preferences::failureOf(p.setString("k", QStringLiteral("before"))), std::nullopt);
    SettingsPreferences::_failFolderSync(EIO);
    const auto failure = Preferences::failureOf(p.setString("k", QStringLiteral("after")));
    SettingsPreferences::_failFolderSync(0);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, QStringLiteral("Input/output error"));
    EXPECT_EQ(p.getString("k"), QStringLiteral("before"));
    EXPECT_EQ(SettingsPreferences(file).getString("k"), QStringLiteral("before"));
    ASSERT_EQ(Preferences::failureOf(p.setString("k", QStringLiteral("later"))), std::nullopt);
    EXPECT_EQ(SettingsPreferences(file).getString("k"), QStringLiteral("later"));
}

// The test programs keep every user folder inside a temporary one (tests/support/sandbox.h).
TEST(SettingsPreferences, TestsNeverReachTheUsersRealSettings)
{
    const QString sandbox = qEnvironmentVariable("QM_TEST_SANDBOX");
    ASSERT_FALSE(sandbox.isEmpty());
    EXPECT_TRUE(SettingsPreferences().fileName().startsWith(sandbox + u'/'));
}

} // namespace
} // namespace qm
