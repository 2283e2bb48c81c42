#pragma once
// Pictures and files for the chat: the user's pick becomes an attachment (a picture shrunk to a
// small JPEG, a file whole up to 1 MiB), a received file is saved where the user chooses, and a
// received picture is decoded for its bubble.
//
// The file dialogs and the camera sit behind MediaPicker, which tests replace. A cancelled pick
// is no error; every refusal is an AttachmentException with a user text.

#include "chat/attachment.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QImageCapture;
class QQmlEngine;
class QQuickWindow;

namespace qm {

// What a picker hands back: the name, and the content or a path to read it from.
struct PickedFile {
    QString name;
    std::optional<Bytes> content;
    QString path;
};

class MediaPicker {
public:
    virtual ~MediaPicker() = default;
    // One picture from the camera or the gallery; none when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> pickImage(bool camera) = 0;
    // One file of any type; none when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile() = 0;
    // Where to save `name`; none when the user cancels. The bytes are for a platform dialog that
    // writes them itself; the caller writes them all the same.
    virtual QCoro::Task<std::optional<QString>> savePath(QString title, QString name, Bytes bytes) = 0;
};

// Qt Quick Dialogs' FileDialog over the application's window, and the first camera Qt lists
// (QCamera and QImageCapture).
class FileDialogReply;

class QtMediaPicker final : public MediaPicker {
public:
    QtMediaPicker(QQmlEngine &engine, QQuickWindow &window);
    QCoro::Task<std::optional<PickedFile>> pickImage(bool camera) override;
    QCoro::Task<std::optional<PickedFile>> pickFile() override;
    QCoro::Task<std::optional<QString>> savePath(QString title, QString name, Bytes bytes) override;

    // The dialog on screen, for tests that answer it.
    QObject *openDialog() const { return _dialog; }

    // What the dialog answered: the chosen address and the folder it showed (a local path; empty
    // when it showed none).
    struct Chosen {
        QUrl file;
        QString folder;
    };
    // The file to read: the path the address names, a relative one in the dialog's folder.
    static QString _openPath(const Chosen &chosen);
    // The file to write: the address's last name, in the folder the dialog showed. A name that is
    // no name ("", ".", ".."), a folder that is not there or an address of another kind throws
    // AttachmentException.
    static QString _savePath(const Chosen &chosen);
    // The name a save dialog holding `file` writes: the address's last name, with what the address
    // read as a query or a fragment; none for an address of another kind.
    static std::optional<QString> _savedName(const QUrl &file);

private:
    static constexpr int kSaveMode = 2; // FileDialog.SaveFile
    // Has the save dialog's name field show, whenever its file changes, the name that will be
    // written (through `reply`).
    void _showWritten(QObject &dialog, FileDialogReply &reply);

    QCoro::Task<std::optional<Chosen>> _ask(QVariantMap properties);
    QCoro::Task<std::optional<PickedFile>> _photo();

    QPointer<QQmlEngine> _engine;
    QPointer<QQuickWindow> _window;
    QPointer<QObject> _dialog;
};

// One picture from a capture whose camera has been started: waits until the capture says it is
// ready, takes the picture and waits for it, each wait within `limit`. A capture that says it is
// not ready, or no answer in time, throws AttachmentException.
QCoro::Task<QImage> picturesTake(QImageCapture &capture, std::chrono::milliseconds limit);

class Pictures {
public:
    static constexpr int kLongSide = 640;
    static constexpr std::size_t kMaxJpegBytes = 98304;
    static constexpr int kFirstQuality = 70;
    static constexpr int kLastQuality = 30;
    // A received picture is decoded only as a JPEG of at most this many pixels a side.
    static constexpr int kMaxReceivedSide = 4096;

    // A photo (camera) or a picture from the gallery, shrunk; none when the user cancels.
    static QCoro::Task<std::optional<Attachment>> pick(bool camera);
    // Any file of at most 1 MiB, whole; none when the user cancels.
    static QCoro::Task<std::optional<Attachment>> pickFile();

    // The picture resized to 640 on its longer side (smaller ones enlarged) and encoded as JPEG at
    // quality 70, then 60 .. 30 while over 98304 bytes; "picture" when the name is empty.
    static Attachment shrink(const Bytes &bytes, const QString &name);
    // The same with the encoder given (tests count its calls).
    static Attachment shrink(const Bytes &bytes, const QString &name,
                             const std::function<QByteArray(const QImage &, int quality)> &encode);

    // A received picture for its bubble; a null image unless the bytes are a JPEG whose header
    // says at most 4096 pixels a side. With `eighths` (1, 2, 4 or 8) below 8 it is decoded at that
    // many eighths of its size, which the JPEG decoder does at a fraction of the cost.
    static QImage decodeReceived(const Bytes &bytes, int eighths = 8);
    static QImage decodeReceived(const QByteArray &bytes, int eighths = 8);
    // The size its header gives, read without decoding; invalid where decodeReceived gives null.
    static QSize receivedSize(const QByteArray &bytes);

    // The picker for the program's life: the one set, else Qt's over the window given by useWindow.
    static MediaPicker &picker();
    static void setPicker(std::shared_ptr<MediaPicker> picker);
    static void useWindow(QQmlEngine &engine, QQuickWindow &window);
};

// The sender's name reduced to a plain file name: no folders, no "..", no leading dot, no control,
// bidirectional or reserved characters; "attachment" when nothing is left.
QString safeFileName(const QString &name);

// `name` when nothing of that name is in `folder`, else the first free "name (1).ext",
// "name (2).ext", ….
QString freeFileName(const QString &folder, const QString &name);

// Asks where to save the attachment (the fixed title "Save the file", its safe name suggested),
// then writes it as a new file: at the chosen path, or at the first free name beside it when
// something is there already (nothing is replaced). The path written, or none when the user
// cancels. A write that fails throws AttachmentException and leaves no part of the file.
QCoro::Task<std::optional<QString>> saveAttachment(Attachment attachment);

} // namespace qm
