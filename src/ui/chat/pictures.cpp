#include "pictures.h"

#include "file_dialog_reply.h"

#include "base/toon_naam.h"
#include "base/wekker.h"

#include <QBuffer>
#include <QCamera>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageCapture>
#include <QImageReader>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace qm {

namespace {

Bytes picturesBytesOf(const QByteArray &data)
{
    return Bytes(data.begin(), data.end());
}

QByteArray picturesJpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

QString picturesTooLarge(const QString &name, qint64 size)
{
    return name + QStringLiteral(" is ") + humanSize(size) + QStringLiteral(" and the ceiling is ")
           + humanSize(std::int64_t(kAttachmentMaxBytes))
           + QStringLiteral(". A document cannot be shrunk without becoming something else, so this one has to stay behind.");
}

std::chrono::milliseconds picturesLeft(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

std::shared_ptr<MediaPicker> &picturesPicker()
{
    static std::shared_ptr<MediaPicker> picker;
    return picker;
}

struct PicturesHost {
    QPointer<QQmlEngine> engine;
    QPointer<QQuickWindow> window;
};

PicturesHost &picturesHost()
{
    static PicturesHost host;
    return host;
}

} // namespace

// ---- Qt's picker ----

QtMediaPicker::QtMediaPicker(QQmlEngine &engine, QQuickWindow &window)
    : _engine(&engine)
    , _window(&window)
{
}

QCoro::Task<std::optional<QtMediaPicker::Chosen>> QtMediaPicker::_ask(QVariantMap properties)
{
    if (!_engine || !_window)
        throw AttachmentException(QStringLiteral("the window is gone"));
    if (_dialog)
        co_return std::nullopt; // one dialog at a time
    QQmlComponent component(_engine, QUrl(QStringLiteral("qrc:/QuenMark/chat/ChatFileDialog.qml")));
    auto reply = std::make_unique<FileDialogReply>();
    properties.insert(QStringLiteral("reply"), QVariant::fromValue<QObject *>(reply.get()));
    properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QObject *>(_window.data()));
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
    if (!dialog)
        throw AttachmentException(QStringLiteral("the file dialog could not open: ") + component.errorString());
    _dialog = dialog.get();
    QMetaObject::invokeMethod(dialog.get(), "open");
    if (properties.value(QStringLiteral("fileMode")).toInt() == kSaveMode)
        _showWritten(*dialog, *reply);
    const QUrl chosen = co_await qCoro(reply.get(), &FileDialogReply::finished);
    if (chosen.isEmpty())
        co_return std::nullopt;
    const QUrl folder = dialog ? dialog->property("currentFolder").toUrl() : QUrl();
    co_return Chosen{chosen, folder.isLocalFile() ? folder.toLocalFile() : QString()};
}

QString QtMediaPicker::_openPath(const Chosen &chosen)
{
    if (chosen.file.isLocalFile())
        return chosen.file.toLocalFile();
    // Qt 6.4's own dialog gives a name typed after going to another folder as a bare path,
    // without the "file" scheme.
    const QString path = chosen.file.scheme().isEmpty() ? chosen.file.path() : QString();
    if (path.isEmpty())
        throw AttachmentException(QStringLiteral("that is not a place on this device"));
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir(chosen.folder).filePath(path);
}

std::optional<QString> QtMediaPicker::_savedName(const QUrl &file)
{
    // Whatever the address says beyond its last separator. A name typed into Qt 6.4's own dialog
    // comes back as an address without a scheme, read as a URL: "%2F" in it reads as a folder, and
    // "#" and "?" begin a fragment and a query. Those parts are the name's own text again.
    QString typed;
    if (file.isLocalFile()) {
        typed = file.toLocalFile();
    } else if (file.scheme().isEmpty()) {
        typed = file.path();
        if (file.hasQuery())
            typed += QLatin1Char('?') + file.query(QUrl::FullyDecoded);
        if (file.hasFragment())
            typed += QLatin1Char('#') + file.fragment(QUrl::FullyDecoded);
    } else {
        return std::nullopt;
    }
    const qsizetype cut = std::max(typed.lastIndexOf(QLatin1Char('/')), typed.lastIndexOf(QLatin1Char('\\')));
    return typed.mid(cut + 1);
}

