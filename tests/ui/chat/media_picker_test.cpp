// Qt's picker: the file dialog over the application's window answers a pick, a save and a cancel;
// without a camera a photo is refused with a clear text.

#include "chat/pictures.h"

#include "../widgets/qml_scene.h"
#include "await.h"
#include "base/async.h"
#include "http_test_server.h"
#include "wait.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaDevices>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QTest>

namespace qm {
namespace {

// Runs an answer-awaiting step on; its answer lands in *out and *done turns true.
template <typename T>
QCoro::Task<> pickerTestKeep(QCoro::Task<std::optional<T>> task, std::optional<T> *out, bool *done)
{
    *out = co_await std::move(task);
    *done = true;
}

class MediaPickerTest : public ::testing::Test {
protected:
    MediaPickerTest()
    {
        // A control that reads markup as rich text: each picture it is shown makes one request.
        EXPECT_TRUE(scene.load("Item { Text { objectName: \"richControl\"; textFormat: Text.RichText } }", {480, 920}));
        picker = std::make_shared<QtMediaPicker>(scene.engine(), *scene.window());
        Pictures::setPicker(picker);
    }
    ~MediaPickerTest() override { Pictures::setPicker(nullptr); }

    // The dialog the picker opened, once it is on screen.
    QObject *dialog()
    {
        EXPECT_TRUE(qm::test::waitUntil([&] { return picker->openDialog() != nullptr; }, 2000)) << "no dialog opened";
        return picker->openDialog();
    }

    // The dialog's outcome when the user has chosen its selected file (its accept() would take
    // the choice from its own file list, which a test does not click through).
    static void choose(QObject *dialog) { QMetaObject::invokeMethod(dialog, "accepted"); }

    // Whether a button of the window, shown, reads `text`.
    bool buttonReads(const QString &text) const
    {
        QList<QQuickItem *> items{scene.window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text").toString() == text)
                return true;
            items += item->childItems();
        }
        return false;
    }

    // The shown item of the window named `name` (an earlier dialog's may linger hidden).
    QQuickItem *shownItem(const QString &name) const
    {
        QList<QQuickItem *> items{scene.window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            if (item->objectName() == name && item->isVisible())
                return item;
            items += item->childItems();
        }
        return nullptr;
    }

    // A real click on the shown button of the window that reads `text`.
    bool clickButton(const QString &text)
    {
        QList<QQuickItem *> items{scene.window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            if (item->inherits("QQuickAbstractButton") && item->isVisible() && item->property("text").toString() == text) {
                const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
                return true;
            }
            items += item->childItems();
        }
        return false;
    }

    // The save dialog for a received file of three bytes named `name`, once it shows its Save
    // button (none when it did not open); `saved` and `done` hear how the save ended.
    QObject *saveDialogFor(const QString &name, std::optional<QString> *saved, bool *done)
    {
        const Attachment received{"00112233aabbccdd", AttachmentKind::file, name, Bytes{1, 2, 3}, 0};
        startDetached(pickerTestKeep(saveAttachment(received), saved, done));
        QObject *open = dialog();
        if (open)
            EXPECT_TRUE(qm::test::waitUntil([this] { return buttonReads(QStringLiteral("Save")); }, 5000));
        return open;
    }

    test::QmlScene scene;
    std::shared_ptr<QtMediaPicker> picker;
    QTemporaryDir folder;
};

TEST_F(MediaPickerTest, TheFileDialogAnswersPickSaveAndCancel)
{
    const QString path = folder.filePath("minutes.txt");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("we met");
    }
    std::optional<Attachment> picked;
    bool done = false;
    startDetached(pickerTestKeep(Pictures::pickFile(), &picked, &done));
    QObject *open = dialog();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->property("title").toString(), "Choose a file");
    WAIT_FOR(buttonReads("Open"), 5000);
    open->setProperty("selectedFile", QUrl::fromLocalFile(path));
    choose(open);
    WAIT_FOR(done, 5000);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->name, "minutes.txt");
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(picked->bytes.data()), qsizetype(picked->bytes.size())), "we met");

    // Save: a fixed title, the suggestion is the file's safe name.
    const Attachment received{"00112233aabbccdd", AttachmentKind::file, "../report.pdf", Bytes{1, 2, 3}, 0};
    std::optional<QString> saved;
    done = false;
    startDetached(pickerTestKeep(saveAttachment(received), &saved, &done));
    open = dialog();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->property("title").toString(), "Save the file");
    EXPECT_TRUE(open->property("selectedFile").toUrl().toLocalFile().endsWith("/report.pdf"));
    EXPECT_EQ(open->property("fileMode").toInt(), 2) << "a save dialog";
    WAIT_FOR(buttonReads("Save"), 5000);
    scene.screenshot("chat_save_dialog");
    // The user goes to the folder and picks the name there.
    open->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    open->setProperty("selectedFile", QUrl::fromLocalFile(folder.filePath("report.pdf")));
    choose(open);
    WAIT_FOR(done, 5000);
    EXPECT_EQ(saved, std::optional<QString>(folder.filePath("report.pdf")));
    EXPECT_EQ(QFileInfo(folder.filePath("report.pdf")).size(), 3);

    // Cancel: nothing.
    done = false;
    picked = Attachment{};
    startDetached(pickerTestKeep(Pictures::pick(false), &picked, &done));
    open = dialog();
    ASSERT_NE(open, nullptr);
    QMetaObject::invokeMethod(open, "reject");
    WAIT_FOR(done, 5000);
    EXPECT_FALSE(picked.has_value());
}

