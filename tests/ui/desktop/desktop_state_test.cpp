// The desktop shell's state without a window: placement (focus slot, dock, floating), the drag
// steps, the layout file byte for byte and what a damaged one does, the open-all arrangement and
// its masonry passes (the worked examples to the pixel), and the parts of the voice bridge that
// need no agent (phrases and keywords, summons, the speech lines, the speaking estimate).

#include "../widgets/qml_scene.h"

#include "desktop_layout.h"
#include "desktop_panels.h"
#include "desktop_shell_state.h"
#include "placed_windows_model.h"
#include "scanline_painter.h"
#include "qstring_print.h"
#include "wait.h"

#include "platform/app_folder.h"
#include "platform/clock.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace qm {
namespace {

using namespace std::chrono_literals;

DesktopShellTimes shortTimes()
{
    DesktopShellTimes t;
    t.poll = 20ms;
    t.arrange = 30ms;
    t.focus = 30ms;
    t.speech = 30ms;
    t.reopen = 10ms;
    t.speakSecond = 10ms;
    return t;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A shell on a temporary application folder, started and sized like a 1560 × 960 window.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        _folder = std::make_unique<AppFolder::Override>(_dir.path() + u"/app"_qs);
    }

    DesktopShellState &shell(QSizeF area = {1560, 960})
    {
        _shell = std::make_unique<DesktopShellState>(shortTimes());
        _shell->setArea(area.width(), area.height());
        _shell->start();
        return *_shell;
    }

    QString file() const { return AppFolder::hudLayoutFile(); }
    QStringList folderEntries() const { return QDir(_dir.path() + u"/app"_qs).entryList(QDir::Files); }

    QTemporaryDir _dir;
    std::unique_ptr<AppFolder::Override> _folder;
    std::unique_ptr<DesktopShellState> _shell;
};

// ---------- the panel table ----------

TEST(DesktopPanels, TenRowsInOrderAndEveryIconDrawn)
{
    QStringList ids;
    for (const PDef &def : kPanels())
        ids.push_back(def.id);
    EXPECT_EQ(ids, (QStringList{u"chat"_qs, u"consensus"_qs, u"nethealth"_qs, u"blocks"_qs, u"chainaccounts"_qs,
                                u"limits"_qs, u"settings"_qs, u"wallet"_qs, u"market"_qs, u"apps"_qs}));
    EXPECT_EQ(DesktopShellState::_def(u"limits"_qs).title, u"LIMITS OF ORVANE"_qs);
    EXPECT_EQ(findPanel(u"nope"_qs), nullptr);
    EXPECT_TRUE(DesktopShellState::_def(u"settings"_qs).wide);
    EXPECT_TRUE(DesktopShellState::_def(u"market"_qs).scrolls);
    EXPECT_EQ(arrangedOrder(), (QStringList{u"chat"_qs, u"limits"_qs, u"nethealth"_qs, u"wallet"_qs,
                                            u"chainaccounts"_qs, u"market"_qs, u"blocks"_qs, u"consensus"_qs,
                                            u"settings"_qs, u"apps"_qs}));
    EXPECT_EQ(rank(0xFFFF5A5A), 6);
    EXPECT_EQ(rank(0xFF123456), 7);
}

// ---------- placement and drag ----------

TEST_F(ShellFixture, FocusingADockedPanelMovesItIntoTheSlotAndBack)
{
    DesktopShellState &s = shell();
    s._summon(u"wallet"_qs);
    s._summon(u"chat"_qs);
    s._focus(u"wallet"_qs);
    auto w = s._panels();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].key, u"focus-wallet"_qs);
    EXPECT_EQ(w[0].at, QPointF(64, 70));
    EXPECT_EQ(w[0].width, 440);
    EXPECT_EQ(w[0].maxHeight, 960 - 54 - 32);
    EXPECT_TRUE(w[0].focused);
    EXPECT_EQ(w[1].key, u"dock-chat"_qs);
    EXPECT_EQ(w[1].maxHeight, 420);

    s._focus(u"wallet"_qs);
    w = s._panels();
    EXPECT_EQ(w[0].key, u"dock-wallet"_qs);
    EXPECT_EQ(w[1].key, u"dock-chat"_qs);

    // A floating panel only lights up where it is, drawn above the docked ones.
    s._togglePin(u"chat"_qs);
    s._focus(u"chat"_qs);
    w = s._panels();
    EXPECT_EQ(w.back().key, u"float-chat"_qs);
    EXPECT_EQ(w.back().at, QPointF(80, 90));
    EXPECT_TRUE(w.back().focused);
    EXPECT_EQ(w.back().width, 400);
    EXPECT_EQ(w.back().maxHeight, 460);
}

// The rows of one place follow each new list by removals, moves and insertions, as a checked model
// (every persistent index kept right), also when a view answering a row signal sets another list
// meanwhile (a panel body made for a new row can turn the event loop, where the shell's timers run:
// the application crashed in endMoveRows) and when a list names a key twice.
TEST(DesktopPlacedWindows, RowsFollowEveryListAlsoWhenSetAgainMeanwhile)
{
    auto rows = [](const QString &keys) {
        std::vector<PlacedWindow> out;
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            PlacedWindow w;
            w.key = key;
            w.id = key;
            out.push_back(w);
        }
        return out;
    };
    auto keys = [](const PlacedWindowsModel &m) {
        QStringList out;
        for (const PlacedWindow &w : m.rows())
            out << w.key;
        return out.join(u' ');
    };
    PlacedWindowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const QString &list : {u"a b c"_qs, u"c a b"_qs, u"b"_qs, u"d b a e"_qs, u"e d c b a"_qs, u""_qs, u"a"_qs}) {
        std::vector<QPersistentModelIndex> kept;
        for (int i = 0; i < model.count(); ++i)
            kept.emplace_back(model.index(i));
        std::vector<QString> keptKeys;
        for (const auto &k : kept)
            keptKeys.push_back(k.data(PlacedWindowsModel::KeyRole).toString());
        model.set(rows(list));
        EXPECT_EQ(keys(model), list);
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (kept[i].isValid())
                EXPECT_EQ(kept[i].data(PlacedWindowsModel::KeyRole).toString(), keptKeys[i]) << list.toStdString();
    }

    // Set again from inside: the later list is where the rows end.
    model.set(rows(u"a b"_qs));
    bool again = true;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [&] {
        if (std::exchange(again, false))
            model.set(rows(u"x b"_qs));
    });
    model.set(rows(u"b c a"_qs));
    EXPECT_EQ(keys(model), u"x b"_qs);

    // A key named twice makes one row.
    model.set(rows(u"a a b a"_qs));
    EXPECT_EQ(keys(model), u"a b"_qs);
}

