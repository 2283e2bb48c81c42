#pragma once
// The runner of the world page's game actions. The world page host builds one SpelDoe for each
// action and awaits `voer`: the runner checks that the wallet can sign, hands the request to the
// handler of its action word and answers the one sentence the host shows, or none when the user
// declined in one of the runner's dialogs. Every handler reads the chain first, refuses in a
// sentence when the action cannot succeed, asks in dialogs, calls the start hook just before the
// first signature and sends through the game books. `voer` never throws.
//
// The dialogs are the host's (SpelVragen): asynchronous asks that answer none (or false) at once
// when the host screen is gone, and when it goes while one is open.

#include "spel/politiek_book.h"
#include "spel/spel_book.h"
#include "spel/spel_book5.h"
#include "spel/spel_links.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class ApiService;
class SpelStart;
class Wallet;

// A lot to put up for sale: units, the price of the whole lot in wei, the resource 0..5.
struct SpelVerkoop {
    BigInt hoeveel = 0;
    BigInt prijs = 0;
    int r = 0;
};

// A payment out of a treasury or an envelope: the memo (trimmed), the payee ("0x", lower case),
// the amount in wei.
struct SpelBetaling {
    QString memo;
    QString naar;
    BigInt wei = 0;
};

// Units of an economy resource to burn for an army.
struct SpelLevering {
    BigInt hoeveel = 0;
    int r = 0;
};

// The treasury sheet's choice: a proposal (none for the sheet's own buttons), a vote (only the
// two vote buttons) and the action code ("betaal", "envelop", "besteed", "stem", "medeteken",
// "uitvoeren", "intrekken").
struct SpelBladKeuze {
    std::optional<std::int64_t> id;
    std::optional<bool> voor;
    QString wat;
};

// The two sell dialogs differ: the world page's offers only resources the wallet holds and starts
// on the first of them; the game screen's market tab starts on Water and offers all six.
enum class SpelVerkoopSoort { wereld, markt };

// What the treasury sheet shows for one reading (the content of the sheet, without its look).
struct SchatkistBlad {
    struct Knop {
        QString tekst;
        QString kleur;   // "groen", "rood", "amber", "grijs", "cyaan"
        SpelBladKeuze keuze;
    };
    struct Kaart {
        std::int64_t id = 0;
        QString zin;            // _voorstelZin
        QString stand;          // "by … · …"
        bool open = false;      // amber status line; grey when closed
        bool gestemd = false;   // the grey "you voted" mark
        std::vector<Knop> knoppen;
    };
    QString titel;
    QStringList regels;
    std::vector<Kaart> kaarten;
    QString leeg;   // the line when there are no proposals, else empty
    std::vector<Knop> knoppen;
    bool bevroren = false;
};

// The asks of the runner's dialogs. An ask made while the host's screen is gone, or while another
// dialog of the host is open, answers none at once; an open dialog answers none when its screen goes.
class SpelVragen : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // True only for the verb.
    virtual QCoro::Task<bool> bevestig(QString titel, QString tekst, QString werkwoord) = 0;
    // A whole number of units from 1 to max.
    virtual QCoro::Task<std::optional<BigInt>> eenheden(QString titel, QString noot, BigInt max) = 0;
    virtual QCoro::Task<std::optional<SpelVerkoop>> verkoop(SpelStand stand, SpelVerkoopSoort soort) = 0;
    // `max` in wei, none for no maximum.
    virtual QCoro::Task<std::optional<SpelBetaling>> betaling(QString titel, QString label, std::optional<BigInt> max) = 0;
    virtual QCoro::Task<std::optional<SpelLevering>> levering(QStringList namen, std::vector<BigInt> saldi,
                                                              std::vector<int> aangeboden, QString label) = 0;
    virtual QCoro::Task<std::optional<SpelBladKeuze>> schatkistBlad(SchatkistBlad blad) = 0;
};

class SpelDoe {
public:
    using StartHaak = std::function<void(const QString &label)>;

    // The books' pause before each receipt query (the runner's and the game screen's; tests
    // shorten it).
    static inline std::chrono::milliseconds wacht{2000};
    // The city list's text; none: the asset the app ships (tests give their own list).
    static inline std::function<QByteArray()> _stedenTekst;

    // Touches no network. `context` hosts the dialogs; `api` gives the books their rpc
    // (ApiService::ruzaRpc by the ordinary route), held for this one action.
    SpelDoe(SpelVragen *context, Wallet &wallet, std::shared_ptr<ApiService> api);
    // The same over an rpc function of the caller's.
    SpelDoe(SpelVragen *context, Wallet &wallet, RpcFunctie rpc);
    virtual ~SpelDoe();
    SpelDoe(const SpelDoe &) = delete;
    SpelDoe &operator=(const SpelDoe &) = delete;

