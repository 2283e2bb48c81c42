// The shell's pieces that need no peer: the notification ages and rows, the uptime text, the boot
// steps, the middle button's glyphs painted into a picture, and the section tab bar's geometry.

#include "../widgets/qml_scene.h"

#include "boot_view_model.h"
#include "mini_glyphs.h"
#include "notif_sheet_model.h"
#include "shell_bars_model.h"
#include "world_section_model.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace qm {
namespace {

using test::QmlScene;

TEST(NotifSheet, AgesByWholeMinutesHoursAndDays)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0, 0));
    const auto before = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODate); };
    const struct {
        QString ts;
        QString age;
    } cases[] = {
        {before(59 * 60 + 59), QStringLiteral("59m")},
        {before(60 * 60), QStringLiteral("1h")},
        {before(23 * 3600 + 59 * 60), QStringLiteral("23h")},
        {before(24 * 3600), QStringLiteral("1d")},
        {before(3 * 86400 + 5), QStringLiteral("3d")},
        {before(59), QStringLiteral("now")},
        {before(60), QStringLiteral("1m")},
        // A few seconds in the future.
        {now.addSecs(5).toString(Qt::ISODate), QStringLiteral("now")},
        // Date and time separated by a blank.
        {before(2 * 3600).replace(QLatin1Char('T'), QLatin1Char(' ')), QStringLiteral("2h")},
        // With a zone: converted to local time.
        {now.addSecs(-7200).toUTC().toString(Qt::ISODate), QStringLiteral("2h")},
        {QStringLiteral("yesterday"), QString()},
        {QString(), QString()},
        {QStringLiteral("2026-13-45T99:00:00"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotifSheetModel::ago(c.ts, now), c.age) << c.ts.toStdString();
}

TEST(NotifSheet, RowsTakeLevelTitleAndTheBodyAfterItsFirstLine)
{
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0, 0));
    const struct {
        nlohmann::ordered_json element;
        QString tone;
        QString title;
        QString body;
    } cases[] = {
        {{{"level", "alert"}, {"title", "Node down"}, {"body", "first\nsecond"}}, "alert", "Node down", "second"},
        {{{"level", "success"}, {"title", "Done"}, {"body", "a\nb\nc"}}, "success", "Done", "b\nc"},
        {{{"level", "ALERT"}, {"title", "caps"}, {"body", "only line"}}, "info", "caps", ""},
        {{{"title", "no level"}}, "info", "no level", ""},
        {nullptr, "info", "", ""},
        // Server data must not break the sheet: neither a map nor null is an empty row.
        {"just text", "info", "", ""},
        {42, "info", "", ""},
        {{{"title", 7}, {"body", nullptr}}, "info", "7", ""},
    };
    for (const auto &c : cases) {
        const QVariantMap row = NotifSheetModel::row(c.element, now);
        EXPECT_EQ(row.value("tone").toString(), c.tone) << c.element.dump();
        EXPECT_EQ(row.value("title").toString(), c.title) << c.element.dump();
        EXPECT_EQ(row.value("body").toString(), c.body) << c.element.dump();
    }
}

TEST(Statusbar, UptimeInHoursAndMinutes)
{
    const struct {
        nlohmann::ordered_json status;
        QString text;
    } cases[] = {
        {{{"uptime_seconds", 11220}}, "3h7m UP"},
        {{{"uptime_seconds", 90061}}, "25h1m UP"},
        {{{"uptime_seconds", 59}}, "0h0m UP"},
        {{{"uptime_seconds", 3723.9}}, "1h2m UP"},
        {nlohmann::json::object(), ""},
        // Not a number: no uptime, and the bar stays.
        {{{"uptime_seconds", "11220"}}, ""},
        {{{"uptime_seconds", nullptr}}, ""},
        {{{"uptime_seconds", {1, 2}}}, ""},
        // Outside 0 .. 2^53 the value counts as absent, however it is written.
        {{{"uptime_seconds", 9007199254740992}}, "2501999792983h36m UP"},
        {{{"uptime_seconds", 9007199254740992.0}}, "2501999792983h36m UP"},
        {{{"uptime_seconds", 9007199254740993}}, ""},
        {{{"uptime_seconds", std::numeric_limits<std::uint64_t>::max()}}, ""},
        {{{"uptime_seconds", std::numeric_limits<std::int64_t>::max()}}, ""},
        {{{"uptime_seconds", 1e300}}, ""},
        {{{"uptime_seconds", 9223372036854775808.0}}, ""},
        {{{"uptime_seconds", -1}}, ""},
        {{{"uptime_seconds", -0.5}}, ""},
        {{{"uptime_seconds", -3600.0}}, ""},
        {{{"uptime_seconds", 0}}, "0h0m UP"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShellBarsModel::uptime(c.status), c.text) << c.status.dump();
}

TEST(BootView, StepsFollowTheClock)
{
    const struct {
        qreal t;
        QString line;
    } cases[] = {
        {0.0, "> READING THE LOCAL VAULT"}, {0.24, "> READING THE LOCAL VAULT"}, {0.26, "> REACHING THE CHAIN"},
        {0.5, "> LOADING THE SYSTEM MAP"},  {0.99, "> WAKING ORVANE"},            {1.0, "> WAKING ORVANE"},
    };
    BootViewModel model;
    for (const auto &c : cases) {
        model.setT(c.t);
        EXPECT_EQ(model.stepLine(), c.line) << c.t;
    }
}

// The ring grows and fades with the clock at every value of t, not only when the step changes.
TEST(BootView, TheRingGrowsAndFadesWithEveryValueOfTheClock)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load("BootView { anchors.fill: parent; animated: false }"));
    QObject *boot = scene.find<QObject>("bootView");
    QQuickItem *ring = scene.find("bootRing");
    ASSERT_NE(ring, nullptr);
    for (const qreal t : {0.0, 0.05, 0.1, 0.2, 0.24, 0.6}) {
        boot->setProperty("t", t);
        EXPECT_DOUBLE_EQ(ring->width(), 60 + 50 * t) << t;
        const QColor border = ring->property("border").value<QObject *>()->property("color").value<QColor>();
        EXPECT_NEAR(border.alphaF(), (1 - t) * 0.4, 0.01) << t;
    }
}