// A launcher button's tip waits until the pointer has rested 300 ms on it and goes when it leaves;
// the scanlines (black at alpha 5 on every fourth row) are laid out once per size, however often
// the window draws.
TEST(DesktopBars, TheLauncherTipWaitsAndTheScanlinesAreLaidOutOncePerSize)
{
    test::QmlScene scene;
    ASSERT_TRUE(scene.load(R"(
        Rectangle { anchors.fill: parent; color: "white" }
        LauncherButton { objectName: "launcherTest"; x: 10; y: 10; icon: "settings"; tip: "SETTINGS" }
        ScanlinePainter { objectName: "lines"; anchors.fill: parent }
    )", {300, 200}));
    scene.settle();
    QQuickItem *button = scene.find(u"launcherTest"_qs);
    ASSERT_NE(button, nullptr);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QElapsedTimer rested;
    QTest::mouseMove(scene.window(), centre);
    rested.start();
    EXPECT_FALSE(button->property("tipShown").toBool());
    WAIT_FOR(button->property("tipShown").toBool(), 5000);
    EXPECT_GE(rested.elapsed(), 300);
    EXPECT_TRUE(scene.shows(u"launcherTestTip"_qs));
    QTest::mouseMove(scene.window(), QPoint(250, 180));
    WAIT_FOR(!button->property("tipShown").toBool(), 5000);

    auto *lines = scene.window()->findChild<ScanlinePainter *>(u"lines"_qs);
    ASSERT_NE(lines, nullptr);
    for (int i = 0; i < 3; ++i)
        scene.window()->grabWindow();
    EXPECT_EQ(lines->layouts(), 1);
    scene.window()->resize(320, 240);
    WAIT_FOR(lines->width() == 320, 5000);
    const QImage image = scene.window()->grabWindow();
    EXPECT_EQ(lines->layouts(), 2);
    // White under the lines: 250 on a line's row (alpha 5 of black), 255 between, to the last row.
    ASSERT_EQ(image.size(), QSize(320, 240));
    for (const int y : {0, 1, 2, 3, 4, 5, 236, 237, 238, 239})
        for (const int x : {0, 160, 319})
            EXPECT_EQ(image.pixelColor(x, y).red(), y % 4 == 0 ? 250 : 255) << x << "," << y;
}

// The overlay's lines where it covers only some areas: each row's spans inside them, overlapping
// areas joined (a pixel is never darkened twice), a row in an area whose edges pass its centre.
TEST(DesktopBars, ScanlinesOverAreasCoverEachPixelOnce)
{
    const QList<QRectF> areas{{0, 0, 100, 6}, {80, 2, 40, 9.4}, {10, 9.6, 5, 9}, {200, 0, 10, 30}};
    // Lines from row 1 of a 150 x 20 item: the last area lies outside it.
    const QList<QRectF> expected{
        {0, 1, 100, 1},                  // the first area
        {0, 5, 120, 1},                  // the first and the second, joined
        {80, 9, 40, 1},                  // the second; the third starts past row 9's centre
        {10, 13, 5, 1}, {10, 17, 5, 1},  // the third, whose end passes row 17's centre
    };
    EXPECT_EQ(ScanlinePainter::lines({150, 20}, 1, &areas), expected);
    // Without areas: the whole width, every fourth row from the first line.
    EXPECT_EQ(ScanlinePainter::lines({30, 9}, 3, nullptr), (QList<QRectF>{{0, 3, 30, 1}, {0, 7, 30, 1}}));
}

// The brain map and a resting tile that carry the window's scanlines in their own pictures look as
// they did under the overlay of lines: three thirds of one window, each a map at an odd row with a
// tile at a fraction of a pixel, the first drawing its own lines, the second under the overlay,
// the third with no lines (to see that the lines show at all).
TEST(DesktopBars, LinesDrawnIntoTheMapAndATileLookAsTheOverlaysDid)
{
    test::QmlScene scene;
    QByteArray items;
    const char *names[] = {"Baked", "Overlaid", "Bare"};
    for (int third = 0; third < 3; ++third) {
        items += QStringLiteral(R"(
            Item {
                x: %1; y: 37; width: 300; height: 260
                GraphPainter { anchors.fill: parent; scanlines: %2 }
                PanelWindow {
                    objectName: "tile%3"
                    x: 60.4; y: 50.6; width: 180; maxHeight: 140
                    tile: true
                    def: ({title: "BLOCKS", accent: "#22e0ff"})
                    restFraction: Qt.point(0.4, 0.6)
                    restY: 37 + 50.6
                    scanlines: %2
                }
            })")
                     .arg(third * 320)
                     .arg(third == 0 ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(QString::fromLatin1(names[third]))
                     .toUtf8();
    }
    items += R"(ScanlinePainter { anchors.fill: parent; whole: false; areas: [Qt.rect(320, 0, 300, 340)] })";
    ASSERT_TRUE(scene.load(items, {940, 340}));
    for (const char *name : names) {
        QQuickItem *tile = scene.find(QStringLiteral("tile") + QString::fromLatin1(name));
        ASSERT_NE(tile, nullptr);
        WAIT_FOR(tile->scale() == 1, 5000);
    }
    // The tile's picture rests with its top on row 45 of the window (42 above the card's row 87):
    // its lines start three rows down.
    auto *tileLines = test::QmlScene::within<ScanlinePainter>(scene.find(u"tileBaked"_qs), u"panelScanlines"_qs);
    ASSERT_NE(tileLines, nullptr);
    EXPECT_TRUE(tileLines->isVisible());
    EXPECT_EQ(tileLines->firstLine(), 3);
    scene.settle();
    const QImage image = scene.grab().convertToFormat(QImage::Format_RGB32);
    const auto apart = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    int worst = 0;
    int lined = 0;
    for (int y = 37; y < 297; ++y)
        for (int x = 0; x < 300; ++x) {
            const QRgb baked = image.pixel(x, y);
            worst = std::max(worst, apart(baked, image.pixel(x + 320, y)));
            lined += apart(baked, image.pixel(x + 640, y)) > 0;
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(lined, 1000) << "the lines show nowhere";
    scene.screenshot(QStringLiteral("desktop_lines_drawn_in"));
}

TEST(DesktopDrag, FirstDragFloatsUnderThePointerAndDropsSnapToTheGrid)
{
    struct Start {
        QPointF pointer;
        QPointF at;
    };
    for (const Start &c : {Start{{500, 300}, {320, 284}}, Start{{100, 20}, {8, 58}}, Start{{188, 74}, {8, 58}}})
        EXPECT_EQ(dragStartPosition(c.pointer), c.at) << c.pointer.x() << "," << c.pointer.y();

    struct Snap {
        double in;
        double out;
    };
    for (const Snap &c : {Snap{101, 104}, Snap{99.9, 96}, Snap{100, 104}, Snap{99.99, 96}, Snap{4, 8}, Snap{3.9, 0}})
        EXPECT_EQ(snapToGrid({c.in, c.in}), QPointF(c.out, c.out)) << c.in;

    const QSizeF area(1560, 960);
    EXPECT_EQ(dragMove({100, 100}, {-500, -500}, area), QPointF(0, 46));
    EXPECT_EQ(dragMove({1400, 880}, {500, 500}, area), QPointF(1420, 900));
    EXPECT_EQ(dragMove({100, 100}, {12.5, -4}, area), QPointF(112.5, 96));
}

TEST_F(ShellFixture, DraggingADockedPanelFloatsItAndEndsOnTheGrid)
{
    DesktopShellState &s = shell();
    s._summon(u"blocks"_qs);
    s._dragStart(u"blocks"_qs, 900, 400);
    EXPECT_EQ(s.positions().value(u"blocks"_qs), QPointF(720, 384));
    EXPECT_EQ(s.dragging(), u"blocks"_qs);
    EXPECT_EQ(s.focused(), u"blocks"_qs);
    s._dragUpdate(u"blocks"_qs, 5, 3);
    s._dragEnd(u"blocks"_qs);
    EXPECT_EQ(s.positions().value(u"blocks"_qs), QPointF(728, 384));
    EXPECT_TRUE(s.dragging().isEmpty());
    // Not pinned: the drop writes nothing.
    EXPECT_FALSE(QFile::exists(file()));

    // Closed, it keeps its place and floats there again.
    s._close(u"blocks"_qs);
    s._summon(u"blocks"_qs);
    EXPECT_EQ(s._panels().back().key, u"float-blocks"_qs);
    EXPECT_EQ(s._panels().back().at, QPointF(728, 384));
}

// ---------- the layout file ----------

TEST_F(ShellFixture, TheFileFollowsThePinnedPanelsByteForByte)
{
    DesktopShellState &s = shell();
    s._summon(u"wallet"_qs);
    s._togglePin(u"wallet"_qs);
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":false},"wallet":{"x":80.0,"y":90.0,"pinned":true,"open":true}})");
    s._summon(u"chat"_qs);
    s._togglePin(u"chat"_qs);
    s._toggleCollapse(u"chat"_qs);
    s._dragStart(u"chat"_qs, 0, 0);
    s._dragUpdate(u"chat"_qs, 221, 301.5);
    s._dragEnd(u"chat"_qs);
    s._close(u"wallet"_qs);
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":false},"wallet":{"x":80.0,"y":90.0,"pinned":true,"open":false},)"
                               R"("chat":{"x":304.0,"y":392.0,"c":true,"pinned":true,"open":true}})");
    // Unpinning an open floating panel docks it and drops its member at once.
    s._focus(u"chat"_qs);
    s._togglePin(u"chat"_qs);
    EXPECT_EQ(s._panels().front().key, u"dock-chat"_qs);
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":false},"wallet":{"x":80.0,"y":90.0,"pinned":true,"open":false}})");

    s._closeAll();
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":false}})");
    EXPECT_TRUE(s.open().isEmpty());
    EXPECT_TRUE(s.pinned().isEmpty());
}

TEST_F(ShellFixture, APinnedClosedPanelIsSummonedWhereTheFilePutIt)
{
    writeFile(file(), R"({"_meta":{"overview":true},"wallet":{"x":300,"y":200,"pinned":true,"open":false}})");
    DesktopShellState &s = shell();
    EXPECT_TRUE(s.overview());
    EXPECT_TRUE(s.open().isEmpty());
    s._summon(u"wallet"_qs);
    const auto w = s._panels();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].key, u"float-wallet"_qs);
    EXPECT_EQ(w[0].at, QPointF(300, 200));
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":true},"wallet":{"x":300.0,"y":200.0,"pinned":true,"open":true}})");
    // Only the file's own members: no copy was put aside.
    EXPECT_EQ(folderEntries(), QStringList{u"hud_layout.json"_qs});
}

