// Pictures and files becoming attachments, saving a received file, and decoding a received
// picture, with a scripted picker.

#include "chat/chat_picture.h"
#include "chat/pictures.h"

#include "../widgets/qml_scene.h"
#include "await.h"
#include "wait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QQmlContext>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace qm {
namespace {

// Hands back what the test put in, and records what it was asked.
class ScriptedPicker final : public MediaPicker {
public:
    // Empty stands for a pick the user cancelled. The tests set it anew before each pick they
    // expect a file from.
    std::optional<PickedFile> next;
    std::optional<QString> saveTo;
    QString askedTitle, askedName;
    // Optional, so that a picker nobody asked can be told from one asked for a picture without the
    // camera.
    std::optional<bool> askedCamera;

    QCoro::Task<std::optional<PickedFile>> pickImage(bool camera) override
    {
        askedCamera = camera;
        co_return next;
    }
    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return next; }
    // Leaves the content unused: writing the file is up to saveAttachment, and the picker only
    // names the path.
    QCoro::Task<std::optional<QString>> savePath(QString title, QString name, Bytes) override
    {
        askedTitle = title;
        askedName = name;
        // A copy: QCoro's co_return of a member moves from it.
        std::optional<QString> answer = saveTo;
        // saveTo must outlive the call: tests save twice to one path, and compare the first result
        // with picker->saveTo afterwards.
        co_return answer;
    }
};

// Encodes in memory with Qt's own writer. A quality of -1 leaves the choice to the format's
// default.
Bytes picturesTestEncode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return Bytes(out.begin(), out.end());
}

// One flat colour compresses to very little, so its JPEG fits at the first quality tried.
QImage picturesTestImage(QSize size, Qt::GlobalColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A gradient with noise of the given strength: stronger noise, larger JPEG.
QImage picturesTestNoise(int strength)
{
    QImage image(640, 640, QImage::Format_RGB32);
    // The fixed seed gives the same picture for the same strength, so a strength found by a search
    // can be built again later with the same JPEG size.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // bounded(strength) gives 0 to strength - 1; a strength of 0 skips it and leaves the
            // plain gradient. The remainders below keep each channel within 0 to 255: at x = y =
            // 639 with n = 255 the blue sum 1533 becomes 253.
            const int n = strength ? int(random.bounded(strength)) : 0;
            image.setPixel(x, y, qRgb((x / 3 + n) % 256, (y / 3 + n) % 256, (x + y + n) % 256));
        }
    return image;
}

// Puts a scripted picker in the place Pictures asks, for the length of one test. The picker is
// application-wide state, so the destructor takes it out again and no later test meets this one's
// answers.
class PicturesTest : public ::testing::Test {
protected:
    PicturesTest() { Pictures::setPicker(picker); }
    ~PicturesTest() override { Pictures::setPicker(nullptr); }

    // Its initialiser runs before the constructor's body, so setPicker is handed a picker that
    // already exists.
    std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
    QTemporaryDir folder;
};

