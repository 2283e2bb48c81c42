#pragma once
// The add-contact form's own state: which half is shown (MY CODE or SCAN THEIRS) and the note
// under it. The fields and the ADD action belong to the chat screen; this only flips halves and
// copies the own id.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AddContactState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool showMine READ showMine WRITE setShowMine NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // Whether a camera can scan chat ids here: never on this platform, so the other side's id is
    // typed or pasted.
    Q_PROPERTY(bool canScan READ canScan CONSTANT)

public:
    using QObject::QObject;

    bool showMine() const { return _showMine; }
    void setShowMine(bool mine);
    const QString &note() const { return _note; }
    static constexpr bool canScan() { return false; }

    // "COPY MY ID": the long id on the clipboard, and the note says so.
    Q_INVOKABLE void copyMyId(const QString &longId);

signals:
    void changed();

private:
    bool _showMine = true;
    QString _note;
};

} // namespace qm
