// The wallet view pieces on one page: walletChunks, the tab row (caption sizes, the lit cell, a
// tap on the lit cell), the asset row (its badge, taps only where offered), the dim button that
// ignores taps, and the expander that starts closed under its default title.

#include "../widgets/qml_scene.h"

#include "wallet_ui.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

namespace qm {
namespace {

using test::QmlScene;

TEST(WalletChunks, GroupsOfFourFromTheStart)
{
    const struct {
        const char *in;
        const char *out;
    } rows[] = {
        {"abcdefgh", "abcd efgh"},
        {"abcd efgh", "abcd efgh"},
        {"ab cdefg h", "abcd efgh"},
        {"abcde", "abcd e"},
        {"", ""},
        {"   ", ""},
        {"abc", "abc"},
        {"qmk1\tx", "qmk1 \tx"},   // only U+0020 goes; a tab is a character like any other
        {"0x52908400098527886E0F7030069857D2E4169EE7", "0x52 9084 0009 8527 886E 0F70 3006 9857 D2E4 169E E7"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(walletChunks(QString::fromUtf8(row.in)), QString::fromUtf8(row.out)) << row.in;
}

class WalletPieces : public ::testing::Test {
protected:
    void load()
    {
        ASSERT_TRUE(scene.load(R"(
Flickable {
  anchors.fill: parent
  contentHeight: page.implicitHeight
  Column {
    id: page
    width: parent.width
    WalletHeading { width: page.width; text: "THE PIECES"; color: OrvaneTheme.accent }
    WalletTabs {
      objectName: "six"
      width: page.width
      labels: ["ASSETS", "ACTIVITY", "SEND", "RECEIVE", "PRIVATE", "SAFETY"]
      icons: ["wallet", "history", "arrowUpRight", "arrowDownLeft", "eyeOff", "shield"]
      selected: 4
    }
    WalletTabs {
      objectName: "seven"
      width: page.width
      labels: ["ASSETS", "ACTIVITY", "SEND", "RECEIVE", "PRIVATE", "SAFETY", "DEV"]
      icons: ["wallet", "history", "arrowUpRight", "arrowDownLeft", "eyeOff", "shield", "spanner"]
      selected: 9
    }
    AssetRow { objectName: "bare"; title: ""; subtitle: "no title, no actions"; amount: "—"; accent: OrvaneTheme.violet }
    AssetRow { objectName: "live"; title: "LUSD"; subtitle: "Look USD"; amount: "12.3456"; tappable: true; pressable: true }
    WalletButton { objectName: "dim"; width: page.width; caption: "SCANNING…"; icon: "radar"; color: OrvaneTheme.pink; enabled: false }
    WalletButton { objectName: "lit"; width: page.width; caption: "FIND WHAT I OWN"; icon: "radar"; color: OrvaneTheme.pink }
    WalletButton { width: page.width; caption: "MOVE ON PRIVATELY"; icon: "shuffle"; color: OrvaneTheme.healthy; compact: true }
    WalletWhy { objectName: "why"; width: page.width; text: "Because the chain has no index per address yet." }
    WalletText { width: page.width; text: "A paragraph of running text in the monospaced face." }
    WalletText { width: page.width; small: true; text: "A small paragraph." }
    WalletNote { width: page.width; text: "A cyan note with white text." }
    WalletNote { width: page.width; text: "An amber note in amber."; color: OrvaneTheme.attention; tinted: true }
    WalletRow { width: page.width; label: "AVAILABLE"; value: "2.5000 QUEN" }
    WalletEmpty { width: page.width; icon: "inbox"; title: "NOTHING FOR YOU YET"; text: "Every announcement on the chain was tried against your keys." }
    Row {
      x: 16
      spacing: 10
      Repeater {
        model: ["token", "cart", "refresh", "inbox", "radar", "shuffle", "document", "history", "copy"]
        WalletIcon { width: 20; height: 20; name: modelData; color: OrvaneTheme.accent }
      }
    }
  }
}
)"));
        scene.settle();
    }

    QQuickItem *find(const QString &name) const
    {
        QQuickItem *item = scene.find(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }

    void click(QQuickItem *item, QPointF at)
    {
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(at).toPoint());
        scene.settle();
    }

    QmlScene scene;
};

TEST_F(WalletPieces, TheTabRow)
{
    load();
    // Captions: one size for the whole row, the largest at which every label fits its cell (at most
    // 10 px, never under 7): legible with seven tabs in a phone's width, and whole at the window's
    // narrowest too.
    QQuickItem *sixRow = find(QStringLiteral("six"));
    QQuickItem *sevenRow = find(QStringLiteral("seven"));
    const auto fits = [&](QQuickItem *row, int count, int least) {
        const int size = row->property("captionSize").toInt();
        EXPECT_GE(size, least);
        EXPECT_LE(size, 10);
        for (int i = 0; i < count; ++i) {
            QQuickItem *text = QmlScene::within(row, QStringLiteral("walletTabText%1").arg(i));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), size) << i;
            EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5) << i << " at " << row->width();
            EXPECT_FALSE(text->property("truncated").toBool()) << i;
        }
    };
    fits(sixRow, 6, 8);
    fits(sevenRow, 7, 8);
    sevenRow->setWidth(380);
    scene.settle();
    fits(sevenRow, 7, 7);
    sevenRow->setWidth(sixRow->width());
    scene.settle();

    // Six tabs with PRIVATE lit; seven with an index past the row light none.
    int lit = 0;
    for (int i = 0; i < 6; ++i) {
        auto *cell = QmlScene::within(sixRow, QStringLiteral("walletTab%1").arg(i));
        ASSERT_NE(cell, nullptr);
        if (cell->property("on").toBool())
            ++lit;
        EXPECT_EQ(cell->property("on").toBool(), i == 4) << i;
    }
    EXPECT_EQ(lit, 1);
    for (int i = 0; i < 7; ++i) {
        auto *cell = QmlScene::within(sevenRow, QStringLiteral("walletTab%1").arg(i));
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->property("on").toBool()) << i;
        EXPECT_EQ(cell->property("color").value<QColor>().alpha(), 0) << i;
    }