TEST_F(PicturesTest, PicturesComeOutAt640OnTheLongerSide)
{
    struct Case {
        QSize in, out;
    };
    // The longer side becomes 640 and the other follows: 300 x 900 gives 300 * 640 / 900 = 213.3,
    // so 213. A small picture is enlarged too, as 50 x 50 shows.
    for (const Case &c : {Case{{4000, 3000}, {640, 480}}, Case{{300, 900}, {213, 640}}, Case{{50, 50}, {640, 640}},
                          Case{{700, 700}, {640, 640}}}) {
        const Attachment shrunk = Pictures::shrink(picturesTestEncode(picturesTestImage(c.in), "png"), "a.png");
        QImage back;
        // Naming the format makes the load fail unless the bytes really are a JPEG, although the
        // input was a PNG and the name stays a.png.
        ASSERT_TRUE(back.loadFromData(shrunk.bytes.data(), int(shrunk.bytes.size()), "jpeg"));
        EXPECT_EQ(back.size(), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(shrunk.kind, AttachmentKind::image);
        EXPECT_EQ(shrunk.name, "a.png");
        EXPECT_LE(shrunk.bytes.size(), Pictures::kMaxJpegBytes);
    }
    // An empty name is replaced by a stock one.
    EXPECT_EQ(Pictures::shrink(picturesTestEncode(picturesTestImage({10, 10}), "jpeg"), "").name, "picture");
}

TEST_F(PicturesTest, QualityStepsDownUntilThePictureFitsOrIsRefused)
{
    // The noise strength whose JPEG needs quality 30 to fit, found with the same encoder.
    const auto sizeAt = [](const QImage &image, int quality) {
        return picturesTestEncode(image, "jpeg", quality).size();
    };
    // Both are searched for instead of fixed, because JPEG sizes depend on the encoder in use. The
    // loop ends as soon as both are found, and the assertions after it stop the test if either is
    // still -1.
    int needs30 = -1, tooLarge = -1;
    for (int strength = 8; strength <= 256 && (needs30 < 0 || tooLarge < 0); strength += 8) {
        const QImage image = picturesTestNoise(strength);
        const bool fits30 = sizeAt(image, 30) <= Pictures::kMaxJpegBytes;
        // Fitting at 30 but not at 40 means that the steps from 70 down to 40 are all expected to
        // fail, as a higher quality gives a larger file.
        if (needs30 < 0 && fits30 && sizeAt(image, 40) > Pictures::kMaxJpegBytes)
            needs30 = strength;
        if (tooLarge < 0 && !fits30)
            tooLarge = strength;
    }
    ASSERT_GT(needs30, 0);
    ASSERT_GT(tooLarge, 0);

    struct Case {
        QImage image;
        int encodes;
        bool refused;
    };
    // The flat picture fits at 70, so one encode. The other two go through 70, 60, 50, 40 and 30,
    // which makes five; the last one does not fit even then and is refused.
    for (const Case &c : {Case{picturesTestImage({640, 640}), 1, false}, Case{picturesTestNoise(needs30), 5, false},
                          Case{picturesTestNoise(tooLarge), 5, true}}) {
        std::vector<int> qualities;
        // Stands in for the encoder inside shrink: it notes each quality asked for and then
        // encodes for real, so the sizes shrink judges are the ones measured by the search above.
        const auto counting = [&](const QImage &image, int quality) {
            qualities.push_back(quality);
            const Bytes out = picturesTestEncode(image, "jpeg", quality);
            return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
        };
        // PNG loses nothing and the picture is 640 x 640 already, so the pixels that reach the
        // encoder should be those the search measured. A JPEG here would soften the noise and
        // shift the sizes.
        const Bytes png = picturesTestEncode(c.image, "png");
        if (c.refused) {
            try {
                Pictures::shrink(png, "noise", counting);
                ADD_FAILURE() << "accepted";
            } catch (const AttachmentException &e) {
                EXPECT_EQ(e.text(), "that picture will not come down to a size worth keeping forever");
            }
        } else {
            EXPECT_NO_THROW(Pictures::shrink(png, "noise", counting));
        }
        EXPECT_EQ(int(qualities.size()), c.encodes);
        EXPECT_EQ(qualities.front(), 70);
        // Five encodes end at 70 - 10 * 4 = 30, one encode at 70.
        EXPECT_EQ(qualities.back(), 70 - 10 * (c.encodes - 1));
    }
}

TEST_F(PicturesTest, PickReadsThePickedPictureAndRefusesText)
{
    // The picker's answer is still empty here, which is how a cancel looks.
    EXPECT_FALSE(test::await(Pictures::pick(false)).has_value()) << "a cancelled pick is nothing";
    EXPECT_EQ(picker->askedCamera, false);

    const QString path = folder.filePath("holiday.png");
    ASSERT_TRUE(picturesTestImage({1280, 960}).save(path));
    // Only a path and no bytes: the picture has to be read from disk. Its 1280 x 960 comes out as
    // 640 x 480 below.
    picker->next = PickedFile{"holiday.png", std::nullopt, path};
    const auto picture = test::await(Pictures::pick(true));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picker->askedCamera, true);
    EXPECT_EQ(Pictures::decodeReceived(picture->bytes).size(), QSize(640, 480));

    const QByteArray text = "just some words, no picture";
    // The name claims a JPEG and the content is text, so the refusal must come from the content
    // and not from the suffix.
    picker->next = PickedFile{"notes.jpg", Bytes(text.begin(), text.end()), {}};
    try {
        test::await(Pictures::pick(false));
        ADD_FAILURE() << "text taken as a picture";
    } catch (const AttachmentException &e) {
        EXPECT_EQ(e.text(), "that does not look like a picture");
    }
}

