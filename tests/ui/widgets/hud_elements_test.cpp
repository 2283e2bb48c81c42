// The HUD theme and elements: their geometry as numbers, and each element loaded in a window.

#include "qml_scene.h"

#include "widgets/frame_watch.h"
#include "widgets/hud_geometry.h"
#include "widgets/hud_painters.h"
#include "widgets/stepped_phase.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtMath>

#include <array>
#include <cmath>
#include <functional>

namespace qm {
namespace {

using test::QmlScene;

TEST(HudGeometry, DotGridPitchAndOffset)
{
    const struct {
        QSizeF size;
        int count;
    } table[] = {
        {{15, 900}, 0}, // at most 15 wide: no dots
        {{900, 15}, 0}, // at most 15 high: no dots
        {{0, 0}, 0},
        {{16, 16}, 1},
        {{45, 45}, 1},  // 45 is not below 45
        {{46, 16}, 2},
        {{480, 920}, 16 * 31},
    };
    for (const auto &row : table)
        EXPECT_EQ(hud::dotGridCentres(row.size).size(), row.count) << row.size.width() << "x" << row.size.height();
    const QList<QPointF> dots = hud::dotGridCentres({76, 46});
    EXPECT_EQ(dots, (QList<QPointF>{{15, 15}, {45, 15}, {75, 15}, {15, 45}, {45, 45}, {75, 45}}));
}

TEST(HudGeometry, ScanlinesEveryFourPixelsFromTheTop)
{
    EXPECT_TRUE(hud::scanlineYs(0).isEmpty());
    EXPECT_EQ(hud::scanlineYs(0.5), QList<qreal>{0});
    EXPECT_EQ(hud::scanlineYs(1), QList<qreal>{0});
    EXPECT_EQ(hud::scanlineYs(9), (QList<qreal>{0, 4, 8}));
    EXPECT_EQ(hud::scanlineYs(8), (QList<qreal>{0, 4}));
}

TEST(HudGeometry, AmbientLayerAtItsPhases)
{
    const QSizeF size(400, 800); // shorter side 400
    {
        // t = 0: s1 = s2 = 0.5.
        const hud::AmbientFrame f = hud::ambientFrame(0, size);
        EXPECT_NEAR(f.cyan.centre.x(), (-0.85 + 0.05 + 1) / 2 * 400, 1e-9);
        EXPECT_NEAR(f.cyan.centre.y(), 1.9 / 2 * 800, 1e-9);
        EXPECT_NEAR(f.cyan.radius, 0.6 * 400, 1e-9);
        EXPECT_NEAR(f.cyan.colour.alphaF(), 0.075, 1e-3);
        EXPECT_EQ(f.cyan.colour.rgb() & 0xFFFFFF, 0x00D4FFu);
        EXPECT_NEAR(f.violet.centre.x(), 1.8 / 2 * 400, 1e-9);
        EXPECT_NEAR(f.violet.centre.y(), (-0.85 + 0.05 + 1) / 2 * 800, 1e-9);
        EXPECT_NEAR(f.violet.radius, 0.56 * 400, 1e-9);
        EXPECT_NEAR(f.violet.colour.alphaF(), 0.085, 1e-3);
        EXPECT_EQ(f.violet.colour.rgb() & 0xFFFFFF, 0x7C3AEDu);
        EXPECT_DOUBLE_EQ(f.bandTop, -150);
        EXPECT_DOUBLE_EQ(f.bandHeight, 220);
    }
    {
        // t = 0.25: s1 = 1, s2 = 0; the band is at m = 0.35.
        const hud::AmbientFrame f = hud::ambientFrame(0.25, size);
        EXPECT_NEAR(f.cyan.radius, 0.65 * 400, 1e-9);
        EXPECT_NEAR(f.cyan.colour.alphaF(), 0.10, 1e-3);
        EXPECT_NEAR(f.violet.radius, 0.5 * 400, 1e-9);
        EXPECT_NEAR(f.violet.colour.alphaF(), 0.06, 1e-3);
        EXPECT_NEAR(f.bandTop, 0.35 * 1100 - 150, 1e-9);
    }
    // The band runs 1.4 times per period: at t = 5/7 it starts again from the top.
    EXPECT_NEAR(hud::ambientFrame(5.0 / 7 + 1e-12, size).bandTop, -150, 1e-6);
}

TEST(HudGeometry, WaveformBarsAndWidth)
{
    EXPECT_DOUBLE_EQ(hud::waveformWidth(0), 0);
    EXPECT_DOUBLE_EQ(hud::waveformWidth(10), 54);
    // Bar i at v: height x (0.12 + 0.85 x (sin(2 pi v + 0.55 i) + 1) / 2).
    EXPECT_NEAR(hud::waveformBarHeight(0, 0, 100), 12 + 42.5, 1e-9);
    EXPECT_NEAR(hud::waveformBarHeight(0.25, 0, 100), 97, 1e-9);
    EXPECT_NEAR(hud::waveformBarHeight(0.75, 0, 100), 12, 1e-9);
    EXPECT_NEAR(hud::waveformBarHeight(0, 3, 40), 40 * (0.12 + 0.85 * (std::sin(1.65) + 1) / 2), 1e-9);
}

TEST(HudGeometry, StatusDotRingGrowsAndFades)
{
    const hud::StatusDotFrame start = hud::statusDotFrame(0);
    EXPECT_DOUBLE_EQ(start.ringDiameter, 6);
    EXPECT_DOUBLE_EQ(start.ringOpacity, 0.5);
    EXPECT_DOUBLE_EQ(start.dotOpacity, 0.8);
    const hud::StatusDotFrame quarter = hud::statusDotFrame(0.25);
    EXPECT_DOUBLE_EQ(quarter.ringDiameter, 8.5);
    EXPECT_DOUBLE_EQ(quarter.ringOpacity, 0.375);
    EXPECT_DOUBLE_EQ(quarter.dotOpacity, 1.0);
    EXPECT_NEAR(hud::statusDotFrame(0.75).dotOpacity, 0.6, 1e-12);
}

TEST(HudPainters, AnimatedLayersRepaintOnlyForANewValue)
{
    HudBackdrop backdrop;
    QSignalSpy phase(&backdrop, &HudBackdrop::phaseChanged);
    backdrop.setPhase(0.5);
    backdrop.setPhase(0.5);
    EXPECT_EQ(phase.count(), 1);

    WaveformPainter wave;
    QSignalSpy changed(&wave, &WaveformPainter::changed);
    wave.setBarCount(-3); // no bars, not a negative row
    EXPECT_EQ(wave.barCount(), 0);
    EXPECT_EQ(changed.count(), 0);
    wave.setBarCount(4);
    wave.setBarHeight(20);
    EXPECT_DOUBLE_EQ(wave.implicitWidth(), 4 * 5.4);
    EXPECT_DOUBLE_EQ(wave.implicitHeight(), 20);
}

TEST(HudIcons, EveryNamedIconIsKnown)
{
    for (const char *name : {"hexagon", "check", "apps", "verified", "warning", "rows", "wallet",
                             "person", "document", "shield", "block", "settings", "plus", "minus", "focus",
                             "hub", "help", "edit", "close", "down", "send"})
        EXPECT_TRUE(HudIcon::knows(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(HudIcon::knows(QStringLiteral("nope")));
}

class HudElements : public ::testing::Test {
protected:
    QmlScene scene;
};

TEST_F(HudElements, ThemeKeepsItsPaletteAndTheDarkTheme)
{
    ASSERT_TRUE(scene.load(R"(
        property var theme: OrvaneTheme
        Text { objectName: "dummy"; text: "x" }
    )", {100, 100}));
    QObject *theme = scene.window()->property("theme").value<QObject *>();
    ASSERT_NE(theme, nullptr);
    const auto colour = [&](QObject *object, const char *name) {
        return object->property(name).value<QColor>().rgba();
    };
    EXPECT_EQ(colour(theme, "accent"), 0xFF22E0FFu);
    EXPECT_EQ(colour(theme, "violet"), 0xFF9D5BFFu);
    EXPECT_EQ(colour(theme, "pink"), 0xFFFF5CB4u);
    QObject *dark = theme->property("dark").value<QObject *>();
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(dark->property("brightness").toString(), QStringLiteral("dark"));
    EXPECT_EQ(colour(dark, "pageBackground"), 0xFF02060Fu);
    QObject *scheme = dark->property("colorScheme").value<QObject *>();
    EXPECT_EQ(colour(scheme, "primary"), 0xFF22E0FFu);
    EXPECT_EQ(colour(scheme, "secondary"), 0xFF9D5BFFu);
    EXPECT_EQ(colour(scheme, "error"), 0xFFFF5A5Au);
    EXPECT_EQ(colour(scheme, "drawnOnPrimary"), 0xFF000000u);
    EXPECT_EQ(colour(scheme, "surface"), 0xFF0C1426u);
    EXPECT_EQ(colour(scheme, "drawnOnSurface"), 0xFFFFFFFFu);
    QObject *styles = dark->property("textStyles").value<QObject *>();
    QObject *display = styles->property("displayLarge").value<QObject *>();
    EXPECT_EQ(display->property("family").toString(), QStringLiteral("Orbitron"));
    EXPECT_EQ(display->property("weight").toInt(), 900);
    QObject *bodyLarge = styles->property("bodyLarge").value<QObject *>();
    EXPECT_EQ(bodyLarge->property("pixelSize").toInt(), 16);
    EXPECT_NEAR(bodyLarge->property("color").value<QColor>().alphaF(), 0.7, 0.01);
    QObject *card = dark->property("card").value<QObject *>();
    EXPECT_EQ(card->property("radius").toReal(), 6);
    EXPECT_EQ(colour(card, "borderColor"), 0x2022E0FFu);
    QObject *appBar = dark->property("appBar").value<QObject *>();
    EXPECT_EQ(colour(appBar, "background"), 0xFF00080Fu);
    EXPECT_EQ(appBar->property("titleWeight").toInt(), 900);
    EXPECT_EQ(appBar->property("titleLetterSpacing").toReal(), 8);
    EXPECT_FALSE(appBar->property("centerTitle").toBool());
    QObject *field = dark->property("inputField").value<QObject *>();
    EXPECT_EQ(colour(field, "fillColor"), 0xFF000D1Au);
    EXPECT_EQ(field->property("hintFamily").toString(), QStringLiteral("Share Tech Mono"));
    EXPECT_EQ(colour(field, "hintColor"), 0x3300D4FFu);
    EXPECT_EQ(colour(field, "focusedBorderColor"), 0xFF22E0FFu);
}

TEST_F(HudElements, GlowTextIsBoldUnlessGivenAWeight)
{
    ASSERT_TRUE(scene.load(R"(
        Column {
            anchors.centerIn: parent
            spacing: 24
            GlowText { objectName: "plain"; text: "QUEN MARK"; fontSize: 30; letterSpacing: 8 }
            GlowText { objectName: "heavy"; text: "ORVANE"; fontSize: 22; weight: Font.Black; color: OrvaneTheme.violet; letterSpacing: 4 }
            GlowText { objectName: "markup"; text: "<b>not bold</b>"; fontSize: 12; color: OrvaneTheme.healthy }
        }
    )", {480, 260}));
    QQuickItem *plain = scene.find(QStringLiteral("plainLabel"));
    QQuickItem *heavy = scene.find(QStringLiteral("heavyLabel"));
    ASSERT_TRUE(plain && heavy);
    EXPECT_EQ(scene.text(QStringLiteral("plainLabel")), QStringLiteral("QUEN MARK"));
    const QFont plainFont = plain->property("font").value<QFont>();
    EXPECT_EQ(plainFont.family(), QStringLiteral("Orbitron"));
    EXPECT_EQ(plainFont.weight(), QFont::Bold);
    EXPECT_EQ(plainFont.pixelSize(), 30);
    EXPECT_EQ(plainFont.letterSpacing(), 8);
    EXPECT_EQ(heavy->property("font").value<QFont>().weight(), QFont::Black);
    // Texts are shown as they are, never as markup.
    EXPECT_EQ(scene.find(QStringLiteral("markupLabel"))->property("textFormat").toInt(), 0 /* PlainText */);
    EXPECT_EQ(scene.text(QStringLiteral("markupLabel")), QStringLiteral("<b>not bold</b>"));

    // The glow reaches beyond the title in the title's colour, follows a new colour, and is gone
    // past its reach: what a pixel beside the title's start rises above the page colour 0x02060F.
    const auto riseBeside = [&](QQuickItem *label, qreal gap) {
        const QColor c = scene.pixel(label, QPointF(-gap, label->height() / 2));
        return std::array<int, 3>{c.red() - 0x02, c.green() - 0x06, c.blue() - 0x0F};
    };
    const auto cyan = riseBeside(plain, 6);  // 0x22E0FF
    EXPECT_GT(cyan[2], 8);
    EXPECT_GT(cyan[1], 2 * cyan[0]);
    const auto violet = riseBeside(heavy, 6);  // 0x7C3AED
    EXPECT_GT(violet[2], 8);
    EXPECT_GT(violet[0], violet[1]);
    EXPECT_EQ(riseBeside(heavy, 40), (std::array<int, 3>{0, 0, 0}));
    scene.screenshot(QStringLiteral("widgets_glow_text"));
    scene.find(QStringLiteral("heavy"))->setProperty("color", QColor::fromRgb(0x00FF66));
    WAIT_FOR(riseBeside(heavy, 6)[1] > 8 && riseBeside(heavy, 6)[1] > 2 * riseBeside(heavy, 6)[2], 5000);
}

TEST_F(HudElements, StatusDotSwitchedOffShowsTheStaticRedDotAtOnce)
{
    ASSERT_TRUE(scene.load(R"(
        Row {
            anchors.centerIn: parent
            spacing: 30
            StatusDot { objectName: "dot"; on: true; animated: false; phase: 0.3 }
            StatusDot { objectName: "offDot"; on: false }
        }
    )", {200, 80}));
    QQuickItem *dot = scene.find(QStringLiteral("dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->implicitWidth(), 16);
    const QPointF middle(dot->width() / 2, dot->height() / 2);
    const QColor on = scene.pixel(dot, middle);
    EXPECT_GT(on.green(), on.red());
    scene.screenshot(QStringLiteral("widgets_status_dot_on_off"));

    dot->setProperty("on", false);
    EXPECT_EQ(dot->implicitWidth(), 7);
    QQuickItem *offDot = scene.find(QStringLiteral("offDot"));
    const QColor off = scene.pixel(dot, QPointF(dot->width() / 2, dot->height() / 2));
    EXPECT_GT(off.red(), off.green());
    EXPECT_EQ(off, scene.pixel(offDot, QPointF(offDot->width() / 2, offDot->height() / 2)));
}

TEST_F(HudElements, WaveformIsAsNarrowAsItsBars)
{
    ASSERT_TRUE(scene.load(R"(
        Column {
            anchors.centerIn: parent
            spacing: 20
            Waveform { objectName: "wave"; barCount: 24; height: 40; animated: false; phase: 0.2 }
            Waveform { objectName: "violetWave"; barCount: 12; height: 24; color: OrvaneTheme.violet; animated: false; phase: 0.6 }
            Waveform { objectName: "empty"; barCount: 0; height: 40 }
        }
    )", {240, 180}));
    QQuickItem *wave = scene.find(QStringLiteral("wave"));
    ASSERT_NE(wave, nullptr);
    EXPECT_NEAR(wave->width(), 24 * 5.4, 1e-9);
    EXPECT_EQ(wave->height(), 40);
    EXPECT_EQ(scene.find(QStringLiteral("empty"))->width(), 0);
    // The first bar at v = 0.2 is nearly full height; its middle is the colour.
    const QColor bar = scene.pixel(wave, QPointF(1.2 + 1.5, 20));
    EXPECT_GT(bar.blue(), 150);
    EXPECT_GT(bar.green(), 150);
    scene.screenshot(QStringLiteral("widgets_waveform"));
}

TEST_F(HudElements, TapScaleShrinksWhilePressedAndTapsOnRelease)
{
    ASSERT_TRUE(scene.load(R"(
        property int taps: 0
        TapScale {
            objectName: "tap"
            x: 40; y: 40
            onTapped: taps += 1
            Item { width: 120; height: 60 }   // transparent: the box still takes the touch
        }
    )", {200, 140}));
    QQuickWindow *window = scene.window();
    QQuickItem *tap = scene.find(QStringLiteral("tap"));
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->width(), 120);
    EXPECT_EQ(tap->scale(), 1.0);
    const QPoint centre(100, 70);

    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    WAIT_FOR_EQ(tap->scale(), 0.96, 5000);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    WAIT_FOR_EQ(tap->scale(), 1.0, 5000);
    EXPECT_EQ(window->property("taps").toInt(), 1);

    // Released outside: no tap, back to 1.
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    WAIT_FOR_EQ(tap->scale(), 0.96, 5000);
    QTest::mouseMove(window, QPoint(195, 135));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(195, 135));
    WAIT_FOR_EQ(tap->scale(), 1.0, 5000);
    EXPECT_EQ(window->property("taps").toInt(), 1);

    // The gesture is lost (another item takes the pointer): cancelled, no tap.
    QTest::mousePress(window, Qt::LeftButton, {}, centre);
    WAIT_FOR_EQ(tap->scale(), 0.96, 5000);
    QQuickItem *area = scene.find(QStringLiteral("tapArea"));
    ASSERT_NE(area, nullptr);
    area->ungrabMouse();
    WAIT_FOR_EQ(tap->scale(), 1.0, 5000);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    EXPECT_EQ(window->property("taps").toInt(), 1);
}

TEST_F(HudElements, CornerMarksSitFourPixelsIn)
{
    ASSERT_TRUE(scene.load(R"(
        HudCorners {
            objectName: "corners"
            x: 10; y: 10; width: 200; height: 100
            markColor: OrvaneTheme.accent
            Rectangle { anchors.fill: parent; anchors.margins: 12; color: OrvaneTheme.surface }
        }
    )", {220, 120}));
    struct Corner {
        const char *name;
        QPointF point; // the corner point in the frame's own coordinates
    };
    const Corner corners[] = {
        {"cornerTopLeft", {4, 4}},
        {"cornerTopRight", {196, 4}},
        {"cornerBottomLeft", {4, 96}},
        {"cornerBottomRight", {196, 96}},
    };
    QQuickItem *frame = scene.find(QStringLiteral("corners"));
    for (const Corner &c : corners) {
        auto *mark = scene.find<HudCornerPainter>(QString::fromLatin1(c.name));
        ASSERT_NE(mark, nullptr) << c.name;
        EXPECT_EQ(mark->markSize(), 18);
        // The corner point is drawn `margin` inside the mark's own mirrored corner.
        const QPointF local(mark->mirrorHorizontally() ? mark->width() - mark->margin() : mark->margin(),
                            mark->mirrorVertically() ? mark->height() - mark->margin() : mark->margin());
        EXPECT_EQ(mark->mapToItem(frame, local), c.point) << c.name;
        // The stroke along the top or bottom edge is the mark colour, 10 pixels along.
        const QPointF along = c.point + QPointF(mark->mirrorHorizontally() ? -10 : 10, 0);
        EXPECT_GT(scene.pixel(frame, along).blue(), 120) << c.name;
    }
    scene.screenshot(QStringLiteral("widgets_corners"));
}

// A row of a side-by-side picture: the effect drawn in x 10-230 over a plate of `plate`, the
// stand-in 240 pixels to its right. The largest difference of a colour channel between the two,
// and how many of the effect's pixels are not the plate.
struct Halves {
    int worst = 0;
    int drawn = 0;
};

Halves compareHalves(const QImage &image, int top, int height, QRgb plate)
{
    const int ratio = int(image.devicePixelRatio());
    Halves halves;
    for (int y = top * ratio; y < (top + height) * ratio; ++y)
        for (int x = 10 * ratio; x < 230 * ratio; ++x) {
            const QRgb left = image.pixel(x, y);
            const QRgb right = image.pixel(x + 240 * ratio, y);
            halves.worst = std::max({halves.worst, std::abs(qRed(left) - qRed(right)),
                                     std::abs(qGreen(left) - qGreen(right)), std::abs(qBlue(left) - qBlue(right))});
            halves.drawn += left != plate;
        }
    return halves;
}

// Scales the rows that ask for it (both halves, as an ancestor would), then holds each row's two
// halves side by side: within the row's tolerance, and the effect drew at least `minDrawn` pixels.
template <typename Rows>
void compareSideBySide(QmlScene &scene, const Rows &rows, int rowHeight, QRgb plate, int minDrawn,
                       const QString &screenshot)
{
    for (const auto &row : rows) {
        if (row.scale != 1) {
            for (const char *side : {"Effect", "Item"})
                scene.find(QString::fromLatin1(row.name) + QLatin1String(side))->setScale(row.scale);
        }
    }
    scene.settle();
    const QImage image = scene.grab().convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Halves halves = compareHalves(image, i * rowHeight, rowHeight - 4, plate);
        EXPECT_LE(halves.worst, rows[i].tolerance) << rows[i].name;
        EXPECT_GT(halves.drawn, minDrawn) << rows[i].name << ": the effect drew nothing to compare with";
    }
    scene.screenshot(screenshot);
}

// RectGlow draws what the graphical effects' RectangularGlow draws, pixel for pixel: each row
// puts the effect on the left and the item with the same values on the right, over a grey plate
// that shows dark glows too. The effect's own shader needs a hardware-style renderer (Xvfb).
TEST_F(HudElements, RectGlowDrawsWhatTheRectangularGlowEffectDraws)
{
    const struct Row {
        const char *name;
        QSizeF size;
        QPointF at;         // inside its half, fractions included
        const char *values; // the same for both; `tint` is the colour
        const char *tint;
        double opacity = 1; // the item's; the effect's colour carries it in its alpha instead
        double scale = 1;   // of the parent
        int tolerance = 2;
    } rows[] = {
        {"shadow", {180, 30}, {20, 20}, "glowRadius: 8", "\"#aa000000\""},
        {"dot", {5, 5}, {40, 10}, "glowRadius: 3; cornerRadius: 3", "Qt.rgba(0.25, 0.9, 0.5, 0.6)"},
        {"badge", {13, 13}, {40, 10}, "glowRadius: 4; spread: 0.1; cornerRadius: 8", "Qt.rgba(1, 0.3, 0.3, 0.5)"},
        {"disc", {50, 50}, {40, 15}, "glowRadius: 11; cornerRadius: 25", "Qt.rgba(0.6, 0.35, 1, 0.22)"},
        {"pulse", {50, 50}, {40, 15}, "glowRadius: 8; cornerRadius: 25", "Qt.rgba(0.13, 0.88, 1, %1)", 0.62},
        {"fraction", {40, 20}, {30.5, 12.25}, "glowRadius: 5; spread: 0.5", "Qt.rgba(1, 0.8, 0.2, 0.9)"},
        // Scaled after it was drawn: the picture is stretched, not drawn again.
        {"scaled", {38, 28}, {40, 15}, "glowRadius: 6; cornerRadius: 9", "Qt.rgba(0.13, 0.88, 1, 0.5)", 1, 1.18, 4},
    };
    constexpr int kRow = 90;
    QByteArray items;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row &row = rows[i];
        for (const bool effect : {true, false}) {
            const QString tint = QString::fromLatin1(row.tint);
            const QString colour = tint.contains(QLatin1String("%1"))
                ? tint.arg(effect ? row.opacity : 1.0)
                : tint;
            items += QStringLiteral(R"(
                Rectangle {
                    x: %1; y: %2; width: 220; height: %3; color: "#808080"
                    Item {
                        objectName: "%4"
                        x: %5; y: %6; width: %7; height: %8
                        %9 { anchors.fill: parent; %10; color: %11; opacity: %12 }
                    }
                })")
                         .arg(effect ? 10 : 250)
                         .arg(i * kRow)
                         .arg(kRow - 4)
                         .arg(QString::fromLatin1(row.name) + (effect ? QStringLiteral("Effect") : QStringLiteral("Item")))
                         .arg(row.at.x())
                         .arg(row.at.y())
                         .arg(row.size.width())
                         .arg(row.size.height())
                         .arg(effect ? QStringLiteral("RectangularGlow") : QStringLiteral("RectGlow"))
                         .arg(QString::fromLatin1(row.values))
                         .arg(colour)
                         .arg(effect ? 1.0 : row.opacity)
                         .toUtf8();
        }
    }
    ASSERT_TRUE(scene.load(items, {480, int(std::size(rows)) * kRow}, "import Qt5Compat.GraphicalEffects"));
    if (scene.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        GTEST_SKIP() << "the software renderer draws no shader effects";
    compareSideBySide(scene, rows, kRow, 0xFF808080u, 20, QStringLiteral("widgets_rect_glow"));
}

// RectGlow lays its picture out of at most nine parts of a small texture: the window shows the
// whole picture (RectGlow::picture, worked out pixel by pixel) over the plate, and a glow that
// grows by whole pixels (a tile whose body came) keeps its texture; a new fraction of a pixel
// makes a new one. Each row: the size, the place (fractions included), the values.
TEST_F(HudElements, RectGlowPartsShowTheWholePictureAndGrowWithoutANewOne)
{
    const struct Row {
        const char *name;
        QSizeF size;
        QPointF at;
        qreal glowRadius;
        qreal spread;
        qreal cornerRadius;
        QRgb colour;
    } rows[] = {  // apart: no glow reaches another
        {"tile", {300, 180.6}, {60.4, 50.7}, 15, 0, 27, 0x9922e0ffu},
        {"shadow", {260, 120}, {80, 330.25}, 18, 0, 30, 0x99000000u},
        {"spread", {200, 60}, {70.5, 540}, 8, 0.4, 8, 0xccff8020u},
        {"small", {20, 14}, {420.3, 650.6}, 4, 0, 4, 0xff40ff80u},  // too small to be cut into parts
    };
    constexpr QRgb plate = 0xFF304050u;
    QByteArray items = "Rectangle { anchors.fill: parent; color: \"#304050\" }\n";
    for (const Row &row : rows)
        items += QStringLiteral("RectGlow { objectName: \"%1\"; x: %2; y: %3; width: %4; height: %5; glowRadius: %6;"
                                " spread: %7; cornerRadius: %8; color: \"%9\" }\n")
                     .arg(QString::fromLatin1(row.name))
                     .arg(row.at.x())
                     .arg(row.at.y())
                     .arg(row.size.width())
                     .arg(row.size.height())
                     .arg(row.glowRadius)
                     .arg(row.spread)
                     .arg(row.cornerRadius)
                     .arg(QColor::fromRgba(row.colour).name(QColor::HexArgb))
                     .toUtf8();
    ASSERT_TRUE(scene.load(items, {520, 700}));
    scene.settle();
    const QImage shown = scene.grab().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.devicePixelRatio(), 1.0) << "the comparison counts window pixels";
    for (const Row &row : rows) {
        auto *glow = scene.find<RectGlow>(QString::fromLatin1(row.name));
        ASSERT_NE(glow, nullptr);
        const QRectF area = glow->area().translated(row.at);
        const QPoint start(int(std::floor(area.left())), int(std::floor(area.top())));
        const QSize pixels(int(std::ceil(area.right())) - start.x(), int(std::ceil(area.bottom())) - start.y());
        const QImage picture = RectGlow::picture(row.size, row.glowRadius, row.spread, row.cornerRadius,
                                                 QColor::fromRgba(row.colour), area.topLeft() - start, 1, pixels);
        int worst = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                const QRgb s = shown.pixel(start.x() + x, start.y() + y);
                const auto over = [&](int from, int under) { return from + under * (255 - qAlpha(p)) / 255; };
                worst = std::max({worst, std::abs(qRed(s) - over(qRed(p), qRed(plate))),
                                  std::abs(qGreen(s) - over(qGreen(p), qGreen(plate))),
                                  std::abs(qBlue(s) - over(qBlue(p), qBlue(plate)))});
            }
        EXPECT_LE(worst, 1) << row.name;
        EXPECT_EQ(glow->pictures(), 1) << row.name;
    }
    auto *tile = scene.find<RectGlow>(QStringLiteral("tile"));
    tile->setHeight(tile->height() + 57);
    tile->setWidth(tile->width() + 3);
    scene.settle();
    EXPECT_EQ(tile->pictures(), 1) << "grown by whole pixels";
    tile->setHeight(tile->height() + 0.5);
    scene.settle();
    EXPECT_EQ(tile->pictures(), 2) << "grown by a fraction of a pixel";
    scene.screenshot(QStringLiteral("widgets_rect_glow_parts"));
}

// A corner bound to the glow's radius (as a panel window's shadow has it) follows the radius, and
// the item reports no binding loop: each property says its own changes. The radii cut the small
// glow's picture now whole, now in parts: a part added later is drawn (the software renderer
// crashed on one appended before it had its texture).
QStringList g_bindingLoops;

TEST_F(HudElements, ACornerBoundToTheGlowRadiusFollowsItWithoutALoop)
{
    ASSERT_TRUE(scene.load(R"(
        RectGlow { objectName: "bound"; width: 100; height: 60; glowRadius: 15; cornerRadius: 12 + glowRadius }
        RectGlow { objectName: "following"; width: 100; height: 60; glowRadius: 5 }
    )", {200, 200}));
    g_bindingLoops.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        if (text.contains(QLatin1String("Binding loop")))
            g_bindingLoops.append(text);
    });
    auto *bound = scene.find<RectGlow>(QStringLiteral("bound"));
    auto *following = scene.find<RectGlow>(QStringLiteral("following"));
    QSignalSpy corner(following, &RectGlow::cornerRadiusChanged);
    for (const qreal radius : {18.0, 15.0, 18.0}) {
        bound->setGlowRadius(radius);
        following->setGlowRadius(radius);
        scene.settle();
        EXPECT_EQ(bound->cornerRadius(), 12 + radius);
        EXPECT_EQ(following->cornerRadius(), radius);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(corner.count(), 3);
    EXPECT_TRUE(g_bindingLoops.isEmpty()) << g_bindingLoops.join(QLatin1Char('\n')).toStdString();
}

// IconGlow draws what the graphical effects' Glow draws over a HudIcon (the bottom bar's selected
// icon): each row puts the icon with the effect on the left and the icon with the item on the right.
TEST_F(HudElements, IconGlowDrawsWhatTheGlowEffectDraws)
{
    const struct Row {
        const char *name;
        const char *icon;
        const char *colour;
        const char *glow;
        int radius;
        QPointF at;         // inside its half
        double scale = 1;   // of the parent, as the bar scales its selected icon
        int tolerance = 2;
    } rows[] = {
        {"wallet", "wallet", "\"#22e0ff\"", "Qt.rgba(0.13, 0.88, 1, 0.6)", 6, {40, 20}},
        {"chat", "chat", "\"#ffffff\"", "Qt.rgba(1, 0.3, 0.6, 0.9)", 6, {60, 20}},
        {"small", "shop", "\"#1fe39a\"", "Qt.rgba(0.1, 0.9, 0.6, 0.5)", 3, {80, 20}},
        // Scaled after it was drawn, the glow's picture is stretched, while the effect runs its
        // second pass on the window's pixels: the two part by up to 12 levels (5 %) on the rows
        // where the icon's top and bottom edges meet its glow, the same elsewhere.
        {"scaled", "apps", "\"#22e0ff\"", "Qt.rgba(0.13, 0.88, 1, 0.6)", 6, {40, 20}, 1.18, 12},
    };
    constexpr int kRow = 70;
    QByteArray items;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row &row = rows[i];
        for (const bool effect : {true, false}) {
            const QString glow = effect
                ? QStringLiteral("Glow { anchors.fill: icon%1; source: icon%1; radius: %2; samples: %3; color: %4 }")
                      .arg(i).arg(row.radius).arg(2 * row.radius + 1).arg(QString::fromLatin1(row.glow))
                : QStringLiteral("IconGlow { anchors.fill: icon%1; anchors.margins: -%2; name: icon%1.name;"
                                 " color: icon%1.color; glowRadius: %2; glowColor: %3 }")
                      .arg(i + 100).arg(row.radius).arg(QString::fromLatin1(row.glow));
            items += QStringLiteral(R"(
                Rectangle {
                    x: %1; y: %2; width: 220; height: %3; color: "#404040"
                    Item {
                        objectName: "%4"
                        x: %5; y: %6; width: 38; height: 28
                        HudIcon { id: icon%7; anchors.centerIn: parent; width: 18; height: 18; name: "%8"; color: %9 }
                        %10
                    }
                })")
                         .arg(effect ? 10 : 250)
                         .arg(i * kRow)
                         .arg(kRow - 4)
                         .arg(QString::fromLatin1(row.name) + (effect ? QStringLiteral("Effect") : QStringLiteral("Item")))
                         .arg(row.at.x())
                         .arg(row.at.y())
                         .arg(effect ? i : i + 100)
                         .arg(QString::fromLatin1(row.icon))
                         .arg(QString::fromLatin1(row.colour))
                         .arg(glow)
                         .toUtf8();
        }
    }
    ASSERT_TRUE(scene.load(items, {480, int(std::size(rows)) * kRow}, "import Qt5Compat.GraphicalEffects"));
    if (scene.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        GTEST_SKIP() << "the software renderer draws no shader effects";
    compareSideBySide(scene, rows, kRow, 0xFF404040u, 200, QStringLiteral("widgets_icon_glow"));
}

TEST_F(HudElements, TheWholeHudTogether)
{
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            objectName: "background"
            anchors.fill: parent
            animated: false
            phase: 0.3
            HudCorners {
                anchors.fill: parent
                Column {
                    anchors.centerIn: parent
                    spacing: 26
                    GlowText { anchors.horizontalCenter: parent.horizontalCenter; text: "QUEN MARK"; fontSize: 30; weight: Font.Black; letterSpacing: 8 }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 10
                        StatusDot { anchors.verticalCenter: parent.verticalCenter; on: true; animated: false; phase: 0.35 }
                        Text { text: "CONNECTED"; color: OrvaneTheme.healthy; font.family: OrvaneTheme.fontTitle; font.pixelSize: 11; font.letterSpacing: 3 }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 10
                        StatusDot { anchors.verticalCenter: parent.verticalCenter; on: false }
                        Text { text: "OFFLINE"; color: OrvaneTheme.error; font.family: OrvaneTheme.fontTitle; font.pixelSize: 11; font.letterSpacing: 3 }
                    }
                    Waveform { anchors.horizontalCenter: parent.horizontalCenter; barCount: 28; height: 36; animated: false; phase: 0.1 }
                    TapScale {
                        anchors.horizontalCenter: parent.horizontalCenter
                        Rectangle {
                            width: 200; height: 44; radius: 6
                            color: OrvaneTheme.dark.card.color
                            border.color: OrvaneTheme.dark.card.borderColor
                            Text { anchors.centerIn: parent; text: "TAP"; color: OrvaneTheme.accent; font.family: OrvaneTheme.fontTitle; font.pixelSize: 12; font.weight: Font.Bold; font.letterSpacing: 4 }
                        }
                    }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "share tech mono hint"; color: OrvaneTheme.dark.inputField.hintColor; font.family: OrvaneTheme.dark.inputField.hintFamily; font.pixelSize: 13 }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Rajdhani body text at seventy percent"; color: OrvaneTheme.dark.textStyles.bodyLarge.color; font.family: OrvaneTheme.fontBody; font.pixelSize: 16 }
                }
            }
        }
    )"));
    QQuickItem *background = scene.find(QStringLiteral("background"));
    ASSERT_NE(background, nullptr);
    // The page fill shows between the dots and below the glows' faint tint.
    const QColor corner = scene.pixel(background, QPointF(240, 5));
    EXPECT_LT(corner.red(), 20);
    EXPECT_LT(corner.green(), 30);
    EXPECT_LT(corner.blue(), 40);
    scene.screenshot(QStringLiteral("widgets_hud"));
}

// The repeating HUD animations step together at a low rate: every frame the window draws while
// they run comes from a step, never from a frame of their own, and no phase moves more often than
// SteppedPhase::stepsPerSecond.
TEST_F(HudElements, RepeatingAnimationsStepTogetherAndDrawOnlyOnTheirSteps)
{
    ASSERT_TRUE(scene.load(R"(
        HudBackground {
            objectName: "background"
            anchors.fill: parent
            Column {
                anchors.centerIn: parent
                spacing: 20
                StatusDot { objectName: "dot"; on: true }
                Waveform { objectName: "wave"; barCount: 5; height: 12 }
            }
        }
    )"));
    const QList<SteppedPhase *> clocks = scene.window()->findChildren<SteppedPhase *>();
    ASSERT_EQ(clocks.size(), 3);
    int frames = 0;
    QObject::connect(scene.window(), &QQuickWindow::afterRendering, scene.window(), [&frames] { ++frames; },
                     Qt::DirectConnection);
    std::vector<int> steps(clocks.size());
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        WAIT_FOR(clocks[i]->ticking(), 5000);
        QObject::connect(clocks[i], &SteppedPhase::phaseChanged, clocks[i], [&steps, i] { ++steps[i]; });
    }
    frames = 0;
    QElapsedTimer watching;
    watching.start();
    WAIT_FOR(steps[0] >= 12, 10000);
    const qint64 ms = watching.elapsed();
    // Every clock moved on every tick; the window drew one frame per tick at most, and one or two
    // for an event the test itself caused.
    EXPECT_LE(std::abs(steps[1] - steps[0]), 1);
    EXPECT_LE(std::abs(steps[2] - steps[0]), 1);
    EXPECT_LE(frames, steps[0] + 2);
    EXPECT_LE(steps[0], ms * SteppedPhase::stepsPerSecond / 1000 + 2);
}

// A stepped animation stands still, where it stood, while it may not run, is hidden (also by a
// parent) or its window is not shown; it goes on from there afterwards.
TEST_F(HudElements, SteppedAnimationsStandStillWhileNotShown)
{
    ASSERT_TRUE(scene.load(R"(
        Item {
            objectName: "holder"
            anchors.fill: parent
            SteppedPhase { objectName: "clock"; period: 2000 }
        }
    )"));
    auto *clock = scene.window()->findChild<SteppedPhase *>(QStringLiteral("clock"));
    QQuickItem *holder = scene.find(QStringLiteral("holder"));
    ASSERT_TRUE(clock && holder);
    const struct {
        const char *why;
        std::function<void(bool)> set;
    } cases[] = {
        {"not running", [&](bool on) { clock->setRunning(on); }},
        {"hidden", [&](bool on) { clock->setVisible(on); }},
        {"its parent hidden", [&](bool on) { holder->setVisible(on); }},
        {"the window hidden", [&](bool on) { on ? scene.window()->show() : scene.window()->hide(); }},
    };
    for (const auto &c : cases) {
        WAIT_FOR(clock->ticking(), 5000) << c.why;
        const qreal before = clock->phase();
        WAIT_FOR(clock->phase() != before, 5000) << c.why;
        c.set(false);
        WAIT_FOR(!clock->ticking(), 5000) << c.why;
        const qreal stood = clock->phase();
        QSignalSpy moved(clock, &SteppedPhase::phaseChanged);
        c.set(true);
        WAIT_FOR(clock->ticking(), 5000) << c.why;
        WAIT_FOR(moved.count() > 0, 5000) << c.why;
        // On from where it stood: one or two steps further, not back at 0.
        const qreal ahead = std::fmod(clock->phase() - stood + 1, 1.0);
        EXPECT_LT(ahead, 0.25) << c.why;
    }
}

// A frame watch tells of the frames its window shows on the window's own thread (a window drawn on
// a render thread of its own, under Xvfb, included) and of none while it is switched off.
TEST_F(HudElements, FrameWatchTellsOfShownFramesOnTheWindowsThreadAndOfNoneWhileOff)
{
    ASSERT_TRUE(scene.load(R"(Rectangle { objectName: "box"; width: 40; height: 40; color: "red" })", {100, 100}));
    QQuickItem *box = scene.find("box");
    ASSERT_NE(box, nullptr);
    FrameWatch watch;
    int told = 0;
    bool elsewhere = false;
    QObject::connect(&watch, &FrameWatch::swapped, &watch, [&] {
        ++told;
        elsewhere = elsewhere || QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    int frames = 0;
    QObject::connect(scene.window(), &QQuickWindow::frameSwapped, scene.window(), [&frames] { ++frames; },
                     Qt::QueuedConnection);
    watch.setWindow(scene.window());

    box->setX(10);
    WAIT_FOR(told >= 1, 10000);
    EXPECT_FALSE(elsewhere);

    watch.setEnabled(false);
    told = 0;
    frames = 0;
    box->setX(20);
    WAIT_FOR(frames >= 1, 10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 0);

    watch.setEnabled(true);
    box->setX(30);
    WAIT_FOR(told >= 1, 10000);
    EXPECT_FALSE(elsewhere);
}

} // namespace
} // namespace qm