TEST_F(ShellFixture, PanelsMarkedOpenReopenAfterTheFirstFrameInFileOrderEachOnce)
{
    writeFile(file(), R"({"blocks":{"pinned":true,"open":true},"chat":{"x":8,"y":60,"pinned":true,"open":true},)"
                      R"("wallet":{"pinned":true,"open":false}})");
    DesktopShellState &s = shell();
    EXPECT_EQ(s.reopenIds(), (QStringList{u"blocks"_qs, u"chat"_qs}));
    EXPECT_TRUE(s.open().isEmpty());
    // Chat is opened by hand meanwhile: the reopen step does not add it twice.
    s._summon(u"chat"_qs);
    EXPECT_FALSE(s.timerRunning(u"reopen"_qs));
    s.frameDrawn();
    WAIT_FOR(s.reopenIds().isEmpty(), 5000);
    // The chat the user summoned stays above the panel reopened at the default place over its
    // header, which makes room below it.
    EXPECT_EQ(s.open(), (QStringList{u"blocks"_qs, u"chat"_qs}));
    const QPointF chat = s.positions().value(u"chat"_qs);
    EXPECT_EQ(chat, QPointF(52, 62));
    EXPECT_EQ(s.positions().value(u"blocks"_qs).x(), 80);
    EXPECT_GE(s.positions().value(u"blocks"_qs).y(), chat.y() + kMinPanelHeight);
}

TEST(DesktopLayoutFile, ReadingTakesWhatItCanAndSaysWhetherItTookAll)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList pinned;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"ours", R"({"_meta":{"overview":false},"wallet":{"x":1.0,"y":2.0,"pinned":true,"open":false}})",
         {u"wallet"_qs}, true},
        {"pinned false", R"({"wallet":{"x":1,"y":2,"pinned":false,"open":true},"chat":{"pinned":true}})",
         {u"chat"_qs}, false},
        {"pinned missing", R"({"wallet":{"x":1,"y":2,"open":true}})", {}, false},
        {"bad member skipped, later kept", R"({"chat":{"pinned":true},"wallet":{"x":"300","pinned":true},"blocks":{"pinned":true}})",
         {u"chat"_qs, u"blocks"_qs}, false},
        {"member not an object", R"({"chat":[1],"blocks":{"pinned":true}})", {u"blocks"_qs}, false},
        {"meta not an object", R"({"_meta":3,"blocks":{"pinned":true}})", {u"blocks"_qs}, false},
        {"foreign key", R"({"nope":{"pinned":true},"blocks":{"pinned":true}})", {u"blocks"_qs}, false},
        {"top level array", R"([{"blocks":{"pinned":true}}])", {}, false},
        {"not JSON", "{\"blocks\":", {}, false},
        {"a NUL and what follows it", QByteArray(R"({"blocks":{"pinned":true}})") + QByteArray(1, '\0') + "{}", {}, false},
        {"empty", "", {}, false},
        {"huge number", R"({"chat":{"x":1e999,"pinned":true},"blocks":{"pinned":true}})", {}, false},
        {"deep nesting", QByteArray(30000, '[') + QByteArray(30000, ']'), {}, false},
        {"too large", "{\"_meta\":{},\"x\":\"" + QByteArray(kLayoutFileLimit, 'a') + "\"}", {}, false},
    };
    for (const Case &c : cases) {
        const LayoutRead r = readLayout(c.bytes);
        EXPECT_EQ(r.layout.pinned, c.pinned) << c.name;
        EXPECT_EQ(r.whole, c.whole) << c.name;
    }

    // Sizes need both members, each in (0, 4000], and are taken at least a panel's minimum; a
    // position is taken as it stands.
    struct Size {
        const char *member;
        std::optional<QSizeF> size;
    };
    for (const Size &c : {Size{R"({"pinned":true,"w":500})", std::nullopt},
                          Size{R"({"pinned":true,"w":500,"h":300})", QSizeF(500, 300)},
                          Size{R"({"pinned":true,"w":500,"h":4000})", QSizeF(500, 4000)},
                          Size{R"({"pinned":true,"w":500,"h":4000.5})", std::nullopt},
                          Size{R"({"pinned":true,"w":50,"h":20})", QSizeF(kMinPanelWidth, kMinPanelHeight)},
                          Size{R"({"pinned":true,"w":0,"h":300})", std::nullopt},
                          Size{R"({"pinned":true,"w":-5,"h":300})", std::nullopt}}) {
        const LayoutRead r = readLayout("{\"chat\":" + QByteArray(c.member) + "}");
        ASSERT_EQ(r.layout.pinned, QStringList{u"chat"_qs}) << c.member;
        EXPECT_EQ(r.layout.size.contains(u"chat"_qs), c.size.has_value()) << c.member;
        if (c.size)
            EXPECT_EQ(r.layout.size.value(u"chat"_qs), *c.size) << c.member;
        EXPECT_EQ(r.layout.pos.value(u"chat"_qs), QPointF(80, 90)) << c.member;
    }
}

TEST_F(ShellFixture, AFileNotTakenWholeIsMovedAsideBeforeTheFirstSave)
{
    const QByteArray damaged = R"({"chat":{"pinned":true},"wallet":{"x":"300","pinned":true},"blocks":{"pinned":true,"x":5000,"y":-10}})";
    writeFile(file(), damaged);
    FixedClock clock(QDateTime(QDate(2026, 12, 15), QTime(20, 30, 1), Qt::UTC));
    Clock::Override useClock(clock);
    DesktopShellState &s = shell();
    EXPECT_EQ(s.pinned(), (QStringList{u"chat"_qs, u"blocks"_qs}));
    // A position from a larger screen is brought onto this one, clear of the launcher and the top
    // bar.
    EXPECT_EQ(s.positions().value(u"blocks"_qs), QPointF(1148, 62));
    s._toggleCollapse(u"chat"_qs);
    const QStringList entries = folderEntries();
    ASSERT_EQ(entries.size(), 2) << entries.join(u' ').toStdString();
    const QString aside = entries[0] == u"hud_layout.json" ? entries[1] : entries[0];
    EXPECT_TRUE(aside.startsWith(u"hud_layout-2026121")) << aside.toStdString();
    EXPECT_EQ(readAll(_dir.path() + u"/app/"_qs + aside), damaged);
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":false},"chat":{"x":80.0,"y":90.0,"c":true,"pinned":true,"open":false},)"
                               R"("blocks":{"x":1148.0,"y":62.0,"pinned":true,"open":false}})");
    // The next save replaces our own file; nothing more is put aside.
    s._toggleCollapse(u"chat"_qs);
    EXPECT_EQ(folderEntries().size(), 2);
}

// A layout saved on a larger screen comes back with every panel on this one, at least its minimum
// size of it in view; a place that is on the screen stays as it was.
TEST_F(ShellFixture, ALayoutReadAtStartKeepsEveryPanelOnTheScreen)
{
    writeFile(file(), R"({"chat":{"x":2400,"y":1300,"w":50,"h":20,"pinned":true,"open":true},)"
                      R"("wallet":{"x":-300,"y":20,"pinned":true,"open":true},)"
                      R"("blocks":{"x":100,"y":120,"pinned":true,"open":true},)"
                      R"("market":{"x":200,"y":90,"w":3000,"h":500,"pinned":true,"open":true}})");
    DesktopShellState &s = shell({1024, 700});
    EXPECT_EQ(s.sizes().value(u"chat"_qs), QSizeF(kMinPanelWidth, kMinPanelHeight));
    EXPECT_EQ(s.positions().value(u"chat"_qs), QPointF(1024 - 12 - kMinPanelWidth, 700 - 12 - kMinPanelHeight));
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(52, 62));
    EXPECT_EQ(s.positions().value(u"blocks"_qs), QPointF(100, 120));
    // Wider than the screen: as wide as it has room for.
    EXPECT_EQ(s.sizes().value(u"market"_qs), QSizeF(1024 - 72, 500));
    EXPECT_EQ(s.positions().value(u"market"_qs), QPointF(1024 - 12 - (1024 - 72), 90));
}

// Summoning a floating panel that lies off the screen brings it into view: a window moves onto
// the screen above the others, a tile of the overview shows enlarged and keeps its place.
TEST_F(ShellFixture, SummoningAPanelOffTheScreenBringsItIntoView)
{
    DesktopShellState &s = shell();
    s._summon(u"wallet"_qs);
    s._summon(u"blocks"_qs);
    s._dragStart(u"wallet"_qs, 1300, 600);
    s._dragEnd(u"wallet"_qs);
    s._dragStart(u"blocks"_qs, 400, 300);
    s._dragEnd(u"blocks"_qs);
    const QPointF dropped = s.positions().value(u"wallet"_qs);
    EXPECT_EQ(dropped, QPointF(1120, 584));
    s._measure(u"wallet"_qs, 300);
    // On the full screen it lies in view: a summon leaves it.
    s._summon(u"wallet"_qs);
    EXPECT_EQ(s.positions().value(u"wallet"_qs), dropped);
    // The window is made smaller.
    s.setArea(1024, 700);
    s._summon(u"wallet"_qs);
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(1024 - 12 - 400, 700 - 12 - 300));
    EXPECT_EQ(s.open().back(), u"wallet"_qs);
    EXPECT_EQ(s._panels().back().key, u"float-wallet"_qs);
    EXPECT_TRUE(s.zoomed().isEmpty());

    // Open all on the desktop mode's smallest window: the arrangement stacks the tiles as cards,
    // the first of each column under the next. Summoned, it shows enlarged and keeps its place; the
    // last one, seen whole, is only lit.
    s.setArea(1100, 720);
    s._openAllArranged();
    for (const QString &id : s.open())
        s._measure(id, 300);
    s.frameDrawn();
    const QString under = s.open().front();
    const QPointF packed = s.positions().value(under);
    ASSERT_LT(s.positions().value(s.open()[1]).y(), packed.y() + 300);
    s._summon(under);
    EXPECT_EQ(s.zoomed(), under);
    EXPECT_EQ(s.positions().value(under), packed);
    EXPECT_TRUE(s.arranged());
    s._unzoom();
    s._summon(s.open().back());
    EXPECT_TRUE(s.zoomed().isEmpty());
    EXPECT_EQ(s.focused(), s.open().back());
}