// Qt's own dialog draws its title as rich text: a name the sender chose reaches no server when
// the dialog opens to save the file.
TEST_F(MediaPickerTest, ASendersFileNameAsksNothingOfTheNetwork)
{
    test::HttpTestServer images;
    const QString name = QStringLiteral("<img src=\"http://127.0.0.1:%1/beacon.png\">invoice.pdf").arg(images.port());
    std::optional<QString> saved;
    bool done = false;
    QObject *open = saveDialogFor(name, &saved, &done);
    ASSERT_NE(open, nullptr);
    scene.settle();
    scene.screenshot("chat_save_dialog_markup_name");
    // Whatever the dialog would have asked for was asked before the control's picture.
    scene.find("richControl")->setProperty(
        "text", QStringLiteral("<img src='http://127.0.0.1:%1/control.png'>").arg(images.port()));
    WAIT_FOR(!images.requests().isEmpty(), 10000);
    QCoreApplication::processEvents();
    ASSERT_EQ(images.requests().size(), 1) << images.requests().first().path.toStdString();
    EXPECT_TRUE(images.requests().first().path.contains("control.png"));
    QMetaObject::invokeMethod(open, "reject");
    WAIT_FOR(done, 5000);
    EXPECT_FALSE(saved.has_value());
}

// A name typed into the dialog after going to another folder is saved in that folder.
TEST_F(MediaPickerTest, ANameTypedInAnotherFolderIsSavedThere)
{
    std::optional<QString> saved;
    bool done = false;
    QObject *open = saveDialogFor(QStringLiteral("notes.txt"), &saved, &done);
    ASSERT_NE(open, nullptr);
    open->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    scene.settle();
    auto *name = scene.find<QQuickItem>(QStringLiteral("fileNameTextField"));
    ASSERT_NE(name, nullptr);
    name->forceActiveFocus();
    QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : QStringLiteral("minutes.txt"))
        QTest::keyClick(scene.window(), c.toLatin1());
    QTest::keyClick(scene.window(), Qt::Key_Return);
    scene.settle();
    choose(open);
    WAIT_FOR(done, 5000);
    EXPECT_EQ(saved, std::optional<QString>(folder.filePath("minutes.txt")));
    EXPECT_EQ(QFileInfo(folder.filePath("minutes.txt")).size(), 3);
}

