#pragma once
// The wallet screens' line icons, drawn in one colour on a 24-unit square: "wallet", "history",
// "arrowUpRight", "arrowDownLeft", "eyeOff", "shield", "spanner", "lock", "lockOpen", "network",
// "arrowDown", "copy", "note", "restart", "key", "plus", "checklist", "download", "swap", "undo", "token",
// "cart", "refresh", "inbox", "radar", "shuffle", "document", "savings",
// "eye", "send", "arrowUp", "archive", "unarchive", "delete", "personAdd", "chevronRight", "search",
// and the chat's: "chat", "forum", "people", "groups", "groupAdd", "personRemove", "logout",
// "hourglass", "arrowLeft", "more", "attach", "mic", "check", "doubleCheck", "close", "checkCircle",
// "ring", "arc", "alertCircle", "questionCircle", "clock", "shieldAlert", "qr", "scanner", "gallery",
// "camera", "play", "pause".
// Unknown names draw nothing.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace qm {

class WalletIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit WalletIcon(QQuickItem *parent = nullptr);
    QString name() const { return _name; }
    void setName(const QString &name);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    static bool knows(const QString &name);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QString _name;
    QColor _color = Qt::white;
};

} // namespace qm