TEST_F(PicturesTest, FilesAreTakenWholeUpToTheCeiling)
{
    // The file is closed when the lambda returns, so its whole content is on disk before anyone
    // reads the path.
    const auto write = [&](const QString &name, qsizetype size) {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(size, 'x'));
        return file.fileName();
    };
    // 1048576 bytes is 1024 * 1024, the ceiling itself, and is still accepted; the first case
    // below is one byte more and is refused.
    picker->next = PickedFile{"exact.bin", std::nullopt, write("exact.bin", 1048576)};
    const auto exact = test::await(Pictures::pickFile());
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->bytes.size(), 1048576u);
    EXPECT_EQ(exact->kind, AttachmentKind::file);
    EXPECT_EQ(exact->name, "exact.bin");

    struct Case {
        PickedFile picked;
        QString text;
    };
    const QString missing = folder.filePath("gone.pdf");
    // The ways a file can fail: too large on disk, too large as bytes in hand, neither bytes nor a
    // path, and a path where nothing exists. Each has its own text, and sizes are shown to one
    // decimal, so one byte over still reads 1.0 MB.
    for (const Case &c : {
             Case{{"big.pdf", std::nullopt, write("big.pdf", 1048577)},
                  "big.pdf is 1.0 MB and the ceiling is 1.0 MB. A document cannot be shrunk without becoming "
                  "something else, so this one has to stay behind."},
             Case{{"big.zip", Bytes(3 * 1048576, 1), {}},
                  "big.zip is 3.0 MB and the ceiling is 1.0 MB. A document cannot be shrunk without becoming "
                  "something else, so this one has to stay behind."},
             Case{{"cloud.doc", std::nullopt, {}},
                  "cloud.doc came back without any content. That happens when the file lives somewhere this app "
                  "has no permission to read."},
             Case{{"gone.pdf", std::nullopt, missing}, "gone.pdf could not be read: No such file or directory"},
         }) {
        picker->next = c.picked;
        try {
            test::await(Pictures::pickFile());
            ADD_FAILURE() << c.picked.name.toStdString() << " accepted";
        } catch (const AttachmentException &e) {
            EXPECT_EQ(e.text(), c.text);
        }
    }
    picker->next.reset();
    EXPECT_FALSE(test::await(Pictures::pickFile()).has_value());
}

