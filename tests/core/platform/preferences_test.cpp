#include "platform/preferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

namespace qm {
namespace {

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

TEST(SettingsPreferences, EachChangeReachesTheFileAtOnce)
{
    QTemporaryDir folder;
    const QString file = folder.path() + "/prefs.ini";
    SettingsPreferences p(file);
    p.setString("k", QStringLiteral("v"));
    // A second reader sees it while the first store is still open.
    EXPECT_EQ(SettingsPreferences(file).getString("k"), QStringLiteral("v"));
    p.remove("k");
    EXPECT_FALSE(SettingsPreferences(file).contains("k"));
}

// Stores write from worker threads (the chat store's writer). QSettings answers a change with a
// deferred write posted to the thread it lives in, which would write the whole file again on the
// UI thread (and beside the worker's own write, unguarded): each change is written at once, so
// nothing is left for any thread's event loop.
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
    std::thread worker([&p] { p.setString("from_worker", QStringLiteral("w")); });
    worker.join();
    p.setString("from_here", QStringLiteral("h"));
    p.remove("from_here");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::instance()->removeEventFilter(&events);

    EXPECT_EQ(events.seen, 0);
    EXPECT_EQ(SettingsPreferences(file).getString("from_worker"), QStringLiteral("w"));
    EXPECT_FALSE(SettingsPreferences(file).contains("from_here"));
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
        p.setBool("quenmark_tor_alleen", true);
        EXPECT_TRUE(QFile::exists(folder.path() + "/QuenMark/QuenMark.ini"));
    }
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, before);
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
