#pragma once
// The ACTIVITY tab's state: the own chain's history of the current account as the Activity store
// read it, one row per entry in the store's order, with the names of the address book and the
// symbols of the followed tokens. The refresh and the naming of an address are the panel's: the
// model reports them.

#include "wallet/activity.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qm {

class AddressBook;
class Clock;
class TokenBook;
struct TokenInfo;

class ActivityTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *activity READ activity WRITE setActivity NOTIFY changed)
    Q_PROPERTY(QObject *addressBook READ addressBook WRITE setAddressBook NOTIFY changed)
    Q_PROPERTY(QObject *tokenBook READ tokenBook WRITE setTokenBook NOTIFY changed)

    // [{deploy, failed, outgoing, colour ("red", "amber", "green"), title, detail, amount
    //   (sign and number, "" for a deploy), unit ("" for a deploy), address (the other side; "" for a deploy),
    //   hint (what the recipient of an unannounced private payment needs; "" for none)}]
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString errorNote READ errorNote NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString refreshCaption READ refreshCaption NOTIFY changed)

public:
    explicit ActivityTabModel(QObject *parent = nullptr);

    QObject *activity() const;
    void setActivity(QObject *store);
    QObject *addressBook() const;
    void setAddressBook(QObject *book);
    QObject *tokenBook() const;
    void setTokenBook(QObject *book);

    QVariantList rows() const;
    QString errorNote() const;
    bool empty() const;
    bool busy() const;
    QString refreshCaption() const { return busy() ? QStringLiteral("READING…") : QStringLiteral("REFRESH"); }

    // One row of an entry: the followed token whose address text equals the entry's (exactly, case
    // included), else "token" at 18 decimals; the other side named by the book.
    static QVariantMap rowOf(const Entry &entry, const AddressBook *book, const std::vector<TokenInfo> &tokens,
                             const Clock &clock);

    Q_INVOKABLE void refresh();
    // A long press: reported with the other side's address, never for a deploy.
    Q_INVOKABLE void nameAddress(const QString &address);

Q_SIGNALS:
    void changed();
    void refreshAsked();
    void labelAsked(const QString &address);

private:
    QPointer<Activity> _activity;
    QPointer<AddressBook> _book;
    QPointer<TokenBook> _tokens;
    QMetaObject::Connection _activityListener;
    QMetaObject::Connection _bookListener;
    QMetaObject::Connection _tokensListener;
};

} // namespace qm
