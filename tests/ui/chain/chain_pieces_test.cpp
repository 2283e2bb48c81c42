// The chain monitor's view pieces, its frame and the soon panels, loaded in a window; the frame's
// decisions and the formatters' QML face as plain calls.

#include "../widgets/qml_scene.h"

#include "chain_format_qml.h"
#include "chain_frame_logic.h"
#include "platform/clock.h"
#include "wait.h"

#include <QDateTime>
#include <QTimeZone>

namespace qm {
namespace {

using test::QmlScene;

// Shared by the plain calls and the frame tests, so both check the same wording. It ends in a
// space because the time and a full stop are appended to it, as in "at 09:05:03."
const QString kLostContact = QStringLiteral("Lost contact. This is the last successful poll, at ");

TEST(ChainFrameLogic, LoadingThenOfflineThenContent)
{
    // The four rows cover both inputs completely. Loading wins even when a document is already
    // held; the document decides only once loading is over, between the content and the offline
    // view.
    const struct {
        bool loading, hasDocument;
        ChainFrameMode mode;
    } table[] = {
        {true, false, ChainFrameMode::Loading},
        {true, true, ChainFrameMode::Loading},
        {false, false, ChainFrameMode::Offline},
        {false, true, ChainFrameMode::Content},
    };
    for (const auto &row : table)
        EXPECT_EQ(chainFrameMode(row.loading, row.hasDocument), row.mode) << row.loading << row.hasDocument;
}

TEST(ChainFrameLogic, StaleLineOnlyAfterAGoodPollThatIsNoLongerOk)
{
    // The date is arbitrary: the line shows only the time of day, so no expected text contains it.
    const QDate day(2026, 3, 14);
    const struct {
        bool ok;
        QDateTime lastOk;
        // A null string means that no line is to be shown, which the frame treats as a hidden
        // notice.
        QString expected;
    } table[] = {
        {true, QDateTime(day, QTime(9, 5, 3)), QString()},
        {false, QDateTime(), QString()}, // never a good poll
        {false, QDateTime(day, QTime(9, 5, 3)), kLostContact + QStringLiteral("09:05:03.")},
        {false, QDateTime(day, QTime(23, 59, 59, 999)), kLostContact + QStringLiteral("23:59:59.")},
        {false, QDateTime(day, QTime(0, 0, 0)), kLostContact + QStringLiteral("00:00:00.")},
    };
    // The time goes into the failure message to tell the rows apart; the row without a good poll
    // prints as an empty text, since its date is invalid.
    for (const auto &row : table)
        EXPECT_EQ(chainStaleLine(row.ok, row.lastOk), row.expected) << row.lastOk.toString().toStdString();

    // A moment given in UTC is shown in local time.
    const QDateTime local(day, QTime(14, 7, 9));
    // toUTC keeps the instant and changes only how it is expressed. In a zone one hour ahead of
    // UTC, the argument reads 13:07:09 and must still come out as 14:07:09.
    EXPECT_EQ(chainStaleLine(false, local.toUTC()), kLostContact + QStringLiteral("14:07:09."));
}

TEST(ChainFormatSingleton, QmlValuesBecomeJson)
{
    // The singleton's class is an ordinary object, so its conversions can be called here without
    // an engine or a window.
    ChainFormat format;
    // A string is read as hexadecimal: 0x1f is 1 * 16 + 15 = 31.
    EXPECT_EQ(format.chainHex(QStringLiteral("0x1f")), 31);
    // A JavaScript number can reach C++ as a double or as an int, so both forms have to give the
    // same result.
    EXPECT_EQ(format.chainHex(12.0), 12);
    EXPECT_EQ(format.chainHex(12), 12);
    // QML's undefined arrives as an invalid QVariant and its null as one holding nullptr. Both
    // count as 0, so a binding on a field that is absent still gets a number.
    EXPECT_EQ(format.chainHex(QVariant()), 0);
    EXPECT_EQ(format.chainHex(QVariant::fromValue(nullptr)), 0);
    // A boolean is not taken for a number: true gives 0, although a plain QVariant conversion
    // would make it 1.
    EXPECT_EQ(format.chainHex(true), 0);
    // The hex value is 10^18, the number of smallest units in one whole coin, so the result is
    // exactly 1.0.
    EXPECT_DOUBLE_EQ(format.chainQmk(QStringLiteral("0xde0b6b3a7640000")), 1.0);
    // The same amount passed as a number gives 0.0. Unlike chainHex, this conversion wants the hex
    // string, so a caller must not turn the amount into a number first.
    EXPECT_DOUBLE_EQ(format.chainQmk(1e18), 0.0);
    // The braces build an array here, because the first element is not a pair that starts with a
    // string. In the next check the single element is such a pair, so nlohmann::json builds an
    // object instead.
    EXPECT_EQ(ChainFormat::toJson(QVariantList{1, QStringLiteral("a")}), (nlohmann::json{1, "a"}));
    EXPECT_EQ(ChainFormat::toJson(QVariantMap{{QStringLiteral("k"), 2.5}}), (nlohmann::json{{"k", 2.5}}));
    // The arguments keep the order of chainFrameMode, loading first and then hasDocument. The
    // result is the enum that ChainFormat itself exposes to QML.
    EXPECT_EQ(format.frameMode(false, true), ChainFormat::Content);
    // A last poll that is not a date counts as no good poll, so the text stays empty even though
    // the feed is not ok.
    EXPECT_EQ(format.staleLine(false, QString()), QString());
}

// Base of the tests that need a window. GoogleTest builds a new fixture for each test, so no
// loaded items or changed properties carry over from one test to the next.
class ChainPieces : public ::testing::Test {
protected:
    QmlScene scene;
};

TEST_F(ChainPieces, FormattersThroughTheSingleton)
{
    FixedClock clock(QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));
    // The override has to stand before the load, because the bindings are evaluated while the
    // scene loads and chainAge reads the time then. It is declared after the clock, so it is
    // destroyed first and the clock outlives its use.
    Clock::Override use(clock);
    ASSERT_TRUE(scene.load(R"(
        Column {
            Text { objectName: "short"; text: ChainFormat.chainShort("0x1234567890abcdef1234567890abcdef", 8, 4) }
            Text { objectName: "shortDefault"; text: ChainFormat.chainShort("abcdefghijklmnopqrs") }
            Text { objectName: "age"; text: ChainFormat.chainAge(1700000000 - 3600) }
            Text { objectName: "hex"; text: ChainFormat.chainHex("0x1f") }
            Text { objectName: "count"; text: ChainFormat.chainCount(999999) }
            Text { objectName: "qmk"; text: ChainFormat.chainQmk("0x14d1120d7b160000").toFixed(4) }
        }
    )", {300, 200}));
    // The arguments 8 and 4 are the characters kept at the front and at the back. The 0x prefix
    // counts among the first eight, so six digits follow it.
    EXPECT_EQ(scene.text(QStringLiteral("short")), QStringLiteral("0x123456\u2026cdef"));
    // Without arguments ten characters stay in front and six at the back. The 19 letters therefore
    // lose only k, l and m, which the ellipsis replaces.
    EXPECT_EQ(scene.text(QStringLiteral("shortDefault")), QStringLiteral("abcdefghij\u2026nopqrs"));
    // The moment lies 3600 seconds before the fixed clock, exactly one hour, so this also checks
    // that the hour begins at the boundary itself.
    EXPECT_EQ(scene.text(QStringLiteral("age")), QStringLiteral("1h ago"));
    EXPECT_EQ(scene.text(QStringLiteral("hex")), QStringLiteral("31"));
    // 999999 / 1000 is 999.999, which rounds to 1000.0 at one decimal. The unit follows the number
    // before rounding, so it stays at k.
    EXPECT_EQ(scene.text(QStringLiteral("count")), QStringLiteral("1000.0k"));
    // The hex value is 1.5 * 10^18. The call returns a JavaScript number, which is why the QML can
    // apply toFixed to it.
    EXPECT_EQ(scene.text(QStringLiteral("qmk")), QStringLiteral("1.5000"));
}

TEST_F(ChainPieces, HeroesBadgesFiguresLabelsAndRows)
{
    // The background is held still at a fixed phase so that the screenshot at the end is
    // repeatable. The pieces name their inner items after their own objectName plus a suffix, so
    // "hero" yields heroTitle and heroIcon; the checks below find the parts that way.
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            anchors.fill: parent
            animated: false
            phase: 0.3
            Column {
                x: 16; y: 20
                width: parent.width - 32
                spacing: 10
                ChainHero {
                    objectName: "hero"
                    width: parent.width
                    title: "CONSENSUS"
                    subtitle: "chain id 79791 \u00b7 direct"
                    trailing: ChainBadge { objectName: "live"; text: "LIVE"; color: OrvaneTheme.chain.good }
                    figures: [
                        ChainKpi { objectName: "kpiValidators"; caption: "VALIDATORS"; value: "3/3"; color: OrvaneTheme.chain.good },
                        ChainKpi { objectName: "kpiBlock"; caption: "BLOCK"; value: "48213" },
                        ChainKpi { objectName: "kpiAgree"; caption: "AGREE"; value: "YES"; color: OrvaneTheme.chain.good }
                    ]
                }
                ChainHero {
                    objectName: "bare"
                    width: parent.width
                    color: OrvaneTheme.chain.figures
                    icon: "shield"
                    title: "LIMITS OF ORVANE"
                }
                ChainHero {
                    objectName: "warn"
                    width: parent.width
                    color: OrvaneTheme.chain.attention
                    icon: "warning"
                    title: "NETWORK"
                    subtitle: "1 finding"
                    trailing: ChainBadge { text: "ATTENTION"; color: OrvaneTheme.chain.bad }
                }
                ChainLabel { objectName: "label"; text: "CHECKS" }
                ChainRow { objectName: "rowAge"; width: parent.width; label: "LAST BLOCK"; value: "4s ago" }
                ChainRow { objectName: "rowRoot"; width: parent.width; label: "STATE ROOT"; value: "0x5f2a9c01e4\u2026a0b1c2"; color: OrvaneTheme.chain.figures }
                ChainRow { objectName: "rowBold"; width: parent.width; label: "ROUTE"; value: "<i>direct</i>"; mono: false }
                ChainLabel { text: "ICONS"; color: OrvaneTheme.chain.figures }
                Row {
                    spacing: 14
                    Repeater {
                        model: ["hexagon", "check", "apps", "verified", "warning", "rows", "wallet", "person", "document", "shield", "block"]
                        HudIcon { width: 18; height: 18; name: modelData; color: OrvaneTheme.chain.accent }
                    }
                }
            }
        }
    )"));
    EXPECT_EQ(scene.text(QStringLiteral("heroTitle")), QStringLiteral("CONSENSUS"));
    // The same escape is decoded in two places: in the raw string above C++ leaves it alone and
    // the QML parser reads it, while here the C++ compiler does. Both give a middle dot.
    EXPECT_EQ(scene.text(QStringLiteral("heroSubtitle")), QStringLiteral("chain id 79791 \u00b7 direct"));
    EXPECT_EQ(scene.text(QStringLiteral("liveText")), QStringLiteral("LIVE"));
    // This hero sets no icon, so the name found here is the default.
    EXPECT_EQ(scene.find(QStringLiteral("heroIcon"))->property("name").toString(), QStringLiteral("hexagon"));
    EXPECT_EQ(scene.text(QStringLiteral("kpiValidatorsValue")), QStringLiteral("3/3"));
    EXPECT_EQ(scene.text(QStringLiteral("kpiValidatorsCaption")), QStringLiteral("VALIDATORS"));
    EXPECT_EQ(scene.text(QStringLiteral("kpiAgreeValue")), QStringLiteral("YES"));

