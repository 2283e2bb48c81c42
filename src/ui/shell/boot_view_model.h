#pragma once
// The boot view's clock: one 2400 ms turn of t from 0 to 1, four start-up steps of 600 ms each.
// The steps follow the clock only; they do not report real progress. The ring follows every
// change of t (tChanged); the step line changes four times a turn (changed).

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class BootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(int step READ step NOTIFY changed)
    // "> " and the step's text.
    Q_PROPERTY(QString stepLine READ stepLine NOTIFY changed)

public:
    static constexpr int periodMs = 2400;

    using QObject::QObject;

    static QStringList steps();
    // The whole part of 4 t, kept within 0 to 3.
    static int stepAt(qreal t);

    qreal t() const { return _t; }
    void setT(qreal t);
    int step() const { return stepAt(_t); }
    QString stepLine() const { return QStringLiteral("> ") + steps().value(step()); }

Q_SIGNALS:
    void tChanged();
    void changed();

private:
    qreal _t = 0;
};

} // namespace qm
