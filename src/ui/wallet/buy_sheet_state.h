#pragma once
// The trade sheet's state: swaps one token against the chain's coin on the chain's exchange, in
// either direction. The typed amount is quoted by the exchange's own quoter 550 ms after the last
// keystroke (every exchange and fee tier, the best wins); BUY or SELL sends the swap built here
// through the send operation it is given, with a floor under the accepted drift; on the sell side an
// allowance below the amount asks for an approval of exactly that amount first.
//
// A quote stands only for the amount it was asked for: an answer for an amount no longer in the
// field is dropped, and a swap goes out only while the quote's amount is the field's. Answers that
// arrive after the sheet closed change nothing.

#include "chain/beurs_wire.h"
#include "chain/chain_rpc.h"
#include "chain/chains.h"
#include "wallet/token.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class BuySheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool noExchange READ noExchange CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString noExchangeText READ noExchangeText CONSTANT)
    Q_PROPERTY(QString buyLabel READ buyLabel CONSTANT)
    Q_PROPERTY(QString sellLabel READ sellLabel CONSTANT)
    Q_PROPERTY(bool selling READ verkoop NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY amountChanged)
    Q_PROPERTY(QString amountHint READ amountHint NOTIFY changed)
    Q_PROPERTY(QString available READ _beschikbaar NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // Green for a swap the chain confirmed and for "allowed", amber otherwise.
    Q_PROPERTY(bool statusGood READ statusGood NOTIFY changed)
    Q_PROPERTY(bool hasQuote READ hasQuote NOTIFY changed)
    // The outcome card: without a quote its one text; with one the amount out, the floor, the fee.
    Q_PROPERTY(QString outcomeText READ outcomeText NOTIFY changed)
    Q_PROPERTY(QString outAmount READ outAmount NOTIFY changed)
    Q_PROPERTY(QString minimumText READ minimumText NOTIFY changed)
    Q_PROPERTY(QString feeText READ feeText NOTIFY changed)
    Q_PROPERTY(int drift READ drift NOTIFY changed)
    Q_PROPERTY(bool allowFirst READ _eerstToestaan NOTIFY changed)
    Q_PROPERTY(QString allowCaption READ allowCaption NOTIFY changed)
    Q_PROPERTY(QString allowNote READ allowNote NOTIFY changed)
    Q_PROPERTY(QString actionCaption READ actionCaption NOTIFY changed)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
    Q_PROPERTY(QString afterSellNote READ _naVerkoop NOTIFY changed)
    Q_PROPERTY(QString whyText READ whyText CONSTANT)

public:
    // (naar, waarde, data) -> the transaction hash.
    using Zend = std::function<QCoro::Task<QString>(QString naar, BigInt waarde, QString data)>;
    // The balances AVAILABLE shows, as read from the chain again.
    struct Saldi {
        QString nativeBalance;               // display text, may be empty
        std::optional<BigInt> tokenBalance;  // none: not read, or failed to read
    };
    using Ververs = std::function<QCoro::Task<Saldi>()>;

    struct Invoer {
        TokenInfo token;
        ChainDef chain;
        std::shared_ptr<ChainRpc> rpc;
        QString nativeBalance;             // display text, may be empty
        std::optional<BigInt> tokenBalance; // none: not read, or failed to read
        QString owner;
        bool verkopen = false;
        Zend zend;
        // Reads the balances again once a swap's outcome is known, whatever it is: a swap that was
        // mined moved both, one the chain turned back still cost its fee.
        Ververs ververs;
    };

    static inline int vraagMs = 550;
    static inline int toestemmingMs = 4000;
    // How long a swap's receipt is waited for: this many asks, this far apart.
    static inline int bonPogingen = 15;
    static inline int bonWachtMs = 2000;

    explicit BuySheetState(Invoer invoer, QObject *parent = nullptr);
    ~BuySheetState() override;

    // ---- derived values ----
    std::optional<Beurs> _beurs() const;
    QString _geeft() const;
    QString _krijgt() const;
    QString _verpaktSymbool() const;
    std::int64_t _geefDecimalen() const;
    std::int64_t _krijgDecimalen() const;
    std::optional<BigInt> _in() const;
    // Why the amount field is not taken, in words ("" while it is, or empty).
    QString _weigering() const;
    std::optional<Beurs> _waarheen() const;
    bool _eerstToestaan() const;
    QString _beschikbaar() const;
    QString _naVerkoop() const;
    static std::int64_t nativeDecimals(const ChainDef &chain);

    bool noExchange() const { return !_beurs().has_value(); }
    QString heading() const { return QStringLiteral("TRADE ") + _v.token.symbol; }
    QString noExchangeText() const;
    QString buyLabel() const { return QStringLiteral("BUY ") + _v.token.symbol; }
    QString sellLabel() const { return QStringLiteral("SELL ") + _v.token.symbol; }
    bool verkoop() const { return _verkoop; }
    QString intro() const;
    const QString &amount() const { return _amount; }
    void setAmount(const QString &text);
    QString amountHint() const { return QStringLiteral("amount in ") + _geeft(); }
    bool asking() const { return _asking; }
    bool working() const { return _working; }
    const QString &status() const { return _status; }
    bool statusGood() const;
    bool hasQuote() const { return _prijs.has_value(); }
    const std::optional<Prijs> &quote() const { return _prijs; }
    QString outcomeText() const;
    QString outAmount() const;
    BigInt minimum() const;
    QString minimumText() const;
    QString feeText() const;
    static QString feeTextOf(int fee);
    int drift() const { return _speling; }
    QString allowCaption() const;
    QString allowNote() const;
    QString actionCaption() const;
    bool actionEnabled() const;
    QString whyText() const;
    const std::optional<BigInt> &allowance() const { return _toegestaan; }

    // ---- operations ----
    // The side switch: the other side empties the field, clears the quote and the status; the sell
    // side then reads the allowance.
    Q_INVOKABLE void setSide(bool verkopen);
    // 1, 5, 10 or 30 tenths of a percent; the floor follows, nothing is asked again.
    Q_INVOKABLE void chooseDrift(int tenths);
    Q_INVOKABLE void swap() { start(_ruil()); }
    Q_INVOKABLE void allow() { start(_toestaan()); }
    // The sheet closes: the pending timer stops and nothing arriving later is applied.
    Q_INVOKABLE void close();
    bool closed() const { return _dicht; }
    // Whether the quote of the typed amount is still to be asked (its delay runs; tests).
    bool _quoteDue() const { return _timer.isActive(); }

    // Restarts the quote delay (every change of the amount text).
    void _straksVragen();
    QCoro::Task<> _vraagPrijs();
    QCoro::Task<> _ruil();
    QCoro::Task<> _toestaan();
    QCoro::Task<> _leesToestemming();
    // AVAILABLE read again (Invoer::ververs).
    QCoro::Task<> _ververs();
    // Called once the sheet shows: on the sell side the allowance is read at once.
    Q_INVOKABLE void opened();

Q_SIGNALS:
    void changed();
    void amountChanged();
    void closeAsked();

private:
    void start(QCoro::Task<> &&task);
    void fail(const std::exception &error);

    Invoer _v;
    bool _verkoop;
    QString _amount;
    int _speling = 5;
    std::optional<Prijs> _prijs;
    // The amount (base units) the quote was asked for.
    std::optional<BigInt> _prijsVoor;
    // Counts quote requests and keystrokes: only the newest request's answer is applied.
    std::uint64_t _vraagNr = 0;
    bool _asking = false;
    bool _working = false;
    QString _status;
    // The status says what the user wanted happened ("sent" once the chain confirmed, "allowed").
    bool _goed = false;
    QTimer _timer;
    std::optional<BigInt> _toegestaan;
    bool _dicht = false;
};

} // namespace qm