    // The sentence to show, or none when the user declined. Never throws.
    virtual QCoro::Task<std::optional<QString>> voer(DoeVraag vraag, StartHaak onStart);

    QString wereldHost;
    std::shared_ptr<SpelBook> book;
    std::shared_ptr<PolitiekBook> _politiek;
    std::shared_ptr<SpelBook5> _book5;
    // The starter grant's client (the desktop's device proof unless a test gives another).
    std::shared_ptr<SpelStart> start;

    // The plain EVM address of the wallet's current account, lower case; none without one.
    std::optional<QString> _ik() const;
    SpelTekenaar signer() const;

    // ---- dialogs (none, or false, when the host screen is gone) ----
    QCoro::Task<bool> _bevestig(QString titel, QString tekst, QString werkwoord);
    QCoro::Task<std::optional<BigInt>> _vraagEenheden(QString titel, QString noot, BigInt max);

    // ---- shared routines ----
    static QString _qmk(const BigInt &wei) { return SpelBook::_qmk(wei); }
    static QString _pct(std::int64_t bps);
    static QString _lijst(const std::vector<BigInt> &hoeveel);
    static QString _kortAdres(const QString &text);
    // A typed QUEN amount in wei, read exactly: none when it does not read as typed (a digit past
    // 18 decimals, a thousands separator, not a number), 0 for zero.
    static std::optional<BigInt> _wei(const QString &text);
    // Why such an amount is refused, in words, for a thousands separator or too many decimals;
    // `otherwise` for the rest.
    static QString _weiFout(const QString &text, const QString &otherwise);
    // A typed whole number: blanks around it, an optional sign, decimal digits or hex after "0x".
    static std::optional<BigInt> _geheel(const QString &text);
    static QString _getal(const BigInt &value) { return QString::fromStdString(value.str()); }
    // Element i of a list of amounts; 0 past its end.
    static BigInt _at(const std::vector<BigInt> &lijst, int i)
    {
        return i >= 0 && static_cast<std::size_t>(i) < lijst.size() ? lijst[static_cast<std::size_t>(i)] : BigInt(0);
    }

    // ---- company game (world page) ----
    QCoro::Task<std::optional<QString>> _claim(QString ik, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _stake(QString ik, int r, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _unstake(QString ik, int r, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _koop(QString ik, std::int64_t id, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _annuleer(QString ik, std::int64_t id, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _opnemen(QString ik, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _verkoop(QString ik, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _bedrijf(QString ik, QString stad, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _starter(QString ik, StartHaak onStart);

    // ---- facility economy ----
    QCoro::Task<std::optional<QString>> _bouw5(QString ik, QString stad, int soort, int cargo, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _vul5(QString ik, std::int64_t id, int r, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _tap5(QString ik, std::int64_t id, int r, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _importeer5(QString ik, std::int64_t id, StartHaak onStart);

    // ---- treasury and army ----
    QCoro::Task<std::optional<QString>> _schatkist(QString ik, QString land, QStringList bewijs, StartHaak onStart);
    QCoro::Task<std::optional<QString>> _leger(QString ik, DoeVraag vraag, StartHaak onStart);
    // The sheet's content for one reading: notice lines, the newest 12 proposals with what the
    // player may do with each, and the sheet's own buttons.
    static SchatkistBlad _schatkistBlad(const SchatkistStand &stand, const QStringList &bewijs);
    static QString _voorstelZin(const PolitiekVoorstel &p);
    static QString _uitkomst(const PolitiekVoorstel &p, std::int64_t nu);
    static QString _wanneer(std::int64_t seconden);

    // The starter grant's question: what the request signs and for whom.
    static QString _starterTekst(const QString &wereldHost);
    // The city list of the company game, built off the UI thread; none when its root is not the
    // game's.
    static QCoro::Task<std::shared_ptr<const StedenBoom>> _stedenBoom();

private:
    void maakBoeken(RpcFunctie rpc);
    // The handler of the request's action word, not started yet.
    QCoro::Task<std::optional<QString>> _kies(const DoeVraag &vraag, const QString &ik, const StartHaak &onStart);

    QPointer<SpelVragen> _context;
    QPointer<Wallet> _wallet;
    std::shared_ptr<ApiService> _api;
};

} // namespace qm