TEST_F(PicturesTest, SavingNeverReplacesAFileAndSuggestsASafeName)
{
    const QByteArray content = "the real content";
    // A name that tries to climb two folders and land on a hidden file; what the dialog is offered
    // is just "bashrc".
    const Attachment attachment{"00112233aabbccdd", AttachmentKind::file, "../../.bashrc",
                                Bytes(content.begin(), content.end()), 0};
    const auto readAll = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    const QString target = folder.filePath("chosen.txt");
    {
        // A file of the same length is there already: it stays as it is.
        QFile old(target);
        old.open(QIODevice::WriteOnly);
        // With equal lengths a size check could not tell the old file from the new one, so the
        // contents are compared below.
        old.write(QByteArray(content.size(), '?'));
    }
    picker->saveTo = target;
    EXPECT_EQ(test::await(saveAttachment(attachment)), std::optional<QString>(folder.filePath("chosen (1).txt")));
    EXPECT_EQ(picker->askedTitle, "Save the file") << "the sender's name is not in the title";
    EXPECT_EQ(picker->askedName, "bashrc");
    EXPECT_EQ(readAll(target), QByteArray(content.size(), '?'));
    EXPECT_EQ(readAll(folder.filePath("chosen (1).txt")), content);
    // The picker still answers chosen.txt. That and "chosen (1).txt" are taken by now, so the
    // number goes on to 2.
    EXPECT_EQ(test::await(saveAttachment(attachment)), std::optional<QString>(folder.filePath("chosen (2).txt")));

    // A link at the chosen path is not followed: what it points at stays.
    const QString elsewhere = folder.filePath("elsewhere.txt");
    {
        QFile file(elsewhere);
        file.open(QIODevice::WriteOnly);
        file.write("keep me");
    }
    ASSERT_TRUE(QFile::link(elsewhere, folder.filePath("link")));
    picker->saveTo = folder.filePath("link");
    // Without a suffix the number goes at the very end of the name.
    EXPECT_EQ(test::await(saveAttachment(attachment)), std::optional<QString>(folder.filePath("link (1)")));
    EXPECT_EQ(readAll(elsewhere), "keep me");

    picker->saveTo.reset();
    EXPECT_FALSE(test::await(saveAttachment(attachment)).has_value());

    // A missing folder is not created for the user; the save fails with an exception.
    picker->saveTo = folder.filePath("no-such-folder/x.txt");
    EXPECT_THROW(test::await(saveAttachment(attachment)), AttachmentException);

    struct Case {
        QString in, out;
    };
    // Only the part after the last separator of either kind is kept, leading dots and trailing
    // dots or spaces go, and a name with nothing left becomes "attachment". Characters such as ":"
    // turn into "_" one for one, so "x:y*?.txt" gives "x_y__.txt". Invisible and
    // direction-changing characters are dropped, while look-alikes of the slashes become "_" and
    // do not split the name.
    for (const Case &c : {Case{"report.pdf", "report.pdf"}, Case{"a/b\\c.txt", "c.txt"}, Case{"..", "attachment"},
                          Case{"", "attachment"}, Case{".hidden", "hidden"}, Case{"x:y*?.txt", "x_y__.txt"},
                          Case{"line\nbreak.txt", "line_break.txt"}, Case{"name. ", "name"},
                          Case{QString::fromUtf8("invoice\u202Efdp.exe"), "invoicefdp.exe"},
                          Case{QString::fromUtf8("\u2066a\u202Ab\u202Bc\u202Cd\u202De\u2067f\u2068g\u2069.txt"), "abcdefg.txt"},
                          Case{QString::fromUtf8("\u202E"), "attachment"},
                          Case{QString::fromUtf8("pay\u200Bslip\uFEFF.pdf"), "payslip.pdf"},
                          Case{QString::fromUtf8("docs\u2215x\uFF0Fy\u2044z\uFF3Cw.pdf"), "docs_x_y_z_w.pdf"}}) {
        EXPECT_EQ(safeFileName(c.in), c.out) << c.in.toStdString();
    }

    // The suggestion is a name that is free in the folder the dialog opens in.
    struct Free {
        QString name, free;
    };
    // Relies on the saves above: chosen.txt with its numbers 1 and 2 exists, so 3 is free, and
    // link and "link (1)" exist, so 2 is.
    for (const Free &f : {Free{"chosen.txt", "chosen (3).txt"}, Free{"new.txt", "new.txt"}, Free{"link", "link (2)"}})
        EXPECT_EQ(freeFileName(folder.path(), f.name), f.free) << f.name.toStdString();
}

