#pragma once
// The coin market sheet's state: the tokens the wallet follows on an exchange chain, in the order of
// the chain's built-in list, filtered by the search text, each with its one-day price and change
// and a mark when the user holds some. Prices are fetched once when the sheet opens, four at a time
// (the next four start when all four answered), with one redraw per group; the fetch stops between
// groups once the sheet is closed, and nothing changes after that. The sheet does not listen to the
// token book: the list and the count of tokens still being read are those of the last redraw (each
// keystroke and each priced group redraws).

#include "chain/koers.h"
#include "wallet/token.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <map>
#include <vector>

namespace qm {

class MarketSheetState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // ---- inputs ----
    // The chain's key ("ethereum", ...) and its name.
    Q_PROPERTY(QString chainKey READ chainKey WRITE setChainKey NOTIFY changed)
    Q_PROPERTY(QString chainName READ chainName WRITE setChainName NOTIFY changed)
    Q_PROPERTY(QObject *tokenBook READ tokenBook WRITE setTokenBook NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)

    // ---- what the view shows ----
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(bool fetching READ fetching NOTIFY changed)
    // [{number, address, symbol, name, letter, accent, hasPrice, price, change, changeUp, holds}].
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "Still reading N of them from the chain." while the book reads built-in tokens; else "".
    Q_PROPERTY(QString readingNote READ readingNote NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString footText READ footText NOTIFY changed)

public:
    static constexpr int kGroep = 4;

    explicit MarketSheetState(QObject *parent = nullptr);

    const QString &chainKey() const { return _chainKey; }
    void setChainKey(const QString &key);
    const QString &chainName() const { return _chainName; }
    void setChainName(const QString &name);
    QObject *tokenBook() const;
    void setTokenBook(QObject *book);
    const QString &search() const { return _search; }
    void setSearch(const QString &text);

    QString heading() const { return QStringLiteral("COINS ON ") + _chainName.toUpper(); }
    bool fetching() const { return _fetching; }
    QVariantList rows() const;
    QString readingNote() const;
    QString emptyTitle() const;
    QString emptyText() const;
    QString footText() const;

    // The book's tokens (as of the last redraw) in the order of the chain's built-in list, compared
    // in lower case; a token outside the list comes after every listed one.
    std::vector<TokenInfo> _alles() const;
    // _alles filtered by the trimmed, lower-case search text on the symbol, else the name.
    std::vector<TokenInfo> _zichtbaar() const;
    const std::map<QString, Koers> &prices() const { return _prices; }
    // The chain has an exchange the wallet can call: the panel offers the coin market only then.
    static bool ketenHeeftMarkt(const QString &chainKey);

    // Fetches the prices (once, when the sheet opens; QML starts it when the state is complete).
    QCoro::Task<> _haalKoersen();
    // A row's tap: the selection tick, the sheet closes, then the token is reported.
    Q_INVOKABLE void choose(const QString &address);
    // Takes the book's list and count again and redraws.
    Q_INVOKABLE void rebuild();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void selectionClick();
    void closeAsked();
    void chosen(const QString &address);

private:
    QString _chainKey;
    QString _chainName;
    QPointer<TokenBook> _book;
    QString _search;
    bool _fetching = false;
    bool _started = false;
    std::map<QString, Koers> _prices;
    // The book as of the last redraw.
    std::vector<TokenInfo> _tokens;
    int _teLezen = 0;
};

} // namespace qm