    // The figures share the row's width equally.
    QQuickItem *figures = scene.find(QStringLiteral("heroFigures"));
    ASSERT_NE(figures, nullptr);
    const char *kpis[] = {"kpiValidators", "kpiBlock", "kpiAgree"};
    for (int i = 0; i < 3; ++i) {
        QQuickItem *kpi = scene.find(QString::fromLatin1(kpis[i]));
        ASSERT_NE(kpi, nullptr);
        // The figures stand edge to edge, without spacing: in a row 300 wide they would each take
        // 100 and start at 0, 100 and 200.
        EXPECT_DOUBLE_EQ(kpi->width(), figures->width() / 3) << kpis[i];
        EXPECT_DOUBLE_EQ(kpi->x(), i * figures->width() / 3) << kpis[i];
    }

    // Without subtitle and figures only the first row shows.
    EXPECT_EQ(scene.text(QStringLiteral("bareTitle")), QStringLiteral("LIMITS OF ORVANE"));
    EXPECT_FALSE(scene.shows(QStringLiteral("bareSubtitle")));
    EXPECT_FALSE(scene.shows(QStringLiteral("bareFigures")));
    // A loose upper bound rather than the exact height. It proves that the absent parts also give
    // up their space, which the visibility checks alone would not show.
    EXPECT_LT(scene.find(QStringLiteral("bare"))->height(), 50);

