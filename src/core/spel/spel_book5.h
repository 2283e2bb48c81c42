#pragma once
// SpelBook5: the facility economy's service. It reads the player's economy state, facilities,
// tanks, kinds, build costs and a terminal's import room, asks the world server for a city, and
// sends the economy's transactions through the company game's send path (SpelBook::zend) after
// its own checks, so what the contract would refuse is mostly refused before anything is signed.
//
// Held by shared pointer like SpelBook: a running operation keeps its book (and the company
// game's book it sends through) alive.

#include "spel/spel_book.h"
#include "spel/spel_keten5.h"

#include <QCoroTask>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace qm {

// The player's economy state, read in one go (SpelBook5::stand).
struct SpelStand5 {
    SpelSpeler5 speler;
    BigInt saldo = 0;                   // wei
    BigInt prijsVolgende = 0;           // wei for the next facility
    std::vector<BigInt> grondstoffen;   // nine, units held
};

// What a terminal may still import today, and what it takes.
struct SpelImportRuimte {
    BigInt prijs = 0;        // wei per unit
    BigInt ruimte = 0;       // units
    BigInt stroom = 0;       // Electricity in the terminal's tank
    std::int64_t stroomMilli = 0;  // Electricity per 1000 units
};

class SpelBook5 : public std::enable_shared_from_this<SpelBook5> {
public:
    // The world server's answers about cities are small: a longer one is refused.
    static constexpr qint64 stadGrens = 16384;

    static std::shared_ptr<SpelBook5> maak(RpcFunctie rpc, std::shared_ptr<SpelBook> spel);

    RpcFunctie rpc;
    std::shared_ptr<SpelBook> spel;
    // The economy's city root matched once: later checks of this book skip that read.
    bool wortelGecontroleerd = false;
    std::chrono::milliseconds stadTijd{10000};

    QCoro::Task<void> controleer();
    QCoro::Task<SpelStand5> stand(QString player);
    QCoro::Task<SpelStad5> stad(QString id);
    QCoro::Task<SpelFaciliteit5> faciliteit(std::int64_t id);
    QCoro::Task<std::vector<BigInt>> tank(std::int64_t id);
    QCoro::Task<SpelSoort5> soort(int k);
    QCoro::Task<std::vector<BigInt>> bouwKosten(QString player, int kind);
    QCoro::Task<std::int64_t> gebouwd(QString stadId, int kind);
    QCoro::Task<bool> heeftIn(QString player, QString stadId);
    QCoro::Task<SpelImportRuimte> importRuimte(SpelFaciliteit5 facility);
    QCoro::Task<BigInt> starterStake(QString player);

    QCoro::Task<QString> bouw(int cargo, QString player, int kind, SpelStad5 city, SpelTekenaar signer,
                              SpelVoortgang status, std::optional<QString> validator = std::nullopt);
    QCoro::Task<QString> vul(std::int64_t id, QString player, BigInt amount, int resource, SpelTekenaar signer,
                             SpelVoortgang status);
    QCoro::Task<QString> tap(std::int64_t id, QString player, BigInt amount, int resource, SpelTekenaar signer);
    QCoro::Task<QString> importeer(std::int64_t id, QString player, BigInt amount, SpelTekenaar signer);
    QCoro::Task<QString> sync(QString player, SpelTekenaar signer);

    QCoro::Task<QString> _lees(QString contract, QString data);
    QCoro::Task<BigInt> _uint(QString contract, QString data);
    QCoro::Task<void> _keurGoed(QString player, int resource, BigInt amount, SpelTekenaar signer, SpelVoortgang status);
    QCoro::Task<bool> _draaitOp(SpelFaciliteit5 facility, int resource);

protected:
    SpelBook5(RpcFunctie rpc, std::shared_ptr<SpelBook> spel) : rpc(std::move(rpc)), spel(std::move(spel)) {}

private:
    QCoro::Task<QString> _zend(QString player, QString data, SpelTekenaar signer, BigInt waarde = 0);
};

} // namespace qm