QString QtMediaPicker::_savePath(const Chosen &chosen)
{
    // The file goes into the folder the dialog shows, under one name.
    if (chosen.folder.isEmpty() || !QFileInfo(chosen.folder).isDir())
        throw AttachmentException(QStringLiteral("that is not a place on this device"));
    const std::optional<QString> name = _savedName(chosen.file);
    if (!name)
        throw AttachmentException(QStringLiteral("that is not a place on this device"));
    if (name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String(".."))
        throw AttachmentException(QStringLiteral("that is not a file name"));
    return QDir(chosen.folder).filePath(*name);
}

void QtMediaPicker::_showWritten(QObject &dialog, FileDialogReply &reply)
{
    // Qt 6.4's own save dialog shows the file it holds by that address's file name: a typed
    // "report#2 final.pdf" shows as "report" once Return has taken it, while the whole name is
    // written. Its helper says each change of that file (currentChanged); then its name field,
    // which the dialog sets from the address first, shows the name that will be written.
    for (QObject *helper : dialog.findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly)) {
        const int changed = helper->metaObject()->indexOfSignal("currentChanged(QUrl)");
        if (changed < 0)
            continue;
        reply.window = _window;
        const int shows = reply.metaObject()->indexOfSlot("fileChanged(QUrl)");
        QMetaObject::connect(helper, changed, &reply, shows);
    }
}

void FileDialogReply::fileChanged(const QUrl &file)
{
    const std::optional<QString> name = QtMediaPicker::_savedName(file);
    if (!window || !name || name->isEmpty())
        return;
    // The shown field of that name (one of an earlier dialog may linger hidden).
    QList<QQuickItem *> items{window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeLast();
        if (item->objectName() == QLatin1String("fileNameTextField") && item->isVisible()) {
            if (item->property("text").toString() != *name)
                item->setProperty("text", *name);
            return;
        }
        items += item->childItems();
    }
}

QCoro::Task<std::optional<PickedFile>> QtMediaPicker::pickImage(bool camera)
{
    if (camera)
        co_return co_await _photo();
    QVariantMap ask;
    ask.insert(QStringLiteral("title"), QStringLiteral("Choose a picture"));
    ask.insert(QStringLiteral("nameFilters"), QStringList{QStringLiteral("Pictures (*.jpg *.jpeg *.png *.webp *.gif *.bmp)"),
                                                          QStringLiteral("All files (*)")});
    const auto chosen = co_await _ask(ask);
    if (!chosen)
        co_return std::nullopt;
    const QString path = _openPath(*chosen);
    co_return PickedFile{QFileInfo(path).fileName(), std::nullopt, path};
}

QCoro::Task<std::optional<PickedFile>> QtMediaPicker::pickFile()
{
    QVariantMap ask;
    ask.insert(QStringLiteral("title"), QStringLiteral("Choose a file"));
    const auto chosen = co_await _ask(ask);
    if (!chosen)
        co_return std::nullopt;
    const QString path = _openPath(*chosen);
    co_return PickedFile{QFileInfo(path).fileName(), std::nullopt, path};
}

QCoro::Task<std::optional<QString>> QtMediaPicker::savePath(QString title, QString name, Bytes)
{
    QVariantMap ask;
    ask.insert(QStringLiteral("title"), title);
    ask.insert(QStringLiteral("fileMode"), kSaveMode);
    // The dialog asks nothing before it replaces a file: it suggests one that is not there yet.
    const QString folder = QDir::homePath();
    ask.insert(QStringLiteral("selectedFile"), QUrl::fromLocalFile(folder + QLatin1Char('/') + freeFileName(folder, name)));
    const auto chosen = co_await _ask(ask);
    if (!chosen)
        co_return std::nullopt;
    co_return _savePath(*chosen);
}

QCoro::Task<std::optional<PickedFile>> QtMediaPicker::_photo()
{
    const auto cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        throw AttachmentException(QStringLiteral("this device has no camera"));
    QMediaCaptureSession session;
    QCamera device(cameras.first());
    QImageCapture capture;
    session.setCamera(&device);
    session.setImageCapture(&capture);
    device.start();
    const QImage taken = co_await picturesTake(capture, std::chrono::seconds(10));
    device.stop();
    co_return PickedFile{QStringLiteral("photo.jpg"), picturesBytesOf(picturesJpeg(taken, 90)), {}};
}

