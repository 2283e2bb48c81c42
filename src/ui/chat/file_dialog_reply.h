#pragma once
// The answer channel of one chat file dialog: the QML dialog calls done() once, with the chosen
// file or an empty address when the user cancelled. A save dialog's changes of its file come here
// too.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

namespace qm {

class FileDialogReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void done(const QUrl &file) { emit finished(file); }

public slots:
    // A save dialog's file changed: its name field in `window` shows the name that will be written
    // (pictures.cpp).
    void fileChanged(const QUrl &file);

public:
    QPointer<QQuickWindow> window;

signals:
    void finished(const QUrl &file);
};

} // namespace qm
