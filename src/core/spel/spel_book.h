#pragma once
// SpelBook: the company game's service object, and the one road by which every game, economy and
// politics transaction reaches evmd (chain id 79793): the chain and city-list check, contract
// reads, the gas estimate with the contracts' refusals as sentences, and `zend` (balance test,
// signing, broadcasting through zendRauw, the receipt).
//
// A book is held by shared pointer: a running operation keeps its book alive, so a screen that
// closes lets its send finish. Callers run one operation at a time.

#include "crypto/wallet_key.h"
#include "spel/spel_keten.h"
#include "wallet/evm_send.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

class ApiService;
class Wallet;

// Reads that were all started before the first is awaited, joined: every read finishes, then the
// first failure (if any) fails the whole.
QCoro::Task<std::vector<QString>> spelAlleLezen(std::vector<QCoro::Task<QString>> reads);

// Who signs a game transaction: the plain EVM address it signs with now (none while the wallet
// has no account) and the signing itself (a legacy EIP-155 transaction as "0x" raw hex).
struct SpelTekenaar {
    std::function<std::optional<QString>()> adres;
    std::function<QString(const LegacyTx &)> teken;

    // The current account of the wallet. The wallet may go away: then there is no account.
    static SpelTekenaar van(Wallet *wallet);
    // A fixed key (tests, tools).
    static SpelTekenaar van(const WalletKey &key);
};

// From an error text of the chain to a refusal sentence, or none.
using SpelFoutTabel = std::function<std::optional<QString>(const QString &)>;
// A short text the caller shows while an operation runs.
using SpelVoortgang = std::function<void(const QString &)>;

// One player's state of the company game, read in one go (SpelBook::stand).
struct SpelStand {
    SpelSpeler speler;
    BigInt saldo = 0;         // wei
    BigInt stake = 0;         // wei with the chosen (or default) validator
    BigInt starterStake = 0;  // wei
    std::vector<BigInt> pending;     // six, units
    std::vector<BigInt> bezit;       // six, units held
    BigInt prijs = 0;                // wei for the next company
    std::vector<BigInt> bouwKosten;  // six, units
    std::vector<BigInt> gestaked;    // six, units
    std::vector<BigInt> volleBoost;  // six, units

    // Joined, and the balance and every resource cover the next company (fees not included).
    bool kanBouwen() const;
    BigInt verwachtGewicht() const;
    // The game counts another weight than the stakes give: the player should sync.
    bool gewichtVerouderd() const;
    int boostBps(int i) const;
};

struct SpelMarktStand {
    BigInt opbrengst = 0;           // wei waiting to be withdrawn
    std::vector<SpelAanbod> open;   // newest first
    std::int64_t totaal = 0;        // listings ever made
};

struct SpelMijnSteden {
    QStringList steden;
    bool volledig = false;
};

class SpelBook : public std::enable_shared_from_this<SpelBook> {
public:
    static constexpr std::int64_t ketenId = 79793;

    // Every construction in the app passes ApiService::ruzaRpc by the ordinary route
    // (`ruzaVan(api, Route::ordinary)`); tests pass their own function.
    static std::shared_ptr<SpelBook> maak(RpcFunctie rpc);
    // ApiService::ruzaRpc(method, params, route) of `api`, refused once `api` is gone.
    static RpcFunctie ruzaVan(ApiService *api, Route route);

    RpcFunctie rpc;
    std::chrono::milliseconds wacht{2000};
    int pogingen = 20;
    bool gecontroleerd = false;

    // An integer answer as it is; "0x…" as hex ("0x" alone is 0, a bad digit FormatError); any
    // other text (null's too) as a decimal number, else 0.
    static BigInt _getal(const SpelKeten::Json &answer);
    // The numbers a send is built from: a non-negative JSON integer, "0x" and hex digits, or decimal
    // digits; anything else is SpelException "the chain answered something that is not a number —
    // nothing was sent".
    static BigInt _getalStrikt(const SpelKeten::Json &answer);

