// The window and the root view as start-up builds them, under the offscreen platform.

#include "shell/app_window.h"
#include "shell/start_mode.h"
#include "shell/view_guard.h"
#include "shell/window_controls.h"
#include "widgets/fonts.h"

#include "app/chain_feed.h"
#include "base/error.h"
#include "base/kept_for_good.h"

#include "own_process.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResource>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Test-only views that fail while they are built.
class ThrowsInConstructor : public QQuickItem {
    Q_OBJECT
public:
    // Static because QML creates the item through its default constructor, so a test can't hand
    // the text over. The value outlives the test that set it; a test that builds this type must
    // set it first.
    static inline QString message;
    explicit ThrowsInConstructor(QQuickItem *parent = nullptr) : QQuickItem(parent)
    {
        // Qt's creation loses the memory of an object whose constructor throws; this failure is
        // made on purpose.
        qm::keptForGood(this);
        // Thrown from inside the constructor, so no finished object reaches the QML tree. The text
        // is read at this moment, not when the type is registered.
        throw qm::Error(message);
    }
};

// Fails later than ThrowsInConstructor: the object is fully constructed and sits in its parent
// when the exception starts, and it leaves through Qt's own completion code. That path uses up
// Qt's creation count, which is why tests building this type ask ranInItsOwnProcess first.
class ThrowsOnComplete : public QQuickItem {
    Q_OBJECT
public:
    // Set by the test before it opens the window, as in ThrowsInConstructor; the two texts are
    // separate, so one test can use both types with different messages.
    static inline QString message;
    using QQuickItem::QQuickItem;
    void componentComplete() override
    {
        // The base class finishes its own completion before the throw, so the item isn't left half
        // completed on the Qt side.
        QQuickItem::componentComplete();
        throw std::runtime_error(message.toStdString());
    }
};

// The error view puts this in front of the guard's text. ViewGuard::errorText() doesn't contain
// it, so the tests compare the shown text with kIntro plus the error and the guard's text with the
// error alone.
const QString kIntro = QStringLiteral("Quen Mark recovered from an error:\n\n");

// Drives the real root view. A test calls open, which owns the window through _engine, then looks
// up items by object name and sends them mouse events. The start mode, the fonts and the
// registered QML types are process-wide, so they are set once for the suite or put back after each
// test.
class ShellWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The fonts come before any window, since the tests check the family that the title really
        // uses.
        qm::registerFonts();
        // QML type registration holds for the whole process, so once per suite is enough. The QML
        // texts written by the tests reach these types with "import QuenMarkTest".
        qmlRegisterType<ThrowsInConstructor>("QuenMarkTest", 1, 0, "ThrowsInConstructor");
        qmlRegisterType<ThrowsOnComplete>("QuenMarkTest", 1, 0, "ThrowsOnComplete");
        // Closing the window in a test must not end the test program.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Without the directory every screenshot would fail to save, and saveScreenshot counts
        // that as a test failure.
        QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR));
    }

    void TearDown() override
    {
        // The engine goes first: it destroys the window and its views, so none of them is left
        // when the chain feed they used is reset.
        _engine.reset();
        // The shell's top bar made the process-wide chain feed.
        qm::_resetChainFeed();
        // The mode is process-wide and open(false) changes it. Putting phone mode back keeps the
        // tests independent of their order; StartModeIsPhoneByDefault reads the mode without
        // setting it.
        qm::setTelefoonModus(true);
    }

    // Opens the real root view the way start-up does.
    QQuickWindow *open(bool phone, const QVariantMap &initialProperties = {})
    {
        // The mode must be set before the root view is loaded: loadRootView isn't told the mode,
        // yet phone mode brings up "shell" and desktop mode "desktopPoort".
        qm::setTelefoonModus(phone);
        // A second open in the same test destroys the earlier engine here, and with it the earlier
        // window; pointers found in that window are dead from then on.
        _engine = std::make_unique<QQmlApplicationEngine>();
        QQuickWindow *window = qm::loadRootView(*_engine, initialProperties);
        // A root view that failed to load comes back as null, so callers assert on the result.
        // applyWindowOptions also shows the window, hence the check right after it.
        if (window) {
            qm::applyWindowOptions(*window, qm::windowOptions(phone));
            EXPECT_TRUE(qm::test::windowShown(window));
        }
        return window;
    }

    // Writes a view into the test's temporary directory and returns its file URL. The file is
    // closed when the function returns, so the text is on disk before an engine reads it. Tests
    // that need several views give them different names, as an engine keeps what it loaded per
    // URL.
    QUrl writeQml(const QString &name, const QByteArray &text)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QUrl::fromLocalFile(path);
    }

    // Searches the whole tree of QObject children by object name, hidden items included. The
    // result is null when the name is missing or the object isn't a T, so objects that aren't
    // items, such as WindowControls, need T given.
    template <class T = QQuickItem>
    static T *find(QObject *root, const char *name)
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }

    // Clicks the middle of an item through the window, so the event takes the same route as a real
    // one. For a 44 x 34 button that is the point (22, 17) within it.
    static void click(QQuickWindow *window, QQuickItem *item)
    {
        // A failed ASSERT leaves only this helper, not the calling test: the test is marked as
        // failed and goes on without the click.
        ASSERT_NE(item, nullptr);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    }

    static void saveScreenshot(QQuickWindow *window, const QString &name)
    {
        // The directory is a compile-time string, joined to "/" by the preprocessor; the suffix of
        // the name decides the image format.
        const QString path = QStringLiteral(QM_SCREENSHOT_DIR "/") + name;
        EXPECT_TRUE(window->grabWindow().save(path)) << path.toStdString();
    }

    // Qt 6.4 counts nested QML creations per thread and never lowers the count again for one that
    // an exception left through a componentComplete: after a handful it refuses every creation
    // in the process. A test that throws out of one runs in a process of its own when this one
    // runs other tests too; true when it ran there (its result is this test's).
    static bool ranInItsOwnProcess() { return qm::test::ranInItsOwnProcess(); }

    // TearDown empties this before the members are destroyed, so no view is alive when _dir
    // deletes the QML files.
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QTemporaryDir _dir;
};

