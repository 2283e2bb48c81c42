#pragma once
// The accounts sheet's state: the wallet's visible accounts, ADD ACCOUNT, IMPORT A PRIVATE KEY and
// the folded list of archived accounts. It reads the wallet each time the wallet notifies, so every
// change an action makes shows at once. The six actions are the panel's: the sheet only reports
// them (choosing also closes it).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class Wallet;

class AccountsSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject *wallet READ wallet WRITE setWallet NOTIFY changed)
    // The visible accounts in the wallet's order: [{index, name, shortAddress, imported, current}].
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
    // The archived accounts in the wallet's order (never current).
    Q_PROPERTY(QVariantList archived READ archived NOTIFY changed)
    // Some account is archived: the toggle line shows.
    Q_PROPERTY(bool hasArchived READ hasArchived NOTIFY changed)
    // Wallet.hiddenCount + " ARCHIVED".
    Q_PROPERTY(QString archivedToggle READ archivedToggle NOTIFY changed)
    Q_PROPERTY(bool showArchived READ showArchived NOTIFY changed)

public:
    explicit AccountsSheetState(QObject *parent = nullptr);

    QObject *wallet() const;
    void setWallet(QObject *wallet);

    QVariantList accounts() const;
    QVariantList archived() const;
    bool hasArchived() const;
    QString archivedToggle() const;
    bool showArchived() const { return _showArchived; }

    Q_INVOKABLE void toggleArchived();
    // A visible row's tap: the account is chosen and the sheet closes.
    Q_INVOKABLE void choose(int index);
    // An archived row's tap does nothing.
    Q_INVOKABLE void tapArchived(int index) { Q_UNUSED(index); }
    Q_INVOKABLE void add() { Q_EMIT addAsked(); }
    Q_INVOKABLE void importKey() { Q_EMIT importAsked(); }
    Q_INVOKABLE void rename(int index) { Q_EMIT renameAsked(index); }
    // Archives a visible account, brings back an archived one.
    Q_INVOKABLE void archive(int index) { Q_EMIT archiveAsked(index); }
    // Forgets an imported key (the panel asks for REMOVE first).
    Q_INVOKABLE void forget(int index) { Q_EMIT forgetAsked(index); }

Q_SIGNALS:
    void changed();
    void chosen(int index);
    void addAsked();
    void importAsked();
    void renameAsked(int index);
    void archiveAsked(int index);
    void forgetAsked(int index);
    void closeAsked();

private:
    QPointer<Wallet> _wallet;
    QMetaObject::Connection _listener;
    bool _showArchived = false;
};

} // namespace qm