    // The chain id (every time) and the game's city-list root (once per book).
    QCoro::Task<void> controleer();
    // eth_call at "latest"; the answer as text.
    QCoro::Task<QString> _lees(QString to, QString data);
    // eth_estimateGas × 5/4 + 5000, unbounded (zend bounds it); a refusal becomes a sentence (fout,
    // then the company game's table, then "the chain would refuse this: " + the error).
    QCoro::Task<BigInt> _schat(QString from, QString to, BigInt value, QString data, SpelFoutTabel fout);
    // The most gas a node's estimate may ask for one action, with room: a token approval (about
    // 46000), and any call of the games' contracts (_schatKosten reckons 400000 a step; five times
    // that). Above it nothing is signed and the refusal names the fee.
    static constexpr std::int64_t goedkeurGasGrens = 200000;
    static constexpr std::int64_t zetGasGrens = 2000000;
    static std::int64_t gasGrensVan(const QString &data);
    // Checks, signs, broadcasts and waits for the receipt; the transaction hash.
    QCoro::Task<QString> zend(QString from, QString data, QString to, SpelTekenaar signer, SpelFoutTabel fout = {},
                              std::optional<std::int64_t> gas = std::nullopt, BigInt waarde = 0);
    // gas price × n × 400000.
    QCoro::Task<BigInt> _schatKosten(int n);
    // The proof leads to the pinned root, else "the proof for <name> does not match — nothing was sent".
    static void _bewijsKlopt(const SpelStad &stad, const QStringList &bewijs);
    // Makes sure `spender` may move `amount` units of the resource token of `owner`: approves
    // exactly the amount when the allowance is lower, announcing it through `progress` first.
    QCoro::Task<void> _keurGoed(QString owner, SpelGrondstof resource, QString spender, BigInt amount,
                                SpelTekenaar signer, SpelVoortgang progress);

    // ---- the company game's operations: each tests the contract's cheap rules first ----
    QCoro::Task<SpelStand> stand(QString player);
    QCoro::Task<bool> heeftBedrijfIn(QString player, QString stadId);
    QCoro::Task<QString> aanmelden(QStringList bewijs, QString player, SpelStad stad, SpelTekenaar signer,
                                   QString validator);
    QCoro::Task<QString> bouw(QStringList bewijs, QString player, SpelStad stad, SpelTekenaar signer,
                              SpelVoortgang progress);
    QCoro::Task<QString> verkoop(BigInt units, QString player, BigInt price, int index, SpelTekenaar signer,
                                 SpelVoortgang progress);
    QCoro::Task<BigInt> opbrengst(QString player);
    QCoro::Task<QString> opnemen(QString player, SpelTekenaar signer);
    QCoro::Task<SpelAanbod> aanbod(std::int64_t id);
    QCoro::Task<QString> annuleer(std::int64_t id, QString player, SpelTekenaar signer);
    QCoro::Task<QString> koop(std::int64_t id, QString player, SpelTekenaar signer, BigInt verwachtePrijs);
    QCoro::Task<QString> stakeGrondstof(BigInt units, QString player, int index, SpelTekenaar signer,
                                        SpelVoortgang progress);
    QCoro::Task<QString> unstakeGrondstof(BigInt units, QString player, int index, SpelTekenaar signer);
    QCoro::Task<QString> claim(QString player, SpelTekenaar signer);
    QCoro::Task<SpelMarktStand> markt(QString player);
    QCoro::Task<SpelMijnSteden> mijnSteden(QString player, int gewenst);
    QCoro::Task<QString> kiesValidator(QString player, SpelTekenaar signer, QString operatorAdres);
    QCoro::Task<QString> delegeer(QString player, SpelTekenaar signer, QString operatorAdres, BigInt wei);
    QCoro::Task<QString> sync(QString player, SpelTekenaar signer);
    // The listing as the market answers it, unchecked.
    QCoro::Task<SpelAanbod> _aanbod(std::int64_t id);

    // Wei as QUEN with four decimals, cut: 1.5000.
    static QString _qmk(const BigInt &wei);
    // The first 10 characters, "…", the last 6 (texts of 19 characters or more).
    static QString _kort(const QString &text);

protected:
    explicit SpelBook(RpcFunctie rpc) : rpc(std::move(rpc)) {}
};

// eth_call at "latest" through `rpc`; the answer as text. The games' books all read this way.
QCoro::Task<QString> spelEthCall(RpcFunctie rpc, QString to, QString data);

} // namespace qm
