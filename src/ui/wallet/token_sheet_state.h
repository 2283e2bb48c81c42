#pragma once
// The token sheet's state: one followed token of the current chain with its badge, balance, price
// chart over four periods, contract and details, and the buttons that lead to the panel's actions.
// Its inputs are fixed for its life; it never changes the token, the balance or the wallet: every
// button asks the sheet to close, then reports its action to the panel. The price series is loaded
// at the start and on every period change; an answer that arrives after the sheet closed changes
// nothing.

#include "chain/chains.h"
#include "chain/koers.h"
#include "wallet/token.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <optional>

namespace qm {

class TokenSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString badge READ badge CONSTANT)
    Q_PROPERTY(QColor badgeColor READ badgeColor CONSTANT)
    Q_PROPERTY(QString balanceLine READ balanceLine CONSTANT)
    // "about $…" under the balance; "" when there is no price or the balance is not a number.
    Q_PROPERTY(QString dollarLine READ dollarLine NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasChart READ hasChart NOTIFY changed)
    Q_PROPERTY(QString priceText READ priceText NOTIFY changed)
    Q_PROPERTY(QString changeText READ changeText NOTIFY changed)
    Q_PROPERTY(QColor lineColor READ lineColor NOTIFY changed)
    Q_PROPERTY(QString daysText READ daysText NOTIFY changed)
    Q_PROPERTY(QString lowText READ lowText NOTIFY changed)
    Q_PROPERTY(QString highText READ highText NOTIFY changed)
    Q_PROPERTY(QList<qreal> prices READ prices NOTIFY changed)
    Q_PROPERTY(QString noPriceText READ noPriceText CONSTANT)
    // [{label, days, chosen}].
    Q_PROPERTY(QVariantList periods READ periods NOTIFY changed)
    Q_PROPERTY(bool canTrade READ magHandelen CONSTANT)
    Q_PROPERTY(bool canUnwrap READ magUitpakken CONSTANT)
    Q_PROPERTY(QString unwrapCaption READ unwrapCaption CONSTANT)
    Q_PROPERTY(QString unwrapNote READ unwrapNote CONSTANT)
    Q_PROPERTY(QString noTradeText READ noTradeText CONSTANT)
    Q_PROPERTY(QString contract READ contract CONSTANT)
    Q_PROPERTY(QString precision READ precision CONSTANT)
    Q_PROPERTY(QString chainName READ chainName CONSTANT)
    Q_PROPERTY(QString origin READ origin CONSTANT)
    Q_PROPERTY(QString whyText READ whyText CONSTANT)
    Q_PROPERTY(QString hideNote READ hideNote CONSTANT)
    Q_PROPERTY(QString snack READ snack NOTIFY changed)

public:
    struct Periode {
        const char *label;
        int days;
    };
    static constexpr Periode kPeriodes[] = {{"1D", 1}, {"7D", 7}, {"30D", 30}, {"1Y", 365}};
    static inline int snackMs = 2000;

    TokenSheetState(TokenInfo token, ChainDef keten, QString saldoTekst, bool magHandelen, bool magUitpakken,
                    QObject *parent = nullptr);

    const TokenInfo &token() const { return _token; }
    QString symbol() const { return _token.symbol; }
    QString name() const { return _token.name; }
    // The badge's letters: "?" for an empty symbol, else the first two letters and digits of the
    // symbol (padded with a blank to at least one), in capitals.
    static QString badgeOf(const QString &symbol);
    QString badge() const { return badgeOf(_token.symbol); }
    QColor badgeColor() const;
    QString balanceLine() const;
    QString dollarLine() const;
    bool loading() const { return _laden; }
    bool hasChart() const;
    QString priceText() const;
    QString changeText() const;
    QColor lineColor() const;
    QString daysText() const { return QString::number(_dagen) + QStringLiteral("d"); }
    QString lowText() const;
    QString highText() const;
    QList<qreal> prices() const;
    QString noPriceText() const;
    QVariantList periods() const;
    bool magHandelen() const { return _magHandelen; }
    bool magUitpakken() const { return _magUitpakken; }
    QString unwrapCaption() const { return QStringLiteral("UNWRAP TO ") + _keten.symbol(); }
    QString unwrapNote() const;
    QString noTradeText() const;
    QString contract() const;
    QString precision() const { return QString::number(_token.decimals) + QStringLiteral(" decimals"); }
    QString chainName() const { return _keten.name(); }
    QString origin() const { return _token.ingebouwd ? QStringLiteral("stood ready") : QStringLiteral("you added it"); }
    QString whyText() const;
    QString hideNote() const;
    const QString &snack() const { return _snack; }
    int dagen() const { return _dagen; }
    const std::optional<Koers> &koers() const { return _koers; }

    // Loads the series of the current period (the start and every period change).
    QCoro::Task<> _laad();
    // Starts the first load (the panel or the view, once it shows).
    Q_INVOKABLE void start();
    // A period chip: another period reloads; the marked one does nothing.
    Q_INVOKABLE void choosePeriod(int days);
    // The contract card: the display form without blanks goes to the clipboard.
    Q_INVOKABLE void copyContract();
    // The buttons: each closes the sheet, then reports.
    Q_INVOKABLE void buy() { act(&TokenSheetState::buyAsked); }
    Q_INVOKABLE void sell() { act(&TokenSheetState::sellAsked); }
    Q_INVOKABLE void send() { act(&TokenSheetState::sendAsked); }
    Q_INVOKABLE void receive() { act(&TokenSheetState::receiveAsked); }
    Q_INVOKABLE void unwrap() { if (_magUitpakken) act(&TokenSheetState::unwrapAsked); }
    Q_INVOKABLE void hide() { act(&TokenSheetState::hideAsked); }
    // The sheet went away some other way (backdrop, handle): later answers change nothing.
    Q_INVOKABLE void close();
    bool closed() const { return _dicht; }

Q_SIGNALS:
    void changed();
    void selectionClick();
    void closeAsked();
    void buyAsked();
    void sellAsked();
    void sendAsked();
    void receiveAsked();
    void unwrapAsked();
    void hideAsked();

private:
    void act(void (TokenSheetState::*signal)());

    TokenInfo _token;
    ChainDef _keten;
    QString _saldoTekst;
    bool _magHandelen;
    bool _magUitpakken;
    int _dagen = 7;
    std::optional<Koers> _koers;
    bool _laden = true;
    bool _started = false;
    bool _dicht = false;
    QString _snack;
};

} // namespace qm