// Checks the plain values only, without a window; the two tests after it check that a real window
// takes them over.
TEST_F(ShellWindowTest, WindowOptionsOfEachMode)
{
    struct Case {
        bool phone;
        QSize size, minimum;
        QString title;
    };
    const Case cases[] = {
        {true, {480, 920}, {380, 700}, QStringLiteral("Quen Mark")},
        {false, {1560, 960}, {1100, 720}, QStringLiteral("ORVANE")},
    };
    for (const Case &c : cases) {
        const qm::WindowOptions options = qm::windowOptions(c.phone);
        EXPECT_EQ(options.size, c.size);
        EXPECT_EQ(options.minimumSize, c.minimum);
        EXPECT_EQ(options.title, c.title);
        // fromRgba reads the number as alpha, red, green, blue, so 0xFF010409 is opaque with red
        // 1, green 4 and blue 9.
        EXPECT_EQ(options.background, QColor::fromRgba(0xFF010409));
        EXPECT_TRUE(options.frameless);
    }
}

TEST_F(ShellWindowTest, PhoneModeOpensTheFramelessWindowWithItsBar)
{
    QQuickWindow *window = open(true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Quen Mark"));
    EXPECT_EQ(window->size(), QSize(480, 920));
    EXPECT_EQ(window->minimumSize(), QSize(380, 700));
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->color(), QColor::fromRgba(0xFF010409));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowStates(), Qt::WindowNoState);

    // Centred on the screen; on a screen too small for it the top left stays on screen.
    const QRect area = window->screen()->availableGeometry();
    // QRect::center() rounds down to whole pixels: in an area 800 wide starting at 0 it gives 399,
    // and 399 - 240 = 159. The tolerance of 1 below covers that rounding. qMax covers an area
    // narrower than the window.
    const int expectedX = qMax(area.left(), area.center().x() - window->width() / 2);
    EXPECT_NEAR(window->x(), expectedX, 1);
    // Only the upper bound is checked, because 920 px may be taller than the screen and the window
    // then can't be centred vertically.
    EXPECT_GE(window->y(), area.top());

    QQuickItem *bar = find(window, "windowBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 34);
    EXPECT_EQ(bar->width(), window->width());
    for (const char *name : {"minimiseButton", "maximiseButton", "closeButton"}) {
        QQuickItem *button = find(window, name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->size(), QSizeF(44, 34)) << name;
    }
    // The drag area takes all the width the buttons leave.
    EXPECT_EQ(find(window, "windowDragArea")->width(), window->width() - 3 * 44);

    // The phone shell below the bar, starting on the wallet gate.
    QQuickItem *home = find(window, "shell");
    ASSERT_NE(home, nullptr);
    // Shell and bar share the window without overlapping: the bar takes the first 34 px, the shell
    // the remaining 886 of 920.
    EXPECT_EQ(home->mapToScene(QPointF(0, 0)).y(), 34);
    EXPECT_EQ(home->height(), window->height() - 34);
    QQuickItem *title = find(window, "topbarName");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("QUEN MARK"));
    // The font is read from the object in the title's "label" property, not from the title item
    // itself. family() is the requested name; FontsAndThemeAreAvailable checks that the font
    // exists.
    EXPECT_EQ(title->property("label").value<QObject *>()->property("font").value<QFont>().family(),
              QStringLiteral("Orbitron"));
    // The gate need not exist yet when open returns, so this waits for it instead of asserting at
    // once. The screenshot below then shows the gate too.
    WAIT_FOR(find(window, "walletGate") != nullptr, 5000);

    saveScreenshot(window, QStringLiteral("shell_phone.png"));
}