TEST_F(ShellFixture, AnUnwritablePlaceIsSilentAndChangesNoState)
{
    // The folder's place is taken by a file (root writes through a read-only mode, so this is the
    // unwritable place every user gets).
    QFile blocker(_dir.path() + u"/app"_qs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DesktopShellState &s = shell();
    s._summon(u"wallet"_qs);
    s._togglePin(u"wallet"_qs);
    s._toggleCollapse(u"wallet"_qs);
    EXPECT_EQ(s.pinned(), QStringList{u"wallet"_qs});
    EXPECT_EQ(s.collapsed(), QStringList{u"wallet"_qs});
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(80, 90));
    EXPECT_FALSE(QFileInfo(file()).exists());
}

// ---------- open-all and the masonry repack ----------

const PanelHeights kExampleHeights = {
    {u"chat"_qs, 420},          {u"limits"_qs, 380}, {u"nethealth"_qs, 300}, {u"wallet"_qs, 460},
    {u"chainaccounts"_qs, 260}, {u"market"_qs, 500}, {u"blocks"_qs, 240},    {u"consensus"_qs, 320},
    {u"settings"_qs, 600},      {u"apps"_qs, 280},
};

TEST(DesktopRepack, TheWorkedExamplesToThePixel)
{
    struct Case {
        QSizeF area;
        PanelPoints expected;
    };
    const std::vector<Case> cases = {
        {{3000, 1200},
         {{u"chat"_qs, {60, 66}},
          {u"limits"_qs, {60, 498}},
          {u"blocks"_qs, {472, 66}},
          {u"consensus"_qs, {472, 318}},
          {u"settings"_qs, {472, 650}},
          {u"nethealth"_qs, {2176, 95}},
          {u"wallet"_qs, {2176, 407}},
          {u"chainaccounts"_qs, {2588, 95}},
          {u"market"_qs, {2588, 367}},
          {u"apps"_qs, {2588, 879}}}},
        // One column per side, which the tiles would run past the bottom of: a stack of cards, the
        // last one ending at the bottom (948), the others each showing the same part of 70.5 on the
        // left (282 for four) and 150.5 on the right (602 for four).
        {{1560, 960},
         {{u"chat"_qs, {60, 66}},
          {u"limits"_qs, {60, 136.5}},
          {u"blocks"_qs, {60, 207}},
          {u"consensus"_qs, {60, 277.5}},
          {u"settings"_qs, {60, 348}},
          {u"nethealth"_qs, {1148, 66}},
          {u"wallet"_qs, {1148, 216.5}},
          {u"chainaccounts"_qs, {1148, 367}},
          {u"market"_qs, {1148, 517.5}},
          {u"apps"_qs, {1148, 668}}}},
        // The left side has 42 for four steps: each is a header and a gap (46), and the tall last
        // tile runs past the bottom (708) below its header.
        {{1100, 720},
         {{u"chat"_qs, {60, 66}},
          {u"limits"_qs, {60, 112}},
          {u"blocks"_qs, {60, 158}},
          {u"consensus"_qs, {60, 204}},
          {u"settings"_qs, {60, 250}},
          {u"nethealth"_qs, {688, 66}},
          {u"wallet"_qs, {688, 156.5}},
          {u"chainaccounts"_qs, {688, 247}},
          {u"market"_qs, {688, 337.5}},
          {u"apps"_qs, {688, 428}}}},
    };
    for (const Case &c : cases) {
        RepackInput in;
        in.open = arrangedOrder();
        in.heights = kExampleHeights;
        const auto pass = repackGrid(c.area, in);
        ASSERT_TRUE(pass);
        EXPECT_TRUE(pass->moved);
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(pass->pos.value(it.key()), it.value())
                << c.area.width() << " " << it.key().toStdString() << " " << pass->pos.value(it.key()).x() << ","
                << pass->pos.value(it.key()).y();
    }

    // The shell keeps the right side's columns below its voice buttons.
    RepackInput clear;
    clear.open = arrangedOrder();
    clear.heights = kExampleHeights;
    clear.rightTop = kVoiceButtonsClear;
    const auto below = repackGrid({3000, 1200}, clear);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->pos.value(u"nethealth"_qs), QPointF(2176, kVoiceButtonsClear));
    EXPECT_EQ(below->pos.value(u"wallet"_qs), QPointF(2176, kVoiceButtonsClear + 312));
    EXPECT_EQ(below->pos.value(u"chat"_qs), QPointF(60, 66));

    // A few tiles sit centred between the top and the bottom.
    RepackInput few;
    few.open = {u"chat"_qs, u"nethealth"_qs};
    few.heights = {{u"chat"_qs, 200}, {u"nethealth"_qs, 100}};
    const auto centred = repackGrid({1560, 960}, few);
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->pos.value(u"chat"_qs), QPointF(60, 66 + (948 - 266) / 2.0));
    EXPECT_EQ(centred->pos.value(u"nethealth"_qs), QPointF(1148, 66 + (948 - 166) / 2.0));
    // Unchanged positions are no move.
    few.pos = centred->pos;
    EXPECT_FALSE(repackGrid({1560, 960}, few)->moved);
    // One tile not measured yet: no pass.
    few.heights.remove(u"chat"_qs);
    EXPECT_FALSE(repackGrid({1560, 960}, few));
}

// The open panels whose header lies off the area or under a floating window drawn above it.
QStringList headersOutOfReach(const QStringList &open, const PanelPoints &pos, const PanelHeights &heights, QSizeF area)
{
    QStringList out;
    for (qsizetype i = 0; i < open.size(); ++i) {
        const QPointF at = pos.value(open[i]);
        const QRectF header(at, QSizeF(kFloatWidth, kHeaderHeight));
        bool covered = !QRectF(QPointF(0, 54), area).contains(header);
        for (qsizetype j = i + 1; j < open.size(); ++j)
            covered = covered || QRectF(pos.value(open[j]), QSizeF(kFloatWidth, heights.value(open[j]))).intersects(header);
        if (covered)
            out << open[i];
    }
    return out;
}

// Whatever the window and the tiles, every tile's header lies in the window, clear of the tiles
// drawn above it, and each column keeps the arrangement's order from the top down.
TEST(DesktopRepack, EveryTilesHeaderLiesInTheWindowClearOfTheTilesAbove)
{
    auto all = [](double h) {
        PanelHeights out;
        for (const QString &id : arrangedOrder())
            out.insert(id, h);
        return out;
    };
    const std::vector<PanelHeights> heights = {kExampleHeights, all(846.72), all(120), all(500), all(60)};
    for (const QSizeF area : {QSizeF(1100, 720), QSizeF(1560, 960), QSizeF(1920, 1080), QSizeF(3000, 1200)}) {
        for (const PanelHeights &h : heights) {
            RepackInput in;
            in.open = arrangedOrder();
            in.heights = h;
            in.rightTop = kVoiceButtonsClear;
            const auto pass = repackGrid(area, in);
            ASSERT_TRUE(pass);
            const std::string name = QString::number(area.width()).toStdString() + " " + std::to_string(h.value(u"apps"_qs));
            EXPECT_EQ(headersOutOfReach(in.open, pass->pos, h, area), QStringList()) << name;
            for (qsizetype i = 0; i < in.open.size(); ++i)
                for (qsizetype j = i + 1; j < in.open.size(); ++j) {
                    const QPointF a = pass->pos.value(in.open[i]);
                    const QPointF b = pass->pos.value(in.open[j]);
                    if (a.x() == b.x())
                        EXPECT_LT(a.y(), b.y()) << name << " " << in.open[i].toStdString() << " " << in.open[j].toStdString();
                }
        }
    }
}