    EXPECT_EQ(scene.text(QStringLiteral("labelText")), QStringLiteral("CHECKS"));
    EXPECT_EQ(scene.text(QStringLiteral("rowAgeLabel")), QStringLiteral("LAST BLOCK"));
    EXPECT_EQ(scene.text(QStringLiteral("rowAgeValue")), QStringLiteral("4s ago"));
    QQuickItem *value = scene.find(QStringLiteral("rowAgeValue"));
    EXPECT_EQ(value->x(), 116);
    // This row leaves mono unset and gets the monospaced font; rowBold below turns it off and gets
    // the bold heading font.
    EXPECT_EQ(value->property("font").value<QFont>().family(), QStringLiteral("Roboto Mono"));
    // The tolerance of 0.01 is wider than one step of an 8-bit channel, 1/255 or about 0.004, so
    // rounding of the colour does not matter.
    EXPECT_NEAR(value->property("color").value<QColor>().alphaF(), 0.7, 0.01);
    // The number is in the order alpha, red, green, blue, so the leading FF also demands that a
    // row's own colour is drawn fully opaque, unlike the default above.
    EXPECT_EQ(scene.find(QStringLiteral("rowRootValue"))->property("color").value<QColor>().rgba(), 0xFF22E0FFu);
    QQuickItem *bold = scene.find(QStringLiteral("rowBoldValue"));
    EXPECT_EQ(bold->property("font").value<QFont>().family(), QStringLiteral("Orbitron"));
    EXPECT_TRUE(bold->property("font").value<QFont>().bold());
    EXPECT_EQ(scene.text(QStringLiteral("rowBoldValue")), QStringLiteral("<i>direct</i>"));
    scene.screenshot(QStringLiteral("chain_pieces"));
}

