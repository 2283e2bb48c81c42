#pragma once
// The start-up mode: phone (the phone shell inside the window bar) or desktop (the desktop
// gateway). Set once by start-up before any view is built; every plain start is phone mode.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The process-wide start-up mode; true (phone mode) unless start-up chose the desktop mode.
bool telefoonModus();
// Only start-up (and tests, between root views) call this, before the root view is built.
void setTelefoonModus(bool phone);

// The mode as QML sees it. Read once per engine, when the root view is built.
class StartMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool telefoonModus READ isTelefoonModus CONSTANT)

public:
    explicit StartMode(QObject *parent = nullptr) : QObject(parent), _telefoonModus(telefoonModus()) {}
    bool isTelefoonModus() const { return _telefoonModus; }

private:
    bool _telefoonModus;
};

} // namespace qm
