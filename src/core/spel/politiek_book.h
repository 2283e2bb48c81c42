#pragma once
// PolitiekBook: the treasury politics game's service. It reads a country's treasury as one player
// sees it and sends the politics transactions (propose, spend an envelope, withdraw, vote,
// countersign, execute) and army supplies, each after its own checks, through the company game's
// send path with the politics refusal table. Held by shared pointer like the other books.

#include "spel/politiek_keten.h"
#include "spel/spel_book.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <set>
#include <vector>

namespace qm {

struct SchatkistStand {
    QString speler;         // lower case
    PolitiekLand land;
    BigInt saldo = 0;       // wei in the country's treasury
    BigInt capRest = 0;     // wei the treasury may still pay today
    BigInt envelop = 0;     // wei in the player's envelope
    bool bevroren = false;
    bool burger = false;
    std::int64_t nu = 0;    // chain time, seconds
    std::vector<PolitiekVoorstel> voorstellen;  // newest first
    std::set<std::int64_t> gestemd;

    bool hoofd() const;
    bool financien() const;
};

class PolitiekBook : public std::enable_shared_from_this<PolitiekBook> {
public:
    static std::shared_ptr<PolitiekBook> maak(RpcFunctie rpc, std::shared_ptr<SpelBook> spel);

    RpcFunctie rpc;
    std::shared_ptr<SpelBook> spel;

    QCoro::Task<SchatkistStand> stand(QString code, QString player, int max = 40);
    QCoro::Task<PolitiekVoorstel> voorstel(std::int64_t id);
    QCoro::Task<QString> stelVoor(bool envelop, QString player, QString code, QString memo, QString payee,
                                  SpelTekenaar signer, BigInt amount);
    QCoro::Task<QString> besteedEnvelop(QString player, QString code, QString memo, QString payee, SpelTekenaar signer,
                                        BigInt amount);
    QCoro::Task<QString> trekIn(std::int64_t id, QString player, SpelTekenaar signer);
    QCoro::Task<QString> stem(QStringList proof, std::int64_t id, QString player, SpelTekenaar signer, bool voor);
    QCoro::Task<QString> tekenMee(std::int64_t id, QString player, QString code, SpelTekenaar signer);
    QCoro::Task<QString> voerUit(std::int64_t id, QString player, SpelTekenaar signer);
    QCoro::Task<QString> lever5(QString target, BigInt amount, QString player, int resource, SpelTekenaar signer,
                                SpelVoortgang status);

    QCoro::Task<QString> _lees(QString contract, QString data);
    QCoro::Task<QString> _zend(QString player, SpelTekenaar signer, QString contract, QString data);
    static void _land(const QString &code);
    QCoro::Task<std::int64_t> _tijd();
    QCoro::Task<bool> _bevroren();
    static QString _qmk(const BigInt &wei) { return SpelBook::_qmk(wei); }

protected:
    PolitiekBook(RpcFunctie rpc, std::shared_ptr<SpelBook> spel) : rpc(std::move(rpc)), spel(std::move(spel)) {}
};

} // namespace qm
