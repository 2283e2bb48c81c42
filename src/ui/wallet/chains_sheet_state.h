#pragma once
// The chains sheet's state: the chains the wallet can work on, grouped by key family (the own
// chain, Ethereum and its family, the Bitcoin family, the ed25519 family), each group folding on
// its header. While the own chain goes through its onion service the chains that cannot be reached
// through Tor are left out and counted. Choosing a chain, removing a user's chain and ADD A CHAIN
// are reported or done through the chain book it is given; the sheet does not listen to the book:
// it reads it again after its own removal and when it is made anew.

#include "chain/chains.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <optional>

namespace qm {

class ChainsSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // ---- inputs ----
    Q_PROPERTY(QObject *chainBook READ chainBook WRITE setChainBook NOTIFY changed)
    // The own chain is reached through its onion service (ApiService::viaOnion).
    Q_PROPERTY(bool viaOnion READ viaOnion WRITE setViaOnion NOTIFY changed)

    // ---- what the view shows ----
    // The families that have chains, in display order: [{key, title, description, accent, count,
    // open, dot, chains: [{id, name, symbol, onder, current, own, user, accent}]}].
    Q_PROPERTY(QVariantList families READ families NOTIFY changed)
    // The note that counts the chains left out under Tor; "" when none is.
    Q_PROPERTY(QString leftOutText READ leftOutText NOTIFY changed)
    // Why the last removal was refused (the settings could not be written); "" otherwise.
    Q_PROPERTY(QString refusal READ refusal NOTIFY changed)

public:
    explicit ChainsSheetState(QObject *parent = nullptr);

    QObject *chainBook() const;
    void setChainBook(QObject *book);
    bool viaOnion() const { return _viaOnion; }
    void setViaOnion(bool on);

    QVariantList families() const;
    QString leftOutText() const;
    const QString &refusal() const { return _refusal; }
    // The number of chains of the book's full list missing from the one shown.
    int leftOut() const;

    // The family key of a chain: "eigen", "evm", "utxo" or "ed25519".
    static QString _familieVan(const ChainDef &chain);
    // The second line of a chain's row.
    static QString _onder(const ChainDef &chain);
    // The unfolded families; at the first read, the family of the book's current chain.
    QSet<QString> open() const;

    // A header tap: opens a closed group, closes an open one.
    Q_INVOKABLE void toggle(const QString &key);
    // A row tap: reports the chain, then the sheet closes.
    Q_INVOKABLE void choose(const QString &id);
    // The delete icon of a user's chain: the book removes it (selecting the own chain when it was
    // the selected one) and the sheet shows the book again; it stays open.
    Q_INVOKABLE void remove(const QString &id);
    // ADD A CHAIN: the add action is asked for (its first prompt opens over the sheet), then the
    // sheet closes.
    Q_INVOKABLE void add();

    QCoro::Task<> _verwijder(QString id);

Q_SIGNALS:
    void changed();
    void chosen(const QString &id);
    void addAsked();
    void closeAsked();

private:
    std::vector<ChainDef> shown() const;
    QString _refusal;

    QPointer<ChainBook> _book;
    bool _viaOnion = false;
    mutable std::optional<QSet<QString>> _open;
};

} // namespace qm