// The shell builds a new WORLD section while the old one fades out: the old one's end must not
// clear what the new one set.
TEST(WorldSection, OnlyTheSectionThatSetTheBrainFlagClearsIt)
{
    BoolMelder &flag = wereldToontBrein();
    flag.setValue(false);
    auto old = std::make_unique<WorldSectionModel>();
    old->choose(1);
    EXPECT_TRUE(flag.value());
    auto fresh = std::make_unique<WorldSectionModel>();
    fresh->choose(1);
    old.reset();
    EXPECT_TRUE(flag.value());

    // A section that never chose leaves the flag to the one that did.
    auto idle = std::make_unique<WorldSectionModel>();
    idle.reset();
    EXPECT_TRUE(flag.value());
    fresh->choose(2);
    EXPECT_FALSE(flag.value());
    fresh->choose(1);
    fresh.reset();
    EXPECT_FALSE(flag.value());

    // The old section set it last: its end clears it even while a newer one stands.
    old = std::make_unique<WorldSectionModel>();
    fresh = std::make_unique<WorldSectionModel>();
    old->choose(1);
    old.reset();
    EXPECT_FALSE(flag.value());
}

// The colour at a point of a glyph painted on black into a 50 x 50 picture.
QImage glyph(bool brain, qreal t, bool active)
{
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (brain)
        MiniGlyph::paintBrain(p, QPointF(25, 25), t, active);
    else
        MiniGlyph::paintGlobe(p, QPointF(25, 25), t, active);
    return image;
}

TEST(MiddleButton, GlyphDotsHaveTheirAlphas)
{
    EXPECT_EQ(MiniGlyph::coreAlpha(true), 242);
    EXPECT_EQ(MiniGlyph::coreAlpha(false), 140);
    EXPECT_EQ(MiniGlyph::haloAlpha(true), 53);
    EXPECT_EQ(MiniGlyph::haloAlpha(false), 31);

    // At t = 0.25 (s = 1) the brain's dots have cores of 2.6 px (1.9 + 0.7): a pixel inside a core
    // on the side away from its edges shows the core over the halo. Dot 3 (11, 6) is odd, so
    // lavender; dot 4 (-12, -4) even, so cyan.
    for (const bool active : {true, false}) {
        const int core = MiniGlyph::coreAlpha(active);
        const int over = core + MiniGlyph::haloAlpha(active) * (255 - core) / 255;
        const QImage image = glyph(true, 0.25, active);
        const QColor lavender = image.pixelColor(37, 31);
        const QColor cyan = image.pixelColor(11, 21);
        EXPECT_NEAR(cyan.alpha(), over, 2) << active;
        EXPECT_NEAR(lavender.alpha(), over, 2) << active;
        EXPECT_GT(lavender.red(), cyan.red() + 60);
        EXPECT_GT(cyan.green(), cyan.red());
    }
    // The globe's dot 1 (6, -3) grows with the pulse: a pixel about 2.1 px from its centre is
    // mostly core at t = 0.25 (core 2.3 px) and mostly halo at t = 0.75 (core 1.7 px).
    const QColor big = glyph(false, 0.25, true).pixelColor(32, 23);
    const QColor small = glyph(false, 0.75, true).pixelColor(32, 23);
    EXPECT_GE(small.alpha(), MiniGlyph::haloAlpha(true) - 3);
    EXPECT_LT(small.alpha(), MiniGlyph::haloAlpha(true) + 40);
    EXPECT_GT(big.alpha(), small.alpha() + 100);
}

TEST(SectionTabs, TabsShareTheInnerWidth)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
        SectionTabs {
            objectName: "tabs"
            x: 12; y: 12
            width: 300
            labels: ["WORLD", "BRAIN", "CHAIN", "LIMITS"]
            icons: ["globe", "brain", "hexagon", "shield"]
            index: 2
            accent: OrvaneTheme.violet
        }
    )", {324, 70}));
    QQuickItem *tabs = scene.find("tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_DOUBLE_EQ(tabs->property("tabWidth").toDouble(), 73.5);
    QQuickItem *highlight = scene.find("sectionTabsHighlight");
    ASSERT_NE(highlight, nullptr);
    EXPECT_DOUBLE_EQ(highlight->x(), 147);
    EXPECT_DOUBLE_EQ(highlight->width(), 73.5);
    EXPECT_DOUBLE_EQ(scene.find("sectionTab3")->x(), 3 * 73.5);
    EXPECT_EQ(scene.text("sectionTabLabel2"), QStringLiteral("CHAIN"));
    scene.screenshot(QStringLiteral("shell_section_tabs"));
}

} // namespace
} // namespace qm