QCoro::Task<QImage> picturesTake(QImageCapture &capture, std::chrono::milliseconds limit)
{
    // What the capture says can come twice in one turn of the event loop (ready, then not ready
    // once the picture is asked for): the step waits on a waker of its own, which a left-over
    // wake-up only makes look again (base/wekker.h). The signals' values are kept as they come.
    std::optional<bool> ready;
    std::optional<QImage> taken;
    Wekker wekker;
    const auto keepReady = [&ready](bool now) {
        if (!ready)
            ready = now;
    };
    const auto keepPicture = [&taken](int, const QImage &picture) { taken = picture; };
    QObject::connect(&capture, &QImageCapture::readyForCaptureChanged, &wekker, keepReady);
    QObject::connect(&capture, &QImageCapture::imageCaptured, &wekker, keepPicture);
    QObject::connect(&capture, &QImageCapture::readyForCaptureChanged, &wekker, &Wekker::wek, Qt::QueuedConnection);
    QObject::connect(&capture, &QImageCapture::imageCaptured, &wekker, &Wekker::wek, Qt::QueuedConnection);
    if (!capture.isReadyForCapture()) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ready) {
            const auto left = picturesLeft(deadline);
            if (left <= std::chrono::milliseconds(0))
                break;
            co_await wekker.wacht(left);
        }
        if (!ready || !*ready)
            throw AttachmentException(QStringLiteral("the camera did not start"));
    }
    capture.capture();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!taken) {
        const auto left = picturesLeft(deadline);
        if (left <= std::chrono::milliseconds(0))
            throw AttachmentException(QStringLiteral("the camera took no picture"));
        co_await wekker.wacht(left);
    }
    co_return *taken;
}

// ---- pictures ----

MediaPicker &Pictures::picker()
{
    auto &picker = picturesPicker();
    if (!picker) {
        const auto &host = picturesHost();
        if (!host.engine || !host.window)
            throw AttachmentException(QStringLiteral("there is no window to choose in"));
        picker = std::make_shared<QtMediaPicker>(*host.engine, *host.window);
    }
    return *picker;
}

void Pictures::setPicker(std::shared_ptr<MediaPicker> picker)
{
    picturesPicker() = std::move(picker);
}

void Pictures::useWindow(QQmlEngine &engine, QQuickWindow &window)
{
    picturesHost() = {&engine, &window};
}

QCoro::Task<std::optional<Attachment>> Pictures::pick(bool camera)
{
    const auto picked = co_await picker().pickImage(camera);
    if (!picked)
        co_return std::nullopt;
    Bytes bytes;
    if (picked->content) {
        bytes = *picked->content;
    } else if (!picked->path.isEmpty()) {
        QFile file(picked->path);
        if (!file.open(QIODevice::ReadOnly))
            throw AttachmentException(picked->name + QStringLiteral(" could not be read: ") + file.errorString());
        bytes = picturesBytesOf(file.readAll());
    }
    // Decoding and shrinking a phone's photo takes a good part of a second: in a worker.
    auto work = [bytes = std::move(bytes), name = picked->name]() -> std::pair<std::optional<Attachment>, QString> {
        try {
            return {shrink(bytes, name), QString()};
        } catch (const AttachmentException &e) {
            return {std::nullopt, e.text()};
        }
    };
    auto shrunk = co_await QtConcurrent::run(std::move(work));
    if (!shrunk.first)
        throw AttachmentException(shrunk.second);
    co_return std::move(*shrunk.first);
}

Attachment Pictures::shrink(const Bytes &bytes, const QString &name)
{
    return shrink(bytes, name, &picturesJpeg);
}