// Whatever the window (900 × 600 to 3840 × 2160), the tiles open and their heights, every pass of
// the arrangement lays each tile in the window, ending at its bottom at the latest (cut there), its
// header clear of the tiles drawn above it, and leaves the map a band of kMapRoom clear of every
// tile for its buttons and its node card. Random cases from a fixed seed.
TEST(DesktopRepack, EveryTileLiesInTheWindowAndLeavesTheMapItsRoom)
{
    std::mt19937 random(1560);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    for (int pass = 0; pass < 2000; ++pass) {
        const QSizeF area(std::round(uniform(900, 3840)), std::round(uniform(600, 2160)));
        RepackInput in;
        for (const QString &id : arrangedOrder())
            if (random() % 5 != 0 || in.open.isEmpty())
                in.open << id;
        for (const QString &id : in.open) {
            const double h = std::round(random() % 3 == 0 ? uniform(60, 300) : uniform(300, 2000));
            in.heights.insert(id, h);
            in.size.insert(id, QSizeF(400, 4000));
        }
        in.rightTop = kVoiceButtonsClear;
        const auto packed = repackGrid(area, in);
        ASSERT_TRUE(packed);
        const std::string name = std::to_string(pass) + ": " + std::to_string(area.width()) + " x "
            + std::to_string(area.height()) + ", " + std::to_string(in.open.size()) + " tiles";
        const double bottom = area.height() - 12;
        const auto tile = [&](const QString &id) {
            const double h = std::min(packed->size.value(id).height(), in.heights.value(id));
            return QRectF(packed->pos.value(id), QSizeF(400, packed->cut.value(id, h)));
        };
        std::vector<std::pair<double, double>> spans;
        for (qsizetype i = 0; i < in.open.size(); ++i) {
            const QRectF r = tile(in.open[i]);
            spans.emplace_back(r.left(), r.right());
            EXPECT_TRUE(QRectF(0, 54, area.width(), bottom - 54).contains(r)) << name << ": " << in.open[i].toStdString();
            const QRectF header(r.topLeft(), QSizeF(400, kHeaderHeight));
            for (qsizetype j = i + 1; j < in.open.size(); ++j)
                EXPECT_FALSE(tile(in.open[j]).intersects(header))
                    << name << ": " << in.open[i].toStdString() << " under " << in.open[j].toStdString();
        }
        // The widest stretch of the width between the launcher and the right edge that no tile covers.
        std::ranges::sort(spans);
        double widest = 0;
        double from = 52;
        for (const auto &[left, right] : spans) {
            widest = std::max(widest, left - from);
            from = std::max(from, right);
        }
        widest = std::max(widest, area.width() - 12 - from);
        EXPECT_GE(widest, kMapRoom) << name;
    }
}

TEST_F(ShellFixture, OpenAllArrangesThePanelsAndAPassCutsATallTileToTheCap)
{
    DesktopShellState &s = shell();
    s._openAllArranged();
    EXPECT_EQ(s.open(), arrangedOrder());
    EXPECT_TRUE(s.overview());
    EXPECT_TRUE(s.arranged());
    EXPECT_EQ(s.pinned().size(), 10);
    EXPECT_EQ(s.positions().value(u"apps"_qs), QPointF(580, 380));
    EXPECT_EQ(s.sizes().value(u"apps"_qs), QSizeF(400, 4000));
    for (const PlacedWindow &w : s._panels())
        EXPECT_TRUE(w.tile && w.slot == u"float") << w.key.toStdString();

    // The frame came before every tile was laid out: nothing moves, nothing is written.
    for (auto it = kExampleHeights.cbegin(); it != kExampleHeights.cend(); ++it)
        if (it.key() != u"apps")
            s._measure(it.key(), it.key() == u"chat" ? 900 : it.value());
    s.frameDrawn();
    EXPECT_EQ(s.positions().value(u"chat"_qs), QPointF(580, 380));
    EXPECT_FALSE(QFile::exists(file()));

    s._measure(u"apps"_qs, 280);
    QSignalSpy changes(&s, &DesktopShellState::changed);
    s._repackGrid();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(s.sizes().value(u"chat"_qs), QSizeF(400, 846.72));
    EXPECT_EQ(s.positions().value(u"chat"_qs), QPointF(60, 66));
    // Below it the column's headers would run past the bottom: it is a stack of cards, whose
    // last tile (apps, 280) ends at the bottom, each one before it showing 602 / 4.
    EXPECT_EQ(s.positions().value(u"limits"_qs), QPointF(60, 66 + 150.5));
    EXPECT_EQ(s.positions().value(u"apps"_qs), QPointF(60, 948 - 280));
    EXPECT_TRUE(readAll(file()).contains(R"("chat":{"x":60.0,"y":66.0,"w":400.0,"h":846.72,"pinned":true,"open":true})"));
    EXPECT_TRUE(readAll(file()).startsWith(R"({"_meta":{"overview":true,"arranged":true})"));

    // The 2 s timer keeps passing while arranged; a drag ends it and leaves every tile in place.
    EXPECT_TRUE(s.timerRunning(u"arrange"_qs));
    s._dragStart(u"wallet"_qs, 1200, 500);
    EXPECT_FALSE(s.arranged());
    EXPECT_FALSE(s.timerRunning(u"arrange"_qs));
    EXPECT_TRUE(s.overview());
    const PanelPoints before = s.positions();
    s._repackGrid();
    EXPECT_EQ(s.positions(), before);
}

// Bodies come after their tiles are first laid out, and live bodies grow: in arranged mode a tile
// measured late or anew is packed after the next frame, so no tile overlaps its neighbours until
// the 2 s timer's next pass. An unchanged height or a tile out of arranged mode asks for nothing.
// (On a window where every column holds its tiles one under another.)
TEST_F(ShellFixture, ATileMeasuredLateOrGrownIsPackedAfterTheNextFrame)
{
    DesktopShellState &s = shell({3000, 1200});
    s._openAllArranged();
    for (auto it = kExampleHeights.cbegin(); it != kExampleHeights.cend(); ++it)
        if (it.key() != u"apps")
            s._measure(it.key(), it.value());
    s.frameDrawn();
    EXPECT_EQ(s.positions().value(u"chat"_qs), QPointF(1300, 500));

    s._measure(u"apps"_qs, 280);
    EXPECT_EQ(s.positions().value(u"chat"_qs), QPointF(1300, 500));
    s.frameDrawn();
    const PanelPoints packed = s.positions();
    EXPECT_EQ(packed.value(u"chat"_qs).x(), 60);
    const double limitsY = packed.value(u"limits"_qs).y();
    EXPECT_EQ(limitsY - packed.value(u"chat"_qs).y(), kExampleHeights.value(u"chat"_qs) + 12);

    // The chat tile grows by 100: the tile under it moves down after the next frame.
    s._measure(u"chat"_qs, kExampleHeights.value(u"chat"_qs) + 100);
    s.frameDrawn();
    EXPECT_EQ(s.positions().value(u"limits"_qs).y() - s.positions().value(u"chat"_qs).y(),
              kExampleHeights.value(u"chat"_qs) + 100 + 12);

    // The same height again: no pass (a pass always writes the file).
    QSignalSpy changes(&s, &DesktopShellState::changed);
    ASSERT_TRUE(QFile::exists(file()));
    QFile::remove(file());
    s._measure(u"chat"_qs, kExampleHeights.value(u"chat"_qs) + 100);
    s.frameDrawn();
    EXPECT_EQ(changes.size(), 0);
    EXPECT_FALSE(QFile::exists(file()));

    // After a drag arranged mode is over: a tile that grows stays where it is.
    s._dragStart(u"wallet"_qs, 1200, 500);
    s._dragEnd(u"wallet"_qs);
    const PanelPoints after = s.positions();
    s._measure(u"chat"_qs, 200);
    s.frameDrawn();
    EXPECT_EQ(s.positions(), after);
}

// What a shell shows once the layout file's panels have been reopened and laid out with these
// heights.
void reopenAndLayOut(DesktopShellState &s, const PanelHeights &heights)
{
    s.frameDrawn();
    WAIT_FOR(s.reopenIds().isEmpty(), 5000);
    for (const QString &id : s.open())
        s._measure(id, heights.value(id));
    s.frameDrawn();
}

// Open all, then a restart (a lock and an unlock make the shell anew the same way): the tiles come
// back as they were arranged, every header in the window and clear of the tiles above it, and the
// arrangement goes on packing them.
TEST_F(ShellFixture, OpenAllComesBackArrangedAfterARestart)
{
    // A panel pinned before open all is reopened in the arrangement's order too.
    DesktopShellState &first = shell();
    first._summon(u"apps"_qs);
    first._togglePin(u"apps"_qs);
    first._openAllArranged();
    for (const QString &id : first.open())
        first._measure(id, kExampleHeights.value(id));
    first.frameDrawn();
    const PanelPoints arranged = first.positions();
    EXPECT_EQ(headersOutOfReach(first.open(), arranged, kExampleHeights, first.area()), QStringList());
    EXPECT_TRUE(readAll(file()).startsWith(R"({"_meta":{"overview":true,"arranged":true},"chat":)")) << readAll(file()).toStdString();

    DesktopShellState &again = shell();
    reopenAndLayOut(again, kExampleHeights);
    EXPECT_EQ(again.open(), arrangedOrder());
    EXPECT_TRUE(again.arranged());
    EXPECT_TRUE(again.timerRunning(u"arrange"_qs));
    EXPECT_EQ(again.positions(), arranged);
    // A drag ends the arrangement: the file says so, and the next start leaves the tiles where
    // they are.
    again._dragStart(u"apps"_qs, 1300, 900);
    again._dragEnd(u"apps"_qs);
    EXPECT_TRUE(readAll(file()).startsWith(R"({"_meta":{"overview":true},"chat":)")) << readAll(file()).toStdString();
    const PanelPoints dragged = again.positions();
    DesktopShellState &third = shell();
    reopenAndLayOut(third, kExampleHeights);
    EXPECT_FALSE(third.arranged());
    EXPECT_EQ(third.positions(), dragged);
}