TEST_F(ShellWindowTest, DesktopModeOpensWithoutTheOuterBar)
{
    QQuickWindow *window = open(false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("ORVANE"));
    EXPECT_EQ(window->size(), QSize(1560, 960));
    EXPECT_EQ(window->minimumSize(), QSize(1100, 720));
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->color(), QColor::fromRgba(0xFF010409));
    // The gateway fills the window and brings the one window bar itself, at the top.
    QQuickItem *home = find(window, "desktopPoort");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(home->size(), QSizeF(1560, 960));
    QQuickItem *bar = find(window, "windowBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(bar->width(), 1560);
    // The wallet is locked at start: the gate, centred and at most 460 px wide.
    QQuickItem *gate = find(window, "desktopGate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->width(), 460);
    // (1560 - 460) / 2 = 550 px on either side of the gate.
    EXPECT_EQ(gate->mapToScene(QPointF(0, 0)).x(), (1560 - 460) / 2);
    saveScreenshot(window, QStringLiteral("shell_desktop.png"));
}

TEST_F(ShellWindowTest, LeavesMaximisedMinimisedAndFullScreenBeforeShowing)
{
    // Each state gets a fresh window, so one round can't hide a state left over from the round
    // before.
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        QQuickWindow window;
        window.setWindowStates(state);
        qm::applyWindowOptions(window, qm::windowOptions(true));
        EXPECT_EQ(window.windowStates(), Qt::WindowNoState) << state;
        EXPECT_EQ(window.size(), QSize(480, 920)) << state;
        EXPECT_TRUE(window.isVisible()) << state;
    }
}

TEST_F(ShellWindowTest, WindowControlsToggleMaximiseAndMinimise)
{
    QQuickWindow *window = open(true);
    ASSERT_NE(window, nullptr);
    // The same object the bar's buttons use is called directly here, which tests the window logic
    // apart from the mouse handling; BarButtonsAndDoubleClickDriveTheWindow covers the latter.
    auto *controls = find<qm::WindowControls>(window, "windowControls");
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->window(), window);
    EXPECT_FALSE(controls->isMaximised());

    controls->toggleMaximise();
    // A state change may reach the window only after events have run, so each step waits for it
    // before the next one starts.
    WAIT_FOR(window->windowStates() == Qt::WindowMaximized, 5000);
    EXPECT_TRUE(controls->isMaximised());
    EXPECT_EQ(window->geometry(), window->screen()->availableGeometry());

    controls->toggleMaximise();
    WAIT_FOR(window->windowStates() == Qt::WindowNoState, 5000);
    EXPECT_FALSE(controls->isMaximised());
    // Leaving the maximised state must bring back the size from before it, not the minimum size or
    // the screen's.
    EXPECT_EQ(window->size(), QSize(480, 920));

    controls->minimise();
    // windowStates() is a set of flags, so only the minimised flag is tested rather than the whole
    // value.
    WAIT_FOR(window->windowStates().testFlag(Qt::WindowMinimized), 5000);
}