// Whatever name a sender gives a file and whatever the user types over it, the file lands in the
// folder the dialog shows, under one name. The dialog gives a typed name back as an address
// without a scheme (its folder and the text), where "%2F" reads as a folder, "%2E%2E" as the one
// above, and "#" and "?" begin a fragment and a query. Typed names go in the folder the dialog
// opens in (the home folder) and in one the user went to; the sender's names as suggested. Once
// Return has taken a typed name, the dialog's field shows the name that will be written.
TEST_F(MediaPickerTest, AReceivedFileIsSavedOnlyInTheFolderTheDialogShows)
{
    // The home folder is the test's own while it runs.
    struct HomeBack {
        QByteArray was = qgetenv("HOME");
        ~HomeBack() { qputenv("HOME", was); }
    } homeBack;
    struct Case {
        const char *what;
        QString sent;     // the name the sender gave
        QString typed;    // what the user types over the suggestion ("" leaves it as it is; "-4"
                          // takes off its last four characters)
        QString saved;    // the name it is saved under
    };
    const QString overlong = QString(300, QLatin1Char('x')) + QStringLiteral(".pdf");
    const Case typedCases[] = {
        {"escapes typed", QStringLiteral("notes.txt"), QStringLiteral("%2Econfig%2Fautostart%2Fevil.desktop"),
         QStringLiteral("evil.desktop")},
        {"escapes to the folder above typed", QStringLiteral("notes.txt"), QStringLiteral("%2E%2E%2Fescaped.txt"),
         QStringLiteral("escaped.txt")},
        {"the folder above typed", QStringLiteral("notes.txt"), QStringLiteral("../up.txt"), QStringLiteral("up.txt")},
        {"a hash typed", QStringLiteral("notes.txt"), QStringLiteral("report#2 final.pdf"), QStringLiteral("report#2 final.pdf")},
        {"a question mark typed", QStringLiteral("notes.txt"), QStringLiteral("why?.txt"), QStringLiteral("why?.txt")},
    };
    const Case suggestedCases[] = {
        {"a sender's escapes, \".txt\" taken off", QStringLiteral("%2Econfig%2Fautostart%2Fevil.desktop.txt"),
         QStringLiteral("-4"), QStringLiteral("_2Econfig_2Fautostart_2Fevil.desktop")},
        {"a sender's hash, percent and question mark", QStringLiteral("50% #1?.pdf"), QString(), QStringLiteral("50_ _1_.pdf")},
        {"a sender's invisible controls",
         QStringLiteral("a\u200Eb\u200Fc\u061Cd\u2028e\u2029f\u0085g\u009F.txt"), QString(), QStringLiteral("abcdefg.txt")},
        // Room is left for the " (1)" of a second save.
        {"a sender's overlong name", overlong, QString(), QString(244, QLatin1Char('x')) + QStringLiteral(".pdf")},
    };
    std::vector<std::pair<Case, bool>> runs;
    for (const Case &c : typedCases) {
        runs.emplace_back(c, false);
        runs.emplace_back(c, true);
    }
    for (const Case &c : suggestedCases)
        runs.emplace_back(c, false);
    bool shot = false;
    for (const auto &[c, elsewhere] : runs) {
        SCOPED_TRACE(std::string(c.what) + (elsewhere ? ", in another folder" : ", in the home folder"));
        QTemporaryDir place;
        const QString homeFolder = place.filePath(QStringLiteral("home"));
        const QString other = place.filePath(QStringLiteral("home/other"));
        // Where escapes would lead, from either folder.
        for (const QString &sub : {homeFolder + QStringLiteral("/.config/autostart"), other + QStringLiteral("/.config/autostart")})
            ASSERT_TRUE(QDir().mkpath(sub));
        qputenv("HOME", homeFolder.toUtf8());
        std::optional<QString> saved;
        bool done = false;
        QObject *open = saveDialogFor(c.sent, &saved, &done);
        ASSERT_NE(open, nullptr);
        const QString folder = elsewhere ? other : homeFolder;
        if (elsewhere)
            open->setProperty("currentFolder", QUrl::fromLocalFile(other));
        scene.settle();
        if (!c.typed.isEmpty()) {
            QQuickItem *field = shownItem(QStringLiteral("fileNameTextField"));
            ASSERT_NE(field, nullptr);
            field->forceActiveFocus();
            if (c.typed == QStringLiteral("-4")) {
                QTest::keyClick(scene.window(), Qt::Key_End);
                for (int i = 0; i < 4; ++i)
                    QTest::keyClick(scene.window(), Qt::Key_Backspace);
            } else {
                QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
                for (const QChar ch : c.typed)
                    QTest::keyClick(scene.window(), ch.toLatin1());
            }
            scene.settle();
            if (!shot && elsewhere) {
                scene.screenshot(QStringLiteral("chat_save_dialog_name_typed"));
                shot = true;
            }
            // Return takes the name (in another folder, only then is Save pressable), and the field
            // shows what will be written.
            QTest::keyClick(scene.window(), Qt::Key_Return);
            scene.settle();
            if (!done) {
                EXPECT_EQ(field->property("text").toString(), c.saved);
                if (c.typed == QStringLiteral("report#2 final.pdf"))
                    scene.screenshot(QStringLiteral("chat_save_dialog_name_taken"));
            }
        }
        if (!done)
            ASSERT_TRUE(clickButton(QStringLiteral("Save")));
        WAIT_FOR(done, 5000);
        EXPECT_EQ(saved, std::optional<QString>(QDir(folder).filePath(c.saved)));
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(c.saved)).size(), 3);
        // Nothing else was written, anywhere under the place.
        QStringList written;
        QDirIterator files(place.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            written << files.next();
        EXPECT_EQ(written, QStringList{QDir(folder).filePath(c.saved)});
    }
}

TEST_F(MediaPickerTest, APhotoWithoutACameraIsRefusedClearly)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine lists a camera";
    try {
        test::await(Pictures::pick(true));
        ADD_FAILURE() << "a photo without a camera";
    } catch (const AttachmentException &e) {
        EXPECT_EQ(e.text(), "this device has no camera");
    }
}

// What the camera's capture says (spoken here for the camera this machine lacks) can come twice
// in one turn of the event loop: the step, woken by the first, takes the picture and waits for it,
// and the second must not resume the wait that has gone. A capture that says it is not ready is
// refused clearly.
TEST(PicturesTake, ASignalLeftOverFromTheReadyWaitWakesNobody)
{
    QImageCapture capture;
    QCoro::Task<QImage> step = picturesTake(capture, std::chrono::seconds(30));
    Q_EMIT capture.readyForCaptureChanged(true);
    Q_EMIT capture.readyForCaptureChanged(true);
    QCoreApplication::processEvents();   // the first wakes the step, which asks for the picture
    QImage shot(4, 4, QImage::Format_RGB32);
    shot.fill(Qt::red);
    Q_EMIT capture.imageCaptured(1, shot);
    EXPECT_EQ(test::await(std::move(step)), shot);

    QImageCapture notReady;
    QCoro::Task<QImage> refused = picturesTake(notReady, std::chrono::seconds(30));
    Q_EMIT notReady.readyForCaptureChanged(false);
    try {
        test::await(std::move(refused));
        ADD_FAILURE() << "a picture from a capture that is not ready";
    } catch (const AttachmentException &e) {
        EXPECT_EQ(e.text(), "the camera did not start");
    }
}

} // namespace
} // namespace qm