// Layouts whose panels lie off the window or one over another come back with every header in the
// window and clear of the windows drawn above it: tiles an earlier arrangement stacked below the
// window, windows that a smaller window's clamp would put on one spot, and a window made smaller.
TEST_F(ShellFixture, EveryHeaderComesBackInTheWindowAndClearOfTheWindowsAbove)
{
    struct Case {
        const char *name;
        QByteArray file;
        QSizeF area;
        std::optional<QSizeF> resized;
    };
    auto member = [](const QString &id, double x, double y) {
        return "\"" + id.toUtf8() + "\":{\"x\":" + QByteArray::number(x) + ",\"y\":" + QByteArray::number(y)
            + ",\"w\":400.0,\"h\":4000.0,\"pinned\":true,\"open\":true}";
    };
    // Where the arrangement used to stack the tiles on a 1560 × 960 window: six of ten below it.
    QByteArray below = R"({"_meta":{"overview":true})";
    const QList<std::pair<QString, QPointF>> stacked = {
        {u"chat"_qs, {60, 66}},        {u"limits"_qs, {60, 498}},        {u"nethealth"_qs, {1148, 130}},
        {u"wallet"_qs, {1148, 442}},   {u"chainaccounts"_qs, {1148, 914}}, {u"market"_qs, {1148, 1186}},
        {u"blocks"_qs, {60, 1201}},    {u"consensus"_qs, {60, 1453}},    {u"settings"_qs, {60, 1785}},
        {u"apps"_qs, {1148, 2261}}};
    for (const auto &[id, at] : stacked)
        below += "," + member(id, at.x(), at.y());
    below += "}";
    QByteArray column = "{";
    for (int i = 0; i < 5; ++i)
        column += (i ? "," : "") + member(arrangedOrder()[i], 1400, 500 + 100 * i);
    column += "}";
    const std::vector<Case> cases = {
        {"tiles below the window", below, {1560, 960}, std::nullopt},
        {"a column from a larger screen", column, {1100, 720}, std::nullopt},
        {"a column on a window made smaller", column, {1920, 1080}, QSizeF(1100, 720)},
    };
    for (const Case &c : cases) {
        writeFile(file(), c.file);
        DesktopShellState &s = shell(c.area);
        reopenAndLayOut(s, kExampleHeights);
        if (c.resized)
            s.setArea(c.resized->width(), c.resized->height());
        EXPECT_EQ(s.open().size(), c.file.count("\"open\":true")) << c.name;
        EXPECT_EQ(headersOutOfReach(s.open(), s.positions(), kExampleHeights, s.area()), QStringList()) << c.name;
    }
}

// Where the shell puts the dock column's title bars (DesktopShell.qml) for docked windows of
// `height` each, on an area `width` wide.
QHash<QString, QRectF> dockHeadersAt(const DesktopShellState &s, double height)
{
    QHash<QString, QRectF> out;
    double y = 139;
    for (const PlacedWindow &w : s._panels())
        if (w.slot == u"dock") {
            out.insert(w.id, QRectF(s.area().width() - 16 - 400, y, 400, kHeaderHeight));
            y += height + 12;
        }
    return out;
}

// The open floating panels whose header the user cannot reach: not in the window (the drag's
// top edge down to the bottom, the whole width), or under a floating window drawn above it, each
// window as high as its laid-out height within its greatest height; and the focus slot's and the
// docked windows' (at `docked`) that a floating window lies over, as "focus-<id>" and "dock-<id>".
QStringList headersNotInReach(const DesktopShellState &s, const PanelHeights &laidOut,
                              const QHash<QString, QRectF> &docked = {})
{
    std::vector<PlacedWindow> floating;
    for (const PlacedWindow &w : s._panels())
        if (w.slot == u"float")
            floating.push_back(w);
    const auto shown = [&](const PlacedWindow &w) {
        const double height = std::min(w.maxHeight, laidOut.value(w.id, kMinPanelHeight));
        return QRectF(w.at, QSizeF(w.width, w.cutHeight > 0 ? std::min(height, w.cutHeight) : height));
    };
    QStringList out;
    for (const PlacedWindow &w : s._panels()) {
        const QRectF header = w.slot == u"focus" ? QRectF(w.at, QSizeF(w.width, kHeaderHeight)) : docked.value(w.id);
        if (w.slot != u"float" && header.isValid()
            && std::ranges::any_of(floating, [&](const PlacedWindow &f) { return shown(f).intersects(header); }))
            out << w.slot + u'-' + w.id;
    }
    for (std::size_t i = 0; i < floating.size(); ++i) {
        const QRectF header(floating[i].at, QSizeF(floating[i].width, kHeaderHeight));
        bool reached = headerInView(floating[i].at, floating[i].width, s.area());
        for (std::size_t j = i + 1; j < floating.size(); ++j)
            reached = reached && !shown(floating[j]).intersects(header);
        if (!reached)
            out << floating[i].id;
    }
    return out;
}

// Every open panel's header lies in the window and under no other panel, whatever the layout file
// (panels anywhere, one on another, wider or higher than the window, sizes missing), the window's
// size (900 × 600 to 3840 × 2160) and the panels' heights: at the start, after every resize, and
// whenever a panel comes or grows or shrinks after it was first laid out, is dragged anywhere
// (into a corner, against an edge), summoned, or OPEN ALL arranges them; and no floating window
// lies over the focus slot's title bar. Random layouts from a fixed seed, each followed by a walk
// of resizes, growths, drags, summons, OPEN ALLs and restarts.
TEST_F(ShellFixture, EveryHeaderStaysInReachWhateverTheLayoutWindowAndPanels)
{
    std::mt19937 random(79);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    // Now and then below the desktop's minimum size (a tiling window manager, a small screen),
    // down to where ten headers still fit one above the other.
    const auto anArea = [&] {
        return chance(0.2) ? QSizeF(std::round(uniform(640, 1100)), std::round(uniform(480, 720)))
                           : QSizeF(std::round(uniform(900, 3840)), std::round(uniform(600, 2160)));
    };
    // A body's height as its content makes it: short, about a screen, or far longer.
    const auto aBody = [&] { return std::round(chance(0.3) ? uniform(60, 300) : chance(0.7) ? uniform(300, 1000) : uniform(1000, 5000)); };
    for (int layout = 0; layout < 300; ++layout) {
        QStringList ids = arrangedOrder();
        std::shuffle(ids.begin(), ids.end(), random);
        ids = ids.mid(0, 1 + int(random() % 10));
        // Spots several panels share, as a file edited by hand or written by an older build has them.
        const QPointF shared(uniform(-200, 2000), uniform(-100, 1500));
        QByteArray bytes = chance(0.5) ? R"({"_meta":{"overview":true})" : R"({"_meta":{"overview":false})";
        for (const QString &id : ids) {
            bytes += ",\"" + id.toUtf8() + "\":{";
            if (chance(0.8)) {
                const QPointF at = chance(0.3) ? shared : QPointF(uniform(-600, 4500), uniform(-300, 3000));
                bytes += "\"x\":" + QByteArray::number(at.x()) + ",\"y\":" + QByteArray::number(at.y()) + ",";
            }
            if (chance(0.7))
                bytes += "\"w\":" + QByteArray::number(std::round(uniform(1, 4000))) + ",\"h\":"
                    + QByteArray::number(std::round(uniform(1, 4000))) + ",";
            bytes += "\"pinned\":true,\"open\":true}";
        }
        bytes += "}";
        writeFile(file(), bytes);

        PanelHeights bodies;
        for (const QString &id : ids)
            bodies.insert(id, aBody());
        PanelHeights laidOut;
        // What each window reports once laid out: its body within its greatest height.
        const auto layOut = [&](DesktopShellState &s, const QString &id) {
            for (const PlacedWindow &w : s._panels())
                if (w.id == id && w.slot == u"float") {
                    laidOut.insert(id, std::min(w.maxHeight, kHeaderHeight + bodies.value(id)));
                    s._measure(id, laidOut.value(id));
                }
        };
        QString walk = QString::fromUtf8(bytes);
        const auto expectInReach = [&](DesktopShellState &s, const char *step) {
            const QStringList out = headersNotInReach(s, laidOut);
            EXPECT_EQ(out, QStringList()) << "layout " << layout << " after " << step << " on "
                                          << s.area().width() << " x " << s.area().height() << ": "
                                          << walk.toStdString();
            return out.isEmpty();
        };

        laidOut.clear();
        DesktopShellState *s = &shell(anArea());
        s->frameDrawn();
        WAIT_FOR(s->reopenIds().isEmpty(), 60000);
        // Bodies come one by one, each after a frame of its own now and then.
        for (const QString &id : s->open()) {
            layOut(*s, id);
            if (chance(0.3))
                s->frameDrawn();
        }
        s->frameDrawn();
        if (!expectInReach(*s, "the start"))
            continue;
        for (int step = 0; step < 6; ++step) {
            const int what = int(random() % 6);
            if (what == 0) {
                const QSizeF area = anArea();
                walk += u" / resized to %1 x %2"_qs.arg(area.width()).arg(area.height());
                s->setArea(area.width(), area.height());
            } else if (what == 1) {
                const QString id = ids[qsizetype(random() % std::uint32_t(ids.size()))];
                bodies.insert(id, aBody());
                walk += u" / %1 laid out at %2"_qs.arg(id).arg(bodies.value(id));
                layOut(*s, id);
            } else if (what == 3 && !s->open().isEmpty()) {
                // A window or tile dragged by its header, often into a corner or against an edge.
                const QString id = s->open()[qsizetype(random() % std::uint32_t(s->open().size()))];
                const QSizeF area = s->area();
                const QPointF from = s->positions().contains(id) ? s->positions().value(id) + QPointF(40, 16)
                                                                 : QPointF(area.width() - 200, 200);
                const auto anEnd = [&](double length) {
                    return chance(0.5) ? uniform(0, length) : chance(0.5) ? 0.0 : length;
                };
                const QPointF to(anEnd(area.width()), anEnd(area.height()));
                walk += u" / %1 dragged to %2, %3"_qs.arg(id).arg(to.x()).arg(to.y());
                s->_dragStart(id, from.x(), from.y());
                s->_dragUpdate(id, (to - from).x() / 2, (to - from).y() / 2);
                s->_dragUpdate(id, (to - from).x() / 2, (to - from).y() / 2);
                s->_dragEnd(id);
                // A docked window floats from its drag on, laid out anew.
                layOut(*s, id);
            } else if (what == 5) {
                // Summoned from the launcher or by voice: closed, docked (the focus slot shows it)
                // or floating anywhere.
                const QStringList all = arrangedOrder();
                const QString id = all[qsizetype(random() % std::uint32_t(all.size()))];
                walk += u" / %1 summoned"_qs.arg(id);
                if (!bodies.contains(id))
                    bodies.insert(id, aBody());
                s->_summon(id);
                if (!ids.contains(id))
                    ids << id;
                s->frameDrawn();
                layOut(*s, id);
            } else if (what == 4) {
                walk += u" / open all"_qs;
                ids = arrangedOrder();
                s->_openAllArranged();
                for (const QString &id : ids)
                    if (!bodies.contains(id))
                        bodies.insert(id, aBody());
                for (const QString &id : s->open())
                    layOut(*s, id);
            } else {
                walk += u" / restarted"_qs;
                laidOut.clear();
                s = &shell(s->area());
                s->frameDrawn();
                WAIT_FOR(s->reopenIds().isEmpty(), 60000);
                for (const QString &id : s->open())
                    layOut(*s, id);
            }
            s->frameDrawn();
            if (!expectInReach(*s, "a step"))
                break;
        }
    }
}