TEST_F(ShellWindowTest, BarButtonsAndDoubleClickDriveTheWindow)
{
    QQuickWindow *window = open(true);
    ASSERT_NE(window, nullptr);

    click(window, find(window, "maximiseButton"));
    WAIT_FOR(window->windowStates() == Qt::WindowMaximized, 5000);
    click(window, find(window, "maximiseButton"));
    WAIT_FOR(window->windowStates() == Qt::WindowNoState, 5000);

    // A double click on the drag area toggles like the maximise button.
    QQuickItem *dragArea = find(window, "windowDragArea");
    // 17 is half the bar's height of 34. The point is worked out once and also used for the second
    // double click, when the window is maximised.
    const QPoint onDragArea = dragArea->mapToScene(QPointF(40, 17)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, {}, onDragArea);
    WAIT_FOR(window->windowStates() == Qt::WindowMaximized, 5000);
    QTest::mouseDClick(window, Qt::LeftButton, {}, onDragArea);
    WAIT_FOR(window->windowStates() == Qt::WindowNoState, 5000);

    click(window, find(window, "minimiseButton"));
    WAIT_FOR(window->windowStates().testFlag(Qt::WindowMinimized), 5000);
    // A minimised window has to come back before the close button can be clicked.
    window->showNormal();
    WAIT_FOR(window->windowStates() == Qt::WindowNoState, 5000);

    click(window, find(window, "closeButton"));
    // Closing only hides the window; the engine still owns it, so reading isVisible() here is
    // allowed.
    WAIT_FOR(!window->isVisible(), 5000);
}

TEST_F(ShellWindowTest, PressAndMoveOnTheDragAreaOnlyStartsAWindowDrag)
{
    QQuickWindow *window = open(true);
    ASSERT_NE(window, nullptr);
    auto *controls = find<qm::WindowControls>(window, "windowControls");
    ASSERT_NE(controls, nullptr);
    QSignalSpy moves(controls, &qm::WindowControls::moveStarted);

    // Presses in the middle of the item and moves in two steps, half way and then all the way,
    // before releasing at the end point. By (0, 60) from a button's middle at y = 17 ends at y =
    // 77, well below the bar.
    auto pressAndMove = [&](QQuickItem *item, QPoint by) {
        const QPoint from = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, from + by / 2);
        QTest::mouseMove(window, from + by);
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + by);
    };
    // Dragged off a button: no drag, and (released outside it) no click either.
    for (const char *button : {"minimiseButton", "maximiseButton", "closeButton"}) {
        pressAndMove(find(window, button), QPoint(0, 60));
        EXPECT_EQ(moves.count(), 0) << button;
    }
    // Still visible means the close button didn't fire; the check of the window state at the end
    // does the same for minimise and maximise.
    EXPECT_TRUE(window->isVisible());
    pressAndMove(find(window, "windowDragArea"), QPoint(20, 6));
    // Two mouse moves give one moveStarted: the drag is started once per press.
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(window->windowStates(), Qt::WindowNoState);
}