// Figures given as a model's data: a new list replaces the old figures, which share the row's
// width, and they go with the view that holds them, all without a warning.
TEST_F(ChainPieces, HeroFiguresFromAModelAreReplacedWhole)
{
    QList<QQmlError> warnings;
    // Connected before the load, so that warnings raised while the scene is being built are
    // collected too.
    QObject::connect(&scene.engine(), &QQmlEngine::warnings, &scene.engine(),
                     [&](const QList<QQmlError> &list) { warnings += list; });
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            anchors.fill: parent
            animated: false
            Item {
                objectName: "holder"
                anchors.fill: parent
                ChainHero {
                    objectName: "hero"
                    x: 16; y: 20
                    width: parent.width - 32
                    title: "MARKET"
                    kpis: [{ caption: "FOR SALE", value: "0", color: "white" }, { caption: "TO ANSWER", value: "0", color: "white" }]
                }
            }
        }
    )"));
    QQuickItem *hero = scene.find(QStringLiteral("hero"));
    ASSERT_NE(hero, nullptr);
    // The scene starts with two figures, so the list grows to three, shrinks to one and grows
    // again. Each step changes the number of figures, and with it the width of each share.
    for (const int count : {3, 1, 2}) {
        QVariantList kpis;
        for (int i = 0; i < count; ++i)
            kpis.append(QVariantMap{{QStringLiteral("caption"), QStringLiteral("FIGURE %1").arg(i)},
                                    {QStringLiteral("value"), QString::number(count * 10 + i)},
                                    {QStringLiteral("color"), QColor(Qt::white)}});
        hero->setProperty("kpis", kpis);
        // The figures are rebuilt and laid out after the property changes, so the scene has to
        // settle before they are looked up. Pointers from the round before are not reused, as
        // their items may be gone.
        scene.settle();
        QQuickItem *row = scene.find(QStringLiteral("heroKpis"));
        ASSERT_NE(row, nullptr);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("heroKpi%1").arg(i);
            // The search starts at the row, so a figure of the same name outside it would not
            // count.
            QQuickItem *kpi = QmlScene::within(row, name);
            ASSERT_NE(kpi, nullptr) << name.toStdString();
            EXPECT_DOUBLE_EQ(kpi->width(), row->width() / count) << count << ' ' << name.toStdString();
            EXPECT_DOUBLE_EQ(kpi->x(), i * row->width() / count) << count << ' ' << name.toStdString();
            EXPECT_EQ(scene.text(name + QStringLiteral("Value")), QString::number(count * 10 + i));
        }
        // The index equal to count is the first one past the end. After the step from three to
        // one, heroKpi1 must have disappeared, which shows that old figures are removed and not
        // just covered.
        EXPECT_FALSE(QmlScene::within(row, QStringLiteral("heroKpi%1").arg(count))) << count;
    }
    scene.screenshot(QStringLiteral("chain_hero_kpis"));
    // The view that holds it goes (a section left in the shell): the figures go with it.
    QPointer<QQuickItem> holder = scene.find(QStringLiteral("holder"));
    ASSERT_TRUE(holder);
    // The deletion happens later, in the event loop. The QPointer turns null when the item is
    // destroyed, and the wait below uses that as its signal.
    holder->deleteLater();
    WAIT_FOR(!holder, 5000);
    // The warnings are read only after the holder is gone, because a binding that loses its parent
    // during destruction would report its error just then.
    QStringList seen;
    for (const QQmlError &warning : warnings)
        seen.append(warning.toString());
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// The frame under each state of the feed, as the feed will bind it.
class ChainFrameStates : public ChainPieces {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the tests can use frame
    // without checking it for null.
    void SetUp() override
    {
        // The hero, label and row are declared as plain children of the frame, which must place
        // them in its content. No state is set here; each test does that through set.
        ASSERT_TRUE(scene.load(R"(
            HudBackground {
                anchors.fill: parent
                animated: false
                phase: 0.6
                HudCorners {
                    anchors.fill: parent
                    ChainFrame {
                        objectName: "frame"
                        x: 16; y: 24
                        width: parent.width - 32
                        ChainHero {
                            objectName: "contentHero"
                            width: parent.width
                            title: "BLOCKS"
                            icon: "rows"
                            subtitle: "block 4s ago \u00b7 direct"
                            trailing: ChainBadge { text: "LIVE"; color: OrvaneTheme.chain.good }
                            figures: [
                                ChainKpi { caption: "HEIGHT"; value: "48213" },
                                ChainKpi { caption: "TX"; value: "3"; color: OrvaneTheme.chain.good },
                                ChainKpi { caption: "GAS"; value: "1.2M"; color: OrvaneTheme.chain.figures }
                            ]
                        }
                        ChainLabel { text: "LATEST BLOCKS" }
                        ChainRow { width: parent.width; label: "#48213"; value: "3 tx" }
                    }
                }
            }
        )"));
        frame = scene.find(QStringLiteral("frame"));
        ASSERT_NE(frame, nullptr);
    }

    // Writes the five inputs together and settles once at the end, so checks see the finished
    // state and not a mixture of old and new values. An empty QVariant for lastOk stands for a
    // feed that never had a good poll.
    void set(bool loading, bool hasDocument, bool ok, const QVariant &lastOk, const QString &error)
    {
        frame->setProperty("loading", loading);
        frame->setProperty("hasDocument", hasDocument);
        frame->setProperty("ok", ok);
        frame->setProperty("lastOk", lastOk);
        frame->setProperty("error", error);
        scene.settle();
    }

    // Points into the loaded scene, which owns the item; it is not to be deleted here.
    QQuickItem *frame = nullptr;
};

TEST_F(ChainFrameStates, LoadingShowsOnlyTheWaveform)
{
    set(true, false, false, QVariant(), QString());
    EXPECT_TRUE(scene.shows(QStringLiteral("chainFrameWaveform")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainFrameOffline")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainFrameContent")));
    QQuickItem *wave = scene.find(QStringLiteral("chainFrameWaveform"));
    EXPECT_EQ(wave->property("color").value<QColor>().rgba(), 0xFF9D5BFFu);
    // Centred with a margin of 30 above and below.
    EXPECT_EQ(wave->mapToItem(frame, QPointF(0, 0)).y(), 30);
    // The 60 is the two margins of 30. Equality also shows that the hidden content and offline
    // views add nothing to the frame's height.
    EXPECT_EQ(frame->height(), wave->height() + 60);
    // Holding the background still does not stop the waveform, so it is frozen separately at a
    // fixed phase before the screenshot is taken.
    wave->setProperty("animated", false);
    wave->setProperty("phase", 0.4);
    scene.settle();
    scene.screenshot(QStringLiteral("chain_frame_loading"));
}

