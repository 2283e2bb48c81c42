#pragma once
// The answer channel of one chat file dialog: the QML dialog calls done() once, with the chosen
// file or an empty address when the user cancelled.

#include <QObject>
#include <QUrl>

namespace qm {

class FileDialogReply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void done(const QUrl &file) { emit finished(file); }

signals:
    void finished(const QUrl &file);
};

} // namespace qm