// A home view that fails to build is replaced by the error view; the window bar goes on working.
TEST_F(ShellWindowTest, FailingViewShowsTheErrorViewInItsPlaceOnly)
{
    if (ranInItsOwnProcess())
        return;
    // The expected text below lacks the leading "Exception: ", since the guard's text is the
    // message without that prefix.
    ThrowsInConstructor::message = QStringLiteral("Exception: the wallet store is gone");
    // Markup in an error must appear letter by letter; if the view took it for rich text, the tags
    // would vanish.
    ThrowsOnComplete::message = QStringLiteral("<b>not bold</b> & <i>raw</i>");
    // Each row fills exactly one of exactText and textContains. The exact text is used for
    // messages this program words itself, the partial one for messages worded by Qt's QML engine.
    struct Case {
        const char *name;
        QByteArray qml;
        QString exactText;   // the error's own text, when it is known exactly
        QString textContains; // otherwise a part of it
    };
    const Case cases[] = {
        {"ThrowInConstructor.qml",
         "import QtQuick\nimport QuenMarkTest\nItem { ThrowsInConstructor {} }\n",
         QStringLiteral("the wallet store is gone"), {}},
        {"ThrowOnComplete.qml",
         "import QtQuick\nimport QuenMarkTest\nRectangle { color: \"red\"; ThrowsOnComplete {} }\n",
         QStringLiteral("<b>not bold</b> & <i>raw</i>"), {}},
        {"SyntaxError.qml", "import QtQuick\nItem { width: }\n", {}, QStringLiteral("SyntaxError.qml:2")},
        {"MissingRequired.qml", "import QtQuick\nItem { required property string naam }\n", {},
         QStringLiteral("naam")},
        {"NotAView.qml", "import QtQml\nQtObject {}\n", QStringLiteral("The view is not a visual item."), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = writeQml(QString::fromLatin1(c.name), c.qml);
        QQuickWindow *window = open(true, {{QStringLiteral("homeSource"), url}});
        ASSERT_NE(window, nullptr);

        auto *guard = find<qm::ViewGuard>(window, "homeGuard");
        ASSERT_NE(guard, nullptr);
        // A failed view leaves no item behind, not even the red Rectangle around ThrowsOnComplete.
        EXPECT_EQ(guard->item(), nullptr);
        QQuickItem *errorView = find(window, "errorView");
        ASSERT_NE(errorView, nullptr);
        QQuickItem *text = find(window, "errorViewText");
        ASSERT_NE(text, nullptr);
        const QString shown = text->property("text").toString();
        if (!c.exactText.isEmpty()) {
            EXPECT_EQ(guard->errorText(), c.exactText);
            EXPECT_EQ(shown, kIntro + c.exactText);
        } else {
            EXPECT_TRUE(shown.startsWith(kIntro)) << shown.toStdString();
            EXPECT_TRUE(guard->errorText().contains(c.textContains)) << guard->errorText().toStdString();
        }

        // The error view takes the failed view's place below the bar, nothing more.
        EXPECT_EQ(errorView->mapToScene(QPointF(0, 0)), QPointF(0, 34));
        EXPECT_EQ(errorView->size(), QSizeF(480, 920 - 34));
        ASSERT_NE(find(window, "windowBar"), nullptr);

        // The bar still works.
        click(window, find(window, "maximiseButton"));
        WAIT_FOR(window->windowStates() == Qt::WindowMaximized, 5000);
        click(window, find(window, "maximiseButton"));
        WAIT_FOR(window->windowStates() == Qt::WindowNoState, 5000);

        if (QByteArray(c.name) == "ThrowOnComplete.qml")
            saveScreenshot(window, QStringLiteral("shell_error_view.png"));
        // Ends this case's window before the next opens; window, guard and the items found above
        // are invalid from here.
        _engine.reset();
    }
}

// This view throws from a constructor, not from componentComplete, so the test needs no process of
// its own.
TEST_F(ShellWindowTest, ErrorViewLooksAsSpecifiedAndScrolls)
{
    // 200 lines of 11 px text at line height 1.5 are far taller than the 838 px left in the view
    // (886 less two margins of 24), so the text must scroll.
    ThrowsInConstructor::message = QStringLiteral("line\n").repeated(200);
    const QUrl url = writeQml(QStringLiteral("Long.qml"), "import QtQuick\nimport QuenMarkTest\nThrowsInConstructor {}\n");
    QQuickWindow *window = open(true, {{QStringLiteral("homeSource"), url}});
    ASSERT_NE(window, nullptr);

    QQuickItem *errorView = find(window, "errorView");
    ASSERT_NE(errorView, nullptr);
    EXPECT_EQ(errorView->property("color").value<QColor>(), QColor::fromRgba(0xFF010409));
    QQuickItem *text = find(window, "errorViewText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("color").value<QColor>(), QColor::fromRgba(0xFFEF4444));
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_DOUBLE_EQ(text->property("lineHeight").toReal(), 1.5);
    EXPECT_EQ(text->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));

    // A margin of 24 on every side, and the long text scrolls.
    QQuickItem *scroller = text->parentItem()->parentItem();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->mapToItem(errorView, QPointF(0, 0)), QPointF(24, 24));
    EXPECT_EQ(scroller->width(), errorView->width() - 48);
    EXPECT_GT(scroller->property("contentHeight").toReal(), scroller->height());
    // Text taller than the scroller starts at the top. Centring it would give a negative y and put
    // the first lines out of reach.
    EXPECT_EQ(text->y(), 0);
}