// The window the user just summoned or dropped stays on top where it was put, once laid out too:
// the windows whose headers it covers make room. Wallet is summoned from the launcher onto chat's
// header; chat is dragged onto apps' header from just above it.
TEST_F(ShellFixture, ASummonedOrDroppedWindowStaysOnTopAndTheOthersMakeRoom)
{
    writeFile(file(), R"({"chat":{"x":80,"y":104,"pinned":true,"open":true},)"
                      R"("apps":{"x":600,"y":304,"pinned":true,"open":true},)"
                      R"("wallet":{"x":80,"y":90,"pinned":true,"open":false}})");
    const PanelHeights heights = {{u"chat"_qs, 420}, {u"apps"_qs, 300}, {u"wallet"_qs, 460}};
    DesktopShellState &s = shell();
    reopenAndLayOut(s, heights);
    ASSERT_EQ(s.positions().value(u"chat"_qs), QPointF(80, 104));

    s._summon(u"wallet"_qs);
    // Not laid out yet, it counts as its least height.
    EXPECT_EQ(headersNotInReach(s, {{u"chat"_qs, 420}, {u"apps"_qs, 300}}), QStringList());
    s._measure(u"wallet"_qs, heights.value(u"wallet"_qs));
    s.frameDrawn();
    EXPECT_EQ(s.open().back(), u"wallet"_qs);
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(80, 90));
    EXPECT_EQ(headersNotInReach(s, heights), QStringList());

    const QPointF apps = s.positions().value(u"apps"_qs);
    const QPointF chat = s.positions().value(u"chat"_qs);
    s._dragStart(u"chat"_qs, chat.x() + 40, chat.y() + 16);
    s._dragUpdate(u"chat"_qs, apps.x() - chat.x(), apps.y() - 16 - chat.y());
    s._dragEnd(u"chat"_qs);
    EXPECT_EQ(s.open().back(), u"chat"_qs);
    EXPECT_EQ(s.positions().value(u"chat"_qs), apps - QPointF(0, 16));
    EXPECT_EQ(headersNotInReach(s, heights), QStringList());
    // A body that grows later keeps it on top too.
    s._measure(u"apps"_qs, 700);
    s.frameDrawn();
    EXPECT_EQ(s.open().back(), u"chat"_qs);
    EXPECT_EQ(s.positions().value(u"chat"_qs), apps - QPointF(0, 16));
}

// No floating window lies over the title bar of the focus slot (a docked panel summoned) or of
// the dock column, where the room allows: a window pinned at the default place, or dropped there.
TEST_F(ShellFixture, NoFloatingWindowLiesOverTheFocusSlotsOrTheDocksTitleBars)
{
    const PanelHeights heights = {{u"wallet"_qs, 460}, {u"chat"_qs, 420}};
    DesktopShellState &s = shell();
    s._summon(u"blocks"_qs);
    s._summon(u"wallet"_qs);
    s._togglePin(u"wallet"_qs);
    s._measure(u"wallet"_qs, heights.value(u"wallet"_qs));
    s._summon(u"blocks"_qs);
    ASSERT_EQ(s._panels().front().key, u"focus-blocks"_qs);
    s.frameDrawn();
    EXPECT_EQ(headersNotInReach(s, heights), QStringList());

    // The dock column as the shell lays it out, and the wallet dropped onto its first title bar.
    s._summon(u"chat"_qs);
    s._summon(u"limits"_qs);
    WAIT_FOR(s.focused().isEmpty(), 60000);
    const QHash<QString, QRectF> docked = dockHeadersAt(s, 300);
    for (auto it = docked.cbegin(); it != docked.cend(); ++it)
        s._dockHeader(it.key(), it->y(), it->width());
    s.frameDrawn();
    const QRectF first = docked.value(u"blocks"_qs);
    ASSERT_TRUE(first.isValid());
    const QPointF wallet = s.positions().value(u"wallet"_qs);
    s._dragStart(u"wallet"_qs, wallet.x() + 40, wallet.y() + 16);
    s._dragUpdate(u"wallet"_qs, first.x() - wallet.x(), first.y() + 10 - wallet.y());
    s._dragEnd(u"wallet"_qs);
    s.frameDrawn();
    EXPECT_EQ(headersNotInReach(s, heights, docked), QStringList());
    EXPECT_EQ(s.open().back(), u"wallet"_qs);
}

// Below the desktop's minimum size ten windows on one spot each show their header while the
// area has room for ten header heights (800 × 500, 640 × 480); on a lower one the windows drawn
// highest show theirs, as many as fit (five on 400 × 300), and the others lie under them.
TEST_F(ShellFixture, BelowTheMinimumSizeTheHeadersShowAsFarAsTheHeightAllows)
{
    struct Case {
        QSizeF area;
        int covered;
    };
    QByteArray spot = "{";
    for (const QString &id : arrangedOrder())
        spot += QByteArray(spot.size() > 1 ? "," : "") + "\"" + id.toUtf8() + "\":{\"x\":300,\"y\":200,\"pinned\":true,\"open\":true}";
    spot += "}";
    PanelHeights heights;
    for (const QString &id : arrangedOrder())
        heights.insert(id, 400);
    for (const Case &c : {Case{{800, 500}, 0}, Case{{640, 480}, 0}, Case{{400, 300}, 5}}) {
        writeFile(file(), spot);
        DesktopShellState &s = shell(c.area);
        reopenAndLayOut(s, heights);
        const QStringList out = headersNotInReach(s, heights);
        EXPECT_EQ(out.size(), c.covered) << c.area.width() << " x " << c.area.height() << ": " << out.join(u' ').toStdString();
        // Those hidden are the ones drawn lowest.
        EXPECT_EQ(out, s.open().mid(0, c.covered)) << c.area.width() << " x " << c.area.height();
    }
}