// The longest names save twice: the suggestion leaves room for the number a second save adds,
// and a name typed at the very limit gets its number within it, whatever its characters weigh.
TEST_F(PicturesTest, TheLongestNamesSaveTwice)
{
    // Four bytes in UTF-8 but two QChars, so counting characters instead of bytes would give a
    // wrong length.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char *what;
        QString sent;
        QString typed;   // the name chosen in the dialog; "" takes the suggestion
    };
    // Both typed names are exactly 255 bytes: 251 + 4 for the letters, and 3 + 62 * 4 + 4 for the
    // emoji. The two sent names are far longer and are cut by safeFileName first.
    const Case cases[] = {
        {"300 letters", QString(300, QLatin1Char('x')) + QStringLiteral(".pdf"), QString()},
        {"100 emoji", emoji.repeated(100) + QStringLiteral(".pdf"), QString()},
        {"typed at the limit", QStringLiteral("a.pdf"), QString(251, QLatin1Char('y')) + QStringLiteral(".pdf")},
        {"typed at the limit in emoji", QStringLiteral("a.pdf"), QStringLiteral("zzz") + emoji.repeated(62) + QStringLiteral(".pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir place;
        const Attachment attachment{"00112233aabbccdd", AttachmentKind::file, c.sent, Bytes{1, 2, 3}, 0};
        const QString name = c.typed.isEmpty() ? safeFileName(c.sent) : c.typed;
        // 255 bytes is the usual limit for one file name on Linux file systems, and it counts
        // UTF-8 bytes.
        ASSERT_LE(name.toUtf8().size(), 255);
        picker->saveTo = QDir(place.path()).filePath(name);
        const std::optional<QString> first = test::await(saveAttachment(attachment));
        const std::optional<QString> second = test::await(saveAttachment(attachment));
        // The first save must use the chosen name unchanged, even at the limit; only the second
        // needs a number.
        ASSERT_EQ(first, picker->saveTo);
        ASSERT_TRUE(second.has_value());
        const QString again = QFileInfo(*second).fileName();
        EXPECT_TRUE(again.endsWith(QStringLiteral(" (1).pdf"))) << again.toStdString();
        // A typed name of 255 bytes would reach 259 with " (1)", so its stem has to give up at
        // least four bytes, and the suffix must survive that.
        EXPECT_LE(again.toUtf8().size(), 255);
        EXPECT_EQ(QFileInfo(*second).size(), 3);
        if (c.typed.isEmpty()) {
            EXPECT_EQ(again, QFileInfo(name).completeBaseName() + QStringLiteral(" (1).pdf")) << "the same stem";
            // The four bytes are " (1)". A suggestion already has room for them, so nothing of its
            // stem is cut.
            EXPECT_EQ(name.toUtf8().size() + 4, again.toUtf8().size());
        }
    }
}

TEST_F(PicturesTest, AReceivedPictureIsDecodedOnlyAsAJpegOfAtMost4096ASide)
{
    EXPECT_EQ(Pictures::decodeReceived(picturesTestEncode(picturesTestImage({300, 200}), "jpeg")).size(),
              QSize(300, 200));
    // 4096 is the last side accepted and 4097 the first refused. The other side is only 16, so the
    // limit applies to each side and not to the area.
    EXPECT_EQ(Pictures::decodeReceived(picturesTestEncode(picturesTestImage({4096, 16}), "jpeg")).size(),
              QSize(4096, 16));
    EXPECT_TRUE(Pictures::decodeReceived(picturesTestEncode(picturesTestImage({4097, 16}), "jpeg")).isNull());
    EXPECT_TRUE(Pictures::decodeReceived(picturesTestEncode(picturesTestImage({30, 30}), "png")).isNull());
    Bytes cut = picturesTestEncode(picturesTestImage({30, 30}), "jpeg");
    // Twenty bytes keep the start of a JPEG but no picture, which must give a null image, as empty
    // input does.
    cut.resize(20);
    EXPECT_TRUE(Pictures::decodeReceived(cut).isNull());
    EXPECT_TRUE(Pictures::decodeReceived(Bytes()).isNull());
    // In eighths of the size, by the header's size alone.
    const Bytes tall = picturesTestEncode(picturesTestImage({1000, 4000}), "jpeg");
    // The second argument counts eighths: 1 gives 1000 / 8 by 4000 / 8, or 125 x 500, and 4 gives
    // half of each side.
    EXPECT_EQ(Pictures::decodeReceived(tall, 1).size(), QSize(125, 500));
    EXPECT_EQ(Pictures::decodeReceived(tall, 4).size(), QSize(500, 2000));
    const QByteArray header(reinterpret_cast<const char *>(tall.data()), qsizetype(tall.size()));
    EXPECT_EQ(Pictures::receivedSize(header), QSize(1000, 4000));
    EXPECT_FALSE(Pictures::receivedSize(QByteArray("not a picture")).isValid());
}

// Shrinking a phone's photo takes a good part of a second: the screen keeps turning meanwhile.
TEST_F(PicturesTest, APickedPhotoIsShrunkOffTheScreensThread)
{
    // scaled() ignores the proportions by default, so the square noise really becomes 4000 x 3000
    // and shrinks to 640 x 480.
    picker->next = PickedFile{"big.jpg", picturesTestEncode(picturesTestNoise(64).scaled(4000, 3000), "jpeg", 95), {}};
    bool turned = false;
    // A zero timer fires only when control is back in the event loop, so the flag proves a turn of
    // it.
    QTimer::singleShot(0, [&] { turned = true; });
    bool turnedFirst = false;
    // The coroutine reaches its captures through this lambda object, so the lambda must stay alive
    // until the await below has finished.
    auto pick = [&]() -> QCoro::Task<std::optional<Attachment>> {
        auto picked = co_await Pictures::pick(false);
        // Read at the moment the pick resumes; turns of the loop that come after it do not count.
        turnedFirst = turned;
        co_return picked;
    };
    const auto picture = test::await(pick());
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(Pictures::decodeReceived(picture->bytes).size(), QSize(640, 480));
    EXPECT_TRUE(turnedFirst) << "the event loop turned while the photo was shrunk";
}

// A received picture's bubble decodes it in a worker at the size it is shown, and a bubble made
// again for it draws from what was decoded before.
TEST(ChatPictureTest, DecodedInAWorkerAtTheSizeShownAndKept)
{
    // The cache is shared by all bubbles, so pictures left in it would change the cost checked
    // below.
    ChatPicture::clearCache();
    const Bytes jpeg = picturesTestEncode(picturesTestNoise(32).scaled(4096, 4096), "jpeg", 90);
    const QByteArray bytes(reinterpret_cast<const char *>(jpeg.data()), qsizetype(jpeg.size()));
    test::QmlScene scene;
    ASSERT_TRUE(scene.load("Column {\n"
                           "  ChatPicture { objectName: \"one\"; width: 240; height: 220; radius: 7 }\n"
                           "  ChatPicture { objectName: \"two\"; width: 240; height: 220; radius: 7 }\n"
                           "}",
                           {260, 460}));
    auto *one = scene.find<ChatPicture>(QStringLiteral("one"));
    auto *two = scene.find<ChatPicture>(QStringLiteral("two"));
    ASSERT_TRUE(one && two);
    one->setBytes(bytes);
    // Setting the bytes reads the header straight away and leaves the decoding to a worker, which
    // is why the width is known while ready() is still false.
    EXPECT_EQ(one->pictureWidth(), 4096) << "the size from the header at once";
    EXPECT_FALSE(one->ready()) << "nothing decoded on the screen's thread";
    WAIT_FOR(one->ready(), 20000);
    const qreal ratio = scene.window()->effectiveDevicePixelRatio();
    // The smallest of the eighths, quarters, halves and whole that covers the box.
    int eighths = 1;
    // At a ratio of 1 an eighth, 512, already covers 240. At a ratio of 3 the box needs 720, so it
    // takes a quarter, 1024. The width decides, as the picture is square and the box is wider than
    // high.
    while (4096 * eighths / 8 < 240 * ratio)
        eighths *= 2;
    EXPECT_EQ(one->decoded().size(), QSize(4096 * eighths / 8, 4096 * eighths / 8)) << "not decoded at 4096";
    // The cache's limit counts the received bytes each picture keeps as well.
    EXPECT_EQ(ChatPicture::cacheCost(), (one->decoded().sizeInBytes() + bytes.size()) / 1024);

    // The same bytes as the first bubble's, so the picture is found in the cache and is ready
    // within this call, without a wait.
    two->setBytes(bytes);
    EXPECT_TRUE(two->ready()) << "the second bubble draws from what the first decoded";
    scene.settle();
    scene.screenshot(QStringLiteral("chat_picture_bubbles"));
    // The middle of the 240 x 220 box, well away from the rounded corners.
    EXPECT_NE(scene.pixel(two, QPointF(120, 110)), QColor(Qt::black));
}

} // namespace
} // namespace qm