    // A tap on the lit cell still reports its own position; the row keeps no selection itself.
    QSignalSpy picked(sixRow, SIGNAL(picked(int)));
    auto *lit4 = QmlScene::within(sixRow, QStringLiteral("walletTab4"));
    click(lit4, QPointF(lit4->width() / 2, lit4->height() / 2));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 4);
    auto *other = QmlScene::within(sixRow, QStringLiteral("walletTab1"));
    click(other, QPointF(other->width() / 2, other->height() / 2));
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(1).at(0).toInt(), 1);
    EXPECT_EQ(sixRow->property("selected").toInt(), 4);
}

TEST_F(WalletPieces, AssetRowsButtonsAndTheExpander)
{
    load();
    EXPECT_EQ(scene.text(QStringLiteral("bareBadge")), QStringLiteral("?"));
    EXPECT_EQ(scene.text(QStringLiteral("liveBadge")), QStringLiteral("L"));
    EXPECT_EQ(scene.text(QStringLiteral("liveAmount")), QStringLiteral("12.3456"));

    // Without actions a row ignores taps and long presses.
    QQuickItem *bare = find(QStringLiteral("bare"));
    QSignalSpy bareTaps(bare, SIGNAL(tapped()));
    QSignalSpy bareHolds(bare, SIGNAL(longPressed()));
    const QPoint bareAt = bare->mapToScene(QPointF(bare->width() / 2, bare->height() / 2)).toPoint();
    QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, bareAt);
    QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, bareAt);
    qm::test::userTakes(std::chrono::milliseconds(1200));
    QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, bareAt);
    EXPECT_EQ(bareTaps.count(), 0);
    EXPECT_EQ(bareHolds.count(), 0);

    // With them, a tap is one tap and a long press one long press.
    QQuickItem *live = find(QStringLiteral("live"));
    QSignalSpy taps(live, SIGNAL(tapped()));
    QSignalSpy holds(live, SIGNAL(longPressed()));
    const QPoint liveAt = live->mapToScene(QPointF(live->width() / 2, live->height() / 2)).toPoint();
    QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, liveAt);
    EXPECT_EQ(taps.count(), 1);
    QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, liveAt);
    qm::test::userTakes(std::chrono::milliseconds(1200));
    QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, liveAt);
    EXPECT_EQ(holds.count(), 1);
    EXPECT_EQ(taps.count(), 1);

    // A dim button gives no click; a lit one gives exactly one click and one call.
    for (const char *name : {"dim", "lit"}) {
        QQuickItem *button = find(QString::fromLatin1(name));
        QSignalSpy clicks(button, SIGNAL(selectionClick()));
        QSignalSpy calls(button, SIGNAL(clicked()));
        click(button, QPointF(button->width() / 2, button->height() / 2));
        const int expected = QByteArray(name) == "lit" ? 1 : 0;
        EXPECT_EQ(clicks.count(), expected) << name;
        EXPECT_EQ(calls.count(), expected) << name;
    }

    // The expander: closed under its default title; a tap anywhere on its row opens it.
    EXPECT_EQ(scene.text(QStringLiteral("whyTitle")), QStringLiteral("why this works this way"));
    EXPECT_FALSE(scene.shows(QStringLiteral("whyText")));
    QQuickItem *toggle = find(QStringLiteral("whyToggle"));
    EXPECT_EQ(toggle->height(), 36);
    click(toggle, QPointF(toggle->width() - 10, toggle->height() / 2));
    EXPECT_TRUE(scene.shows(QStringLiteral("whyText")));
    scene.screenshot(QStringLiteral("wallet_pieces"));
    click(toggle, QPointF(10, toggle->height() / 2));
    EXPECT_FALSE(scene.shows(QStringLiteral("whyText")));
}

} // namespace
} // namespace qm