Attachment Pictures::shrink(const Bytes &bytes, const QString &name,
                            const std::function<QByteArray(const QImage &, int)> &encode)
{
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // a phone's photo stands the way it was taken
    QImage image;
    if (bytes.empty() || !reader.read(&image) || image.isNull())
        throw AttachmentException(QStringLiteral("that does not look like a picture"));
    image = image.width() > image.height() ? image.scaledToWidth(kLongSide, Qt::SmoothTransformation)
                                           : image.scaledToHeight(kLongSide, Qt::SmoothTransformation);
    for (int quality = kFirstQuality; quality >= kLastQuality; quality -= 10) {
        const QByteArray jpeg = encode(image, quality);
        if (!jpeg.isEmpty() && std::size_t(jpeg.size()) <= kMaxJpegBytes)
            return Attachment{Attachment::newId(), AttachmentKind::image,
                              name.isEmpty() ? QStringLiteral("picture") : name, picturesBytesOf(jpeg), 0};
    }
    throw AttachmentException(QStringLiteral("that picture will not come down to a size worth keeping forever"));
}

namespace {

// A reader of a received picture: only a JPEG (by its first bytes, never by what a decoder
// guesses), of a sane size.
bool picturesReceivedReader(QImageReader &reader, const QByteArray &bytes)
{
    if (bytes.size() < 3 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8 || uchar(bytes[2]) != 0xFF)
        return false;
    reader.setFormat("jpeg");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty() && size.width() <= Pictures::kMaxReceivedSide
           && size.height() <= Pictures::kMaxReceivedSide;
}

} // namespace

QSize Pictures::receivedSize(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return picturesReceivedReader(reader, bytes) ? reader.size() : QSize();
}

QImage Pictures::decodeReceived(const QByteArray &bytes, int eighths)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!picturesReceivedReader(reader, bytes))
        return {};
    const QSize size = reader.size();
    if (eighths > 0 && eighths < 8)
        reader.setScaledSize(QSize(std::max(1, (size.width() * eighths + 7) / 8), std::max(1, (size.height() * eighths + 7) / 8)));
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

QImage Pictures::decodeReceived(const Bytes &bytes, int eighths)
{
    return decodeReceived(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
                          eighths);
}

QCoro::Task<std::optional<Attachment>> Pictures::pickFile()
{
    const auto picked = co_await picker().pickFile();
    if (!picked)
        co_return std::nullopt;
    Bytes bytes;
    if (picked->content && !picked->content->empty()) {
        bytes = *picked->content;
    } else if (!picked->path.isEmpty()) {
        QFile file(picked->path);
        if (!file.open(QIODevice::ReadOnly))
            throw AttachmentException(picked->name + QStringLiteral(" could not be read: ") + file.errorString());
        // A file over the ceiling is refused by its size, without reading it.
        if (file.size() > qint64(kAttachmentMaxBytes))
            throw AttachmentException(picturesTooLarge(picked->name, file.size()));
        bytes = picturesBytesOf(file.readAll());
        if (file.error() != QFileDevice::NoError)
            throw AttachmentException(picked->name + QStringLiteral(" could not be read: ") + file.errorString());
    }
    if (bytes.empty())
        throw AttachmentException(picked->name + QStringLiteral(
            " came back without any content. That happens when the file lives somewhere this app has no permission to read."));
    if (bytes.size() > kAttachmentMaxBytes)
        throw AttachmentException(picturesTooLarge(picked->name, qint64(bytes.size())));
    co_return Attachment{Attachment::newId(), AttachmentKind::file, picked->name, std::move(bytes), 0};
}

namespace {

// The longest name most file systems take, in bytes of UTF-8.
constexpr qsizetype kMaxNameBytes = 255;
// What freeFileName may add to a name: " (1)" up to " (1000)", as many as saveAttachment tries.
constexpr qsizetype kFreeRoom = 7;

// The bytes of UTF-8 a code point of `width` UTF-16 units starting with `first` takes (a lone
// surrogate is written as the replacement character).
qsizetype picturesUtf8Size(char16_t first, qsizetype width)
{
    if (width == 2)
        return 4;
    return first < 0x80 ? 1 : first < 0x800 ? 2 : 3;
}

qsizetype picturesUtf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        bytes += picturesUtf8Size(text[i].unicode(), pair ? 2 : 1);
        i += pair ? 1 : 0;
    }
    return bytes;
}

// The longest start of `text` in whole code points that takes at most `room` bytes of UTF-8: one
// pass, however long the text.
QString picturesPrefix(const QString &text, qsizetype room)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const qsizetype size = picturesUtf8Size(text[i].unicode(), width);
        if (bytes + size > room)
            break;
        bytes += size;
        i += width;
    }
    return text.left(i);
}