TEST_F(ShellWindowTest, ShortErrorTextIsCentred)
{
    ThrowsInConstructor::message = QStringLiteral("short");
    const QUrl url = writeQml(QStringLiteral("Short.qml"), "import QtQuick\nimport QuenMarkTest\nThrowsInConstructor {}\n");
    QQuickWindow *window = open(true, {{QStringLiteral("homeSource"), url}});
    ASSERT_NE(window, nullptr);
    QQuickItem *text = find(window, "errorViewText");
    ASSERT_NE(text, nullptr);
    // Two steps up from the text: its direct parent is the scroller's content, and the parent of
    // that is the scroller.
    QQuickItem *scroller = text->parentItem()->parentItem();
    // With a scroller 838 px high the middle is 419, so a text 20 px high would stand at y = 409.
    const qreal middle = text->y() + text->height() / 2;
    EXPECT_NEAR(middle, scroller->height() / 2, 1);
}

// A guard elsewhere in the tree replaces only its own view; its neighbours stay.
TEST_F(ShellWindowTest, GuardReplacesOnlyItsOwnView)
{
    if (ranInItsOwnProcess())
        return;
    ThrowsOnComplete::message = QStringLiteral("inner failure");
    const QUrl url = writeQml(QStringLiteral("TwoPanes.qml"),
                              "import QtQuick\nimport QuenMark\nimport QuenMarkTest\n"
                              "Item {\n"
                              "  Text { objectName: \"neighbour\"; text: \"still here\" }\n"
                              "  ViewGuard { objectName: \"innerGuard\"; y: 100; width: 200; height: 200\n"
                              "    sourceComponent: Component { ThrowsOnComplete {} } }\n"
                              "}\n");
    QQuickWindow *window = open(true, {{QStringLiteral("homeSource"), url}});
    ASSERT_NE(window, nullptr);
    auto *home = find<qm::ViewGuard>(window, "homeGuard");
    ASSERT_NE(home, nullptr);
    // The outer guard keeps its view and has no error: the inner guard caught the exception, and
    // it went no further.
    EXPECT_NE(home->item(), nullptr);
    EXPECT_TRUE(home->errorText().isEmpty());
    auto *inner = find<qm::ViewGuard>(window, "innerGuard");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->errorText(), QStringLiteral("inner failure"));
    QQuickItem *neighbour = find(window, "neighbour");
    ASSERT_NE(neighbour, nullptr);
    EXPECT_EQ(neighbour->property("text").toString(), QStringLiteral("still here"));
    // Searched from the inner guard, not from the window, which proves that the error view belongs
    // to this guard.
    QQuickItem *errorView = inner->findChild<QQuickItem *>(QStringLiteral("errorView"));
    ASSERT_NE(errorView, nullptr);
    EXPECT_EQ(errorView->size(), QSizeF(200, 200));
}