TEST_F(ChainFrameStates, NoDocumentShowsTheUnreachableChain)
{
    set(false, false, false, QVariant(), QStringLiteral("<b>connection refused</b> (127.0.0.1:8545)"));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainFrameLoading")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainFrameContent")));
    // The hero itself is not told to hide; it disappears because an item inside an invisible
    // parent is not visible either.
    EXPECT_FALSE(scene.shows(QStringLiteral("contentHero")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainStaleNotice"))); // never a good poll
    EXPECT_EQ(scene.text(QStringLiteral("chainOfflineHeroTitle")), QStringLiteral("QUEN MARK"));
    EXPECT_EQ(scene.text(QStringLiteral("chainOfflineHeroSubtitle")), QStringLiteral("the chain is unreachable"));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainOfflineHeroFigures")));
    EXPECT_EQ(scene.find(QStringLiteral("chainOfflineHeroIcon"))->property("name").toString(), QStringLiteral("hexagon"));
    EXPECT_EQ(scene.text(QStringLiteral("chainOfflineBadgeText")), QStringLiteral("OFFLINE"));
    EXPECT_EQ(scene.find(QStringLiteral("chainOfflineBadge"))->property("color").value<QColor>().rgba(), 0xFFFF5A5Au);
    EXPECT_EQ(scene.text(QStringLiteral("chainOfflineLine")),
              QStringLiteral("Not directly and not through the VPS. Is the node still running?"));
    // The node's error text is shown as it is, never as markup.
    EXPECT_EQ(scene.text(QStringLiteral("chainOfflineError")), QStringLiteral("<b>connection refused</b> (127.0.0.1:8545)"));
    // Text would by default detect the tags and draw the words in bold. The plain format is what
    // keeps the tags readable, so the property is checked as well as the string.
    EXPECT_EQ(scene.find(QStringLiteral("chainOfflineError"))->property("textFormat").toInt(), int(Qt::PlainText));
    scene.screenshot(QStringLiteral("chain_frame_offline"));

    // The frame stays offline and only the error is emptied, which must hide its line rather than
    // leave an empty one.
    frame->setProperty("error", QString());
    scene.settle();
    EXPECT_FALSE(scene.shows(QStringLiteral("chainOfflineError")));
}

TEST_F(ChainFrameStates, StaleShowsTheLostContactLineAboveTheContent)
{
    set(false, true, false, QDateTime(QDate(2026, 3, 14), QTime(9, 5, 3)), QStringLiteral("timeout"));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainFrameLoading")));
    EXPECT_FALSE(scene.shows(QStringLiteral("chainFrameOffline")));
    // The document already held keeps the content on view although the last poll failed; losing
    // contact only adds the notice.
    EXPECT_TRUE(scene.shows(QStringLiteral("contentHero")));
    EXPECT_EQ(scene.text(QStringLiteral("chainStaleNotice")), kLostContact + QStringLiteral("09:05:03."));
    QQuickItem *notice = scene.find(QStringLiteral("chainStaleNotice"));
    EXPECT_EQ(notice->property("color").value<QColor>().rgba(), 0xFFFF5A5Au);
    // The two items need not have the same parent, so their positions are compared in the frame's
    // coordinates.
    EXPECT_LT(notice->mapToItem(frame, QPointF(0, 0)).y(),
              scene.find(QStringLiteral("contentHero"))->mapToItem(frame, QPointF(0, 0)).y());
    scene.screenshot(QStringLiteral("chain_frame_stale"));
}

TEST_F(ChainFrameStates, FreshShowsTheContentAndAGap)
{
    set(false, true, true, QDateTime(QDate(2026, 3, 14), QTime(9, 5, 3)), QString());
    // The time of the last poll is valid here too, so it is ok alone that hides the notice.
    EXPECT_FALSE(scene.shows(QStringLiteral("chainStaleNotice")));
    EXPECT_TRUE(scene.shows(QStringLiteral("contentHero")));
    EXPECT_EQ(scene.text(QStringLiteral("contentHeroTitle")), QStringLiteral("BLOCKS"));
    QQuickItem *content = scene.find(QStringLiteral("chainFrameContent"));
    QQuickItem *hero = scene.find(QStringLiteral("contentHero"));
    // The content starts at the very top, so the hidden notice leaves no empty space above it.
    EXPECT_EQ(hero->mapToItem(frame, QPointF(0, 0)).y(), 0);
    EXPECT_GT(content->height(), 12);
    scene.screenshot(QStringLiteral("chain_frame_fresh"));
}

TEST_F(ChainPieces, AppsSoonPanelNumbersItsFourStepsAndChecksOneLine)
{
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            anchors.fill: parent
            animated: false
            phase: 0.15
            HudCorners {
                anchors.fill: parent
                AppsSoonPanel {
                    objectName: "apps"
                    x: 16; y: 24
                    width: parent.width - 32
                }
            }
        }
    )"));
    EXPECT_EQ(scene.text(QStringLiteral("soonHeroTitle")), QStringLiteral("APPS"));
    EXPECT_EQ(scene.text(QStringLiteral("soonHeroSubtitle")), QStringLiteral("not built yet"));
    EXPECT_EQ(scene.find(QStringLiteral("soonHeroIcon"))->property("name").toString(), QStringLiteral("apps"));
    EXPECT_FALSE(scene.shows(QStringLiteral("soonHeroFigures")));
    EXPECT_EQ(scene.text(QStringLiteral("soonBadgeText")), QStringLiteral("IN PROGRESS"));
    EXPECT_EQ(scene.find(QStringLiteral("soonBadge"))->property("color").value<QColor>().rgba(), 0xFFFF5CB4u);
    EXPECT_EQ(scene.text(QStringLiteral("soonIntro")),
              QStringLiteral("Everything built on Quen Mark, in one place. Apps of yours and soon of your "
                             "community, usable only through this chain and this app."));
    EXPECT_EQ(scene.text(QStringLiteral("soonInPlaceLabelText")), QStringLiteral("ALREADY IN PLACE"));
    EXPECT_EQ(scene.text(QStringLiteral("soonNeededLabelText")), QStringLiteral("STILL NEEDED"));

    EXPECT_EQ(scene.text(QStringLiteral("soonInPlace0Text")),
              QStringLiteral("deploying and calling contracts works on the chain"));
    // Both lists use the same kind of line with different marks: something already in place shows
    // a check and no number, while a step still needed shows its number and no icon.
    EXPECT_TRUE(scene.shows(QStringLiteral("soonInPlace0Icon")));
    EXPECT_EQ(scene.find(QStringLiteral("soonInPlace0Icon"))->property("name").toString(), QStringLiteral("check"));
    EXPECT_FALSE(scene.shows(QStringLiteral("soonInPlace0Step")));
    // The list has a single entry, so the next index must not exist at all.
    EXPECT_EQ(scene.find(QStringLiteral("soonInPlace1")), nullptr);

    // The order is part of the check, since the position of a step gives it its number.
    const QString needed[] = {
        QStringLiteral("a wallet, because an app needs to know who you are"),
        QStringLiteral("a registry on the chain where an app announces itself"),
        QStringLiteral("a way to show and open an app from inside this app"),
        QStringLiteral("the first app itself \u2014 chat and the marketplace are the obvious candidates"),
    };
    for (int i = 0; i < 4; ++i) {
        const QString line = QStringLiteral("soonNeeded%1").arg(i);
        // The item names count from zero and the shown numbers from one, so soonNeeded0 displays
        // "1" and soonNeeded3 displays "4".
        EXPECT_EQ(scene.text(line + QStringLiteral("Step")), QString::number(i + 1));
        EXPECT_EQ(scene.text(line + QStringLiteral("Text")), needed[i]);
        EXPECT_FALSE(scene.shows(line + QStringLiteral("Icon")));
        EXPECT_EQ(scene.find(line + QStringLiteral("Step"))->property("color").value<QColor>().rgba(), 0xFFFFB524u);
    }
    EXPECT_EQ(scene.find(QStringLiteral("soonNeeded4")), nullptr);
    scene.screenshot(QStringLiteral("chain_soon_apps"));
}

TEST_F(ChainPieces, SoonPanelWithItsOwnFields)
{
    // The panel has no objectName here, yet its parts are found under the same soon names as in
    // the apps panel: the prefix is fixed inside the panel and does not follow its objectName.
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            anchors.fill: parent
            animated: false
            SoonPanel {
                x: 16; y: 24
                width: parent.width - 32
                title: "MARKET"
                icon: "wallet"
                color: OrvaneTheme.chain.attention
                intro: "<b>markup</b> stays text"
                inPlace: ["one", "two"]
                stillNeeded: []
            }
        }
    )", {480, 400}));
    EXPECT_EQ(scene.text(QStringLiteral("soonHeroTitle")), QStringLiteral("MARKET"));
    EXPECT_EQ(scene.text(QStringLiteral("soonIntro")), QStringLiteral("<b>markup</b> stays text"));
    EXPECT_EQ(scene.text(QStringLiteral("soonInPlace1Text")), QStringLiteral("two"));
    EXPECT_EQ(scene.find(QStringLiteral("soonNeeded0")), nullptr);
    // An empty list creates no lines, but its heading remains visible.
    EXPECT_TRUE(scene.shows(QStringLiteral("soonNeededLabel")));
}

} // namespace
} // namespace qm