// A name as its stem and its extension (from its last dot on; none when that dot starts the name,
// or when the extension is too long to be one).
std::pair<QString, QString> picturesParts(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || picturesUtf8Size(QStringView(name).mid(dot)) > kMaxNameBytes / 4)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

// `stem` + `tail` + `extension` in at most kMaxNameBytes, the stem cut where it must be.
QString picturesFitted(const QString &stem, const QString &tail, const QString &extension)
{
    const qsizetype room = kMaxNameBytes - picturesUtf8Size(tail) - picturesUtf8Size(extension);
    return picturesPrefix(stem, std::max<qsizetype>(0, room)) + tail + extension;
}

} // namespace

QString safeFileName(const QString &name)
{
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString base = name.mid(cut + 1);
    // "%", "#" and "?" are read as an escape, a fragment and a query where a name becomes an
    // address (the save dialog gives one back).
    static const QString reserved = QStringLiteral(":*?\"<>|%#");
    for (QChar &c : base) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || reserved.contains(c))
            c = QLatin1Char('_');
    }
    // What shows nothing goes, and what looks like a folder's separator is none, as on screen.
    base = toonBestandsnaam(base);
    qsizetype from = 0;
    while (from < base.size() && (base[from] == QLatin1Char('.') || base[from].isSpace()))
        ++from;
    qsizetype to = base.size();
    while (to > from && (base[to - 1] == QLatin1Char('.') || base[to - 1].isSpace()))
        --to;
    base = base.mid(from, to - from);
    // Room is left for the " (1)" that a second save of the same name adds.
    if (picturesUtf8Size(base) > kMaxNameBytes - kFreeRoom) {
        const auto [stem, extension] = picturesParts(base);
        base = picturesPrefix(stem, kMaxNameBytes - kFreeRoom - picturesUtf8Size(extension)) + extension;
    }
    return base.isEmpty() ? QStringLiteral("attachment") : base;
}

QString freeFileName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const auto taken = [&](const QString &candidate) {
        const QFileInfo info(dir.filePath(candidate));
        return info.exists() || info.isSymLink();
    };
    if (!taken(name))
        return name;
    const auto [stem, extension] = picturesParts(name);
    for (int n = 1;; ++n) {
        // Within the longest name a file system takes, whatever name the user typed.
        const QString candidate = picturesFitted(stem, QStringLiteral(" (%1)").arg(n), extension);
        if (!taken(candidate))
            return candidate;
    }
}

QCoro::Task<std::optional<QString>> saveAttachment(Attachment attachment)
{
    // The sender chose the name: the dialog's title (which Qt's own dialog draws as rich text)
    // does not carry it.
    const auto chosen = co_await Pictures::picker().savePath(QStringLiteral("Save the file"),
                                                             safeFileName(attachment.name), attachment.bytes);
    if (!chosen)
        co_return std::nullopt;
    // Nothing is replaced: a file (or a link) already at the chosen path stays, and the bytes go to
    // the first free name beside it ("notes (1).txt"). Made new, never opened through a link.
    const QFileInfo target(*chosen);
    QString path = *chosen;
    for (int tries = 0; tries < 1000; ++tries) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QFileInfo there(path);
            if (!there.exists() && !there.isSymLink())
                throw AttachmentException(safeFileName(attachment.name) + QStringLiteral(" could not be saved: ")
                                          + file.errorString());
            path = target.dir().filePath(freeFileName(target.absolutePath(), target.fileName()));
            continue;
        }
        const bool written = file.write(reinterpret_cast<const char *>(attachment.bytes.data()),
                                        qint64(attachment.bytes.size())) == qint64(attachment.bytes.size())
                             && file.flush();
        if (!written) {
            const QString why = file.errorString();
            file.remove();
            throw AttachmentException(safeFileName(attachment.name) + QStringLiteral(" could not be saved: ") + why);
        }
        co_return path;
    }
    throw AttachmentException(safeFileName(attachment.name)
                              + QStringLiteral(" could not be saved: every free name is taken"));
}

} // namespace qm