TEST_F(ShellWindowTest, GuardBuildsAgainWhenItsSourceChanges)
{
    ThrowsInConstructor::message = QStringLiteral("first try");
    const QUrl bad = writeQml(QStringLiteral("Bad.qml"), "import QtQuick\nimport QuenMarkTest\nThrowsInConstructor {}\n");
    const QUrl good = writeQml(QStringLiteral("Good.qml"), "import QtQuick\nRectangle { objectName: \"goodView\" }\n");
    QQuickWindow *window = open(true, {{QStringLiteral("homeSource"), bad}});
    ASSERT_NE(window, nullptr);
    auto *guard = find<qm::ViewGuard>(window, "homeGuard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->errorText(), QStringLiteral("first try"));

    // The guard builds within setSource, so the new item and the cleared error can be checked
    // without waiting.
    guard->setSource(good);
    ASSERT_NE(guard->item(), nullptr);
    EXPECT_EQ(guard->item()->objectName(), QStringLiteral("goodView"));
    EXPECT_TRUE(guard->errorText().isEmpty());
    // find also sees hidden items, so null means that the old error view is gone from the tree and
    // not merely invisible.
    EXPECT_EQ(find(window, "errorView"), nullptr);
}

// Once Qt refuses creations (see ranInItsOwnProcess), a failing view keeps its text without an
// error view, and nothing crashes.
TEST_F(ShellWindowTest, PastQtsCreationLimitAFailedViewKeepsItsText)
{
    if (ranInItsOwnProcess())
        return;
    ThrowsOnComplete::message = QStringLiteral("again");
    // Two files with the same content, so that each setSource below can name a URL other than the
    // current one.
    const QUrl urls[] = {
        writeQml(QStringLiteral("Again1.qml"), "import QtQuick\nimport QuenMarkTest\nThrowsOnComplete {}\n"),
        writeQml(QStringLiteral("Again2.qml"), "import QtQuick\nimport QuenMarkTest\nThrowsOnComplete {}\n"),
    };
    QQuickWindow *window = open(true, {{QStringLiteral("homeSource"), urls[0]}});
    ASSERT_NE(window, nullptr);
    auto *guard = find<qm::ViewGuard>(window, "homeGuard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->errorText(), QStringLiteral("again"));
    ASSERT_NE(find(window, "errorView"), nullptr);

    const QString refused = QStringLiteral("The view could not be created.");
    int builds = 1;
    // builds starts at 1 because open has already built urls[0]; the loop then takes urls[1],
    // urls[0] and so on. The bound of 20 ends the test if no refusal comes. The last ++builds also
    // makes the extra setSource after the loop pick the other URL.
    for (; builds < 20 && guard->errorText() != refused; ++builds)
        guard->setSource(urls[builds % 2]);
    ASSERT_EQ(guard->errorText(), refused) << "Qt never refused a creation";
    EXPECT_EQ(guard->item(), nullptr);
    // The error view is itself a QML creation and is refused as well, so the guard's text is all
    // that remains.
    EXPECT_EQ(find(window, "errorView"), nullptr);
    // Once more, and the window bar still answers.
    guard->setSource(urls[builds % 2]);
    EXPECT_EQ(guard->errorText(), refused);
    click(window, find(window, "maximiseButton"));
    WAIT_FOR(window->windowStates() == Qt::WindowMaximized, 5000);
}

TEST_F(ShellWindowTest, FontsAndThemeAreAvailable)
{
    // SetUpTestSuite has already registered the fonts; a repeated call must still return the
    // family names.
    const QStringList families = qm::registerFonts();
    const QStringList all = QFontDatabase::families();
    for (const char *family : {"Orbitron", "Rajdhani", "Share Tech Mono", "Roboto Mono"}) {
        EXPECT_TRUE(families.contains(QLatin1String(family))) << family << " " << families.join(u',').toStdString();
        EXPECT_TRUE(all.contains(QLatin1String(family))) << family;
    }
    // Stored uncompressed, so the font database reads the program's own pages instead of a copy.
    QDirIterator fonts(QStringLiteral(":/QuenMark/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
    int stored = 0;
    for (; fonts.hasNext(); ++stored)
        EXPECT_EQ(QResource(fonts.next()).compressionAlgorithm(), QResource::NoCompression) << fonts.filePath().toStdString();
    // Without this count the loop would pass on an empty font directory.
    EXPECT_GE(stored, 4);

    QQmlEngine engine;
    qm::prepareQmlEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QuenMark\nQtObject {\n"
                      "  property color window: OrvaneTheme.windowBackground\n"
                      "  property color accent: OrvaneTheme.accent\n"
                      "  property color error: OrvaneTheme.error\n"
                      "  property color errorView: OrvaneTheme.errorViewText\n"
                      "  property string title: OrvaneTheme.fontTitle\n"
                      "  property string body: OrvaneTheme.fontBody\n"
                      "  property string hint: OrvaneTheme.fontHint\n"
                      "  property string mono: OrvaneTheme.fontMono\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/theme_probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
    // The theme's background and the window's C++ background are two separate values that must
    // stay equal.
    EXPECT_EQ(probe->property("window").value<QColor>(), qm::windowOptions(true).background);
    EXPECT_EQ(probe->property("accent").value<QColor>(), QColor::fromRgba(0xFF22E0FF));
    EXPECT_EQ(probe->property("error").value<QColor>(), QColor::fromRgba(0xFFFF5A5A));
    EXPECT_EQ(probe->property("errorView").value<QColor>(), QColor::fromRgba(0xFFEF4444));
    EXPECT_EQ(probe->property("title").toString(), QStringLiteral("Orbitron"));
    EXPECT_EQ(probe->property("body").toString(), QStringLiteral("Rajdhani"));
    EXPECT_EQ(probe->property("hint").toString(), QStringLiteral("Share Tech Mono"));
    EXPECT_EQ(probe->property("mono").toString(), QStringLiteral("Roboto Mono"));
}

TEST_F(ShellWindowTest, PhoneModeOpensFullPagesOverTheShellInsideTheBar)
{
    QQuickWindow *window = open(true);
    ASSERT_NE(window, nullptr);
    // The start builds no stack (nor loads Qt Quick Controls for it): only the place for it.
    auto *host = find(window, "pageStackHost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(find(window, "pageStack"), nullptr);
    // Pages is a name known to QML, so it is looked up by evaluating it in the host's context,
    // which gives the object the shell itself uses.
    QQmlExpression lookup(qmlContext(host), host, QStringLiteral("Pages"));
    auto *pages = lookup.evaluate().value<QObject *>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->property("stack").value<QObject *>(), nullptr);
    EXPECT_EQ(pages->property("depth").toInt(), 0);

    QQmlComponent page(_engine.get());
    page.setData("import QtQuick\nRectangle { objectName: \"testPage\"; color: \"#ff301020\"; property string said }\n",
                 QUrl(QStringLiteral("qrc:/test/TestPage.qml")));
    ASSERT_TRUE(page.isReady()) << page.errorString().toStdString();
    QVariant pushed;
    const QVariantMap initial{{QStringLiteral("said"), QStringLiteral("hi")}};
    // Functions written in QML take and return QVariant when called from C++, so the component and
    // the properties are wrapped and the result is unpacked afterwards.
    ASSERT_TRUE(QMetaObject::invokeMethod(pages, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, QVariant::fromValue(&page)), Q_ARG(QVariant, initial)));
    auto *item = pushed.value<QQuickItem *>();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->property("said").toString(), QStringLiteral("hi"));
    // The first page built the stack where the host stands, and the page is on it.
    auto *stack = find(window, "pageStack");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(pages->property("stack").value<QObject *>(), stack);
    // Position and size are final only once the stack has finished its transition.
    WAIT_FOR_EQ(stack->property("busy").toBool(), false, 5000);
    EXPECT_TRUE(stack->isVisible());
    EXPECT_EQ(pages->property("depth").toInt(), 1);
    // Over the whole shell, below the window bar.
    EXPECT_EQ(item->mapToScene(QPointF(0, 0)), QPointF(0, 34));
    EXPECT_EQ(item->size(), QSizeF(window->width(), window->height() - 34));
    // (240, 600) is half way across the 480 px window and far below the bar. The page's own colour
    // there shows that nothing of the shell is drawn over it.
    EXPECT_EQ(window->grabWindow().pixelColor(240, 600), QColor::fromRgba(0xFF301020));

    // A page that is not on the stack changes nothing; the one on it leaves.
    QQuickItem stray;
    QMetaObject::invokeMethod(pages, "pop", Q_ARG(QVariant, QVariant::fromValue(&stray)));
    EXPECT_EQ(pages->property("depth").toInt(), 1);
    QMetaObject::invokeMethod(pages, "pop", Q_ARG(QVariant, QVariant::fromValue(item)));
    // The depth drops at once, while the stack stays visible until the page has left, hence the
    // wait below.
    EXPECT_EQ(pages->property("depth").toInt(), 0);
    WAIT_FOR(!stack->isVisible(), 5000);
}

TEST_F(ShellWindowTest, StartModeIsPhoneByDefault)
{
    // Read before anything is set: this is the start value, or the one TearDown put back.
    EXPECT_TRUE(qm::telefoonModus());
    qm::setTelefoonModus(false);
    // Each StartMode made here is a new object, so it must read the process-wide mode rather than
    // keep one of its own.
    EXPECT_FALSE(qm::StartMode().isTelefoonModus());
    qm::setTelefoonModus(true);
    EXPECT_TRUE(qm::StartMode().isTelefoonModus());
}

} // namespace

#include "shell_window_test.moc"