// A window that a smaller window pushed goes back to where the user put it, at its width, when
// the room comes back; the layout file keeps where the user put it, so a restart on the larger
// window finds it there too, and one the user moves meanwhile stays where it was dropped.
TEST_F(ShellFixture, AWindowPushedByASmallerAreaGoesBackWhenRoomComes)
{
    writeFile(file(), R"({"chat":{"x":1100,"y":500,"w":420,"h":600,"pinned":true,"open":true},)"
                      R"("wallet":{"x":600,"y":700,"pinned":true,"open":true},)"
                      R"("market":{"x":60,"y":70,"w":1000,"h":700,"pinned":true,"open":true}})");
    const PanelHeights heights = {{u"chat"_qs, 420}, {u"wallet"_qs, 460}, {u"market"_qs, 600}};
    DesktopShellState &s = shell();
    reopenAndLayOut(s, heights);
    const PanelPoints home = s.positions();
    const PanelSizes sizes = s.sizes();
    ASSERT_EQ(home.value(u"chat"_qs), QPointF(1100, 500));
    ASSERT_EQ(sizes.value(u"market"_qs), QSizeF(1000, 700));

    s.setArea(900, 600);
    s.frameDrawn();
    EXPECT_NE(s.positions(), home);
    EXPECT_EQ(headersNotInReach(s, heights), QStringList());
    s.setArea(1560, 960);
    s.frameDrawn();
    EXPECT_EQ(s.positions(), home);
    EXPECT_EQ(s.sizes(), sizes);

    // Pushed again; the wallet is dropped meanwhile (which writes the file), and the program ends.
    s.setArea(900, 600);
    s.frameDrawn();
    s._dragStart(u"wallet"_qs, 400, 400);
    s._dragUpdate(u"wallet"_qs, -200, -100);
    s._dragEnd(u"wallet"_qs);
    s.frameDrawn();
    const QPointF dropped = s.positions().value(u"wallet"_qs);
    EXPECT_TRUE(readAll(file()).contains(R"("chat":{"x":1100.0,"y":500.0,)")) << readAll(file()).toStdString();
    EXPECT_TRUE(readAll(file()).contains(R"("w":1000.0)")) << readAll(file()).toStdString();
    s.setArea(1560, 960);
    s.frameDrawn();
    EXPECT_EQ(s.positions().value(u"chat"_qs), home.value(u"chat"_qs));
    EXPECT_EQ(s.positions().value(u"market"_qs), home.value(u"market"_qs));
    EXPECT_EQ(s.positions().value(u"wallet"_qs), dropped);

    DesktopShellState &again = shell();
    reopenAndLayOut(again, heights);
    EXPECT_EQ(again.positions().value(u"chat"_qs), home.value(u"chat"_qs));
    EXPECT_EQ(again.sizes().value(u"market"_qs), sizes.value(u"market"_qs));
}

TEST_F(ShellFixture, ArrangedModeRepacksAfterAResizeAndNotWhileDragging)
{
    DesktopShellState &s = shell();
    s._openAllArranged();
    for (auto it = kExampleHeights.cbegin(); it != kExampleHeights.cend(); ++it)
        s._measure(it.key(), it.value());
    s.frameDrawn();
    // The right side starts below the voice buttons; its column is a stack of cards whose last
    // tile (apps) ends at the bottom, and the wallet's is the second.
    const auto walletY = [](double bottom) {
        return kVoiceButtonsClear + (bottom - kVoiceButtonsClear - kExampleHeights.value(u"apps"_qs)) / 4;
    };
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(1148, walletY(948)));
    s.setArea(1100, 720);
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(1148, walletY(948)));
    s.frameDrawn();
    EXPECT_EQ(s.positions().value(u"wallet"_qs), QPointF(688, walletY(708)));
    // Closing all ends it for good.
    s._closeAll();
    EXPECT_FALSE(s.arranged());
    EXPECT_FALSE(s.timerRunning(u"arrange"_qs));
    EXPECT_TRUE(s.positions().isEmpty());
}

// ---------- notifications, summons and the voice bridge's own parts ----------

TEST_F(ShellFixture, TenNewNotificationsPulseOnce)
{
    DesktopShellState &s = shell();
    QSignalSpy pulses(&s, &DesktopShellState::pulse);
    s.noteNotifications(10);
    s.noteNotifications(10);
    s.noteNotifications(4);
    ASSERT_EQ(pulses.size(), 1);
    EXPECT_EQ(pulses[0][0].toString(), u"QUEN MARK"_qs);
    s.noteNotifications(11);
    EXPECT_EQ(pulses.size(), 2);
}

TEST(DesktopVoice, PhrasesAndKeywordsPickThePanel)
{
    struct Case {
        QString text;
        QString panel;
    };
    for (const Case &c : {Case{u"show the blocks"_qs, u"blocks"_qs}, Case{u"wallet balance"_qs, u"chainaccounts"_qs},
                          Case{u"what is the block height"_qs, u"blocks"_qs},
                          Case{u"open the marketplace"_qs, u"market"_qs}, Case{u"hello there"_qs, {}},
                          Case{u"quen mark"_qs, u"consensus"_qs}})
        EXPECT_EQ(DesktopShellState::matchPanel(c.text), c.panel) << c.text.toStdString();

    struct Words {
        QString text;
        int seconds;
    };
    for (const Words &c : {Words{u"one"_qs, 2}, Words{u"a b c d e f g h i j"_qs, 4},
                           Words{u"a b c d e f g h i j k l"_qs, 4}, Words{QString(u"w "_qs).repeated(34) + u"w"_qs, 14},
                           Words{QString(u"w "_qs).repeated(80) + u"w"_qs, 14}})
        EXPECT_EQ(DesktopShellState::speakSeconds(c.text), c.seconds) << c.text.toStdString();
}

TEST_F(ShellFixture, DetectOpensClosesOrSummonsAndShowsTheLine)
{
    DesktopShellState &s = shell();
    s._detect(u"Please OPEN ALL and close all panels"_qs);
    EXPECT_EQ(s.open().size(), 10);
    EXPECT_TRUE(s.arranged());
    EXPECT_EQ(s.speechUser(), u"Please OPEN ALL and close all panels"_qs);
    s._detect(u"close everything"_qs);
    EXPECT_TRUE(s.open().isEmpty());

    QSignalSpy pulses(&s, &DesktopShellState::pulse);
    s._detect(u"show the blocks"_qs);
    EXPECT_EQ(s.open(), QStringList{u"blocks"_qs});
    EXPECT_EQ(s.focused(), u"blocks"_qs);
    ASSERT_EQ(pulses.size(), 1);
    EXPECT_EQ(pulses[0][0].toString(), u"BRAIN"_qs);
    // Docked and summoned: the focus slot for the highlight, then back to the dock.
    EXPECT_EQ(s._panels().front().key, u"focus-blocks"_qs);
    WAIT_FOR(s.focused().isEmpty(), 5000);
    EXPECT_EQ(s._panels().front().key, u"dock-blocks"_qs);

    s._detect(u"nothing to see"_qs);
    EXPECT_EQ(s.open(), QStringList{u"blocks"_qs});
    EXPECT_EQ(s.speechUser(), u"nothing to see"_qs);
    // Both lines go together once the last change is old enough.
    WAIT_FOR(s.speechUser().isEmpty(), 5000);
}

TEST_F(ShellFixture, ASummonWritesTheFileOnlyForAPinnedPanel)
{
    DesktopShellState &s = shell();
    s._summon(u"market"_qs);
    EXPECT_FALSE(QFile::exists(file()));
    s._togglePin(u"market"_qs);
    s._close(u"market"_qs);
    QFile::remove(file());
    s._summon(u"market"_qs);
    EXPECT_EQ(readAll(file()), R"({"_meta":{"overview":false},"market":{"x":80.0,"y":90.0,"pinned":true,"open":true}})");
}

TEST_F(ShellFixture, TheWorldPageStaysBuiltOnceShown)
{
    DesktopShellState &s = shell();
    EXPECT_FALSE(s.worldBuilt());
    s.toggleWorld();
    EXPECT_TRUE(s.worldShown());
    EXPECT_TRUE(s.worldBuilt());
    s.toggleWorld();
    EXPECT_FALSE(s.worldShown());
    EXPECT_TRUE(s.worldBuilt());
}

TEST_F(ShellFixture, NothingRunsAfterTheShellStops)
{
    DesktopShellState &s = shell();
    s._openAllArranged();
    s._summon(u"chat"_qs);
    s.stop();
    for (const char *name : {"arrange", "focus", "speech", "speak", "reopen", "poll"})
        EXPECT_FALSE(s.timerRunning(QString::fromLatin1(name))) << name;
    for (auto it = kExampleHeights.cbegin(); it != kExampleHeights.cend(); ++it)
        s._measure(it.key(), it.value());
    s.frameDrawn();
    EXPECT_EQ(s.positions().value(u"chat"_qs), QPointF(580, 380));
}

} // namespace
} // namespace qm
