#pragma once
// PoolActions: putting value into the private pool, taking it out, and framing every payload a
// pool transaction carries. Every pool transaction goes to the pool address with the payload as
// its data. A deposit comes from one of the user's accounts with its amount as the value; a
// withdrawal or a private payment comes from a fresh one-time key (nonce 0, value 0) and pays its
// gas from a fee taken out of the notes. Payloads end with memos: the new notes sealed to their
// owners' chat identities, which is how the owners' pool books find them.
//
// A PoolActions is cheap: the screens make one when they need it. Its steps copy what they use,
// so it may go away while a step waits.

#include "crypto/hex.h"
#include "crypto/wallet_key.h"
#include "services/route.h"
#include "wallet/pool_note.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace qm {

class ApiService;
class PoolBook;

struct PoolDeposit {
    OwnedNote biljet;   // pending until its receipt; already in the book
    QString hash;
};

class PoolActions {
public:
    PoolActions(ApiService &api, PoolBook &book, std::int64_t chainId, BigInt gasPrice, QString chatId);

    static std::int64_t passendDeel(std::int64_t units) { return qm::passendDeel(units); }

    // Deposits `units` from the account of `key` as one new note. The note goes into the book
    // (pending, with the transaction's hash) before the transaction is sent; a node that refuses
    // the transaction takes it out again. Nothing is sent without an unlocked book, nor once the
    // book was locked or opened for another wallet while the deposit waited. Its nonce and its
    // send go by `route`.
    QCoro::Task<PoolDeposit> deposit(WalletKey key, std::int64_t units, Route route);
    // Pays one denomination out of the pool to `address` ("0x" and 40 hex digits), spending the
    // notes of `eerst` first, then the largest settled notes. Gives the transaction hash, the
    // notes it spent and the change it made (PoolBook::leerVan, once its receipt is in).
    QCoro::Task<EigenPotTx> withdraw(QString address, std::int64_t units, std::vector<OwnedNote> eerst, Route route);
    // Signs `payload` with a fresh one-time key and sends it to the pool address by `route`.
    QCoro::Task<QString> verstuur(Bytes payload, std::int64_t fee, Route route);

    // Notes -> the blinding of their change note (it balances them against one zero output).
    std::function<SecretBytes(const std::vector<OwnedNote> &)> wissel() const;
    // The wei that the gas of depositing `units` costs at the gas price.
    BigInt stortingsGas(std::int64_t units) const;

    // 21000 + 16 a non-zero byte + 4 a zero byte + 252000.
    static std::int64_t potGasVoor(ByteView payload);
    // The fewest units whose wei pay for the payload's gas at `gasPrice`.
    static std::int64_t potFeeVoor(ByteView payload, const BigInt &gasPrice);

    // Payload framing. A body that does not end in its empty memo list throws PoolFormatException;
    // more than 255 memos or a memo over 65535 bytes throws ArgumentError.
    static Bytes poolDeposit(ByteView body, const std::vector<Bytes> &memos);
    static Bytes poolPayment(ByteView body, std::int64_t fee, const std::vector<Bytes> &memos);
    static Bytes withdrawBody(std::int64_t amount, ByteView proof, std::int64_t fee, const std::vector<Bytes> &inputs,
                              ByteView memo, const QString &address, ByteView changeCommitment);

private:
    // Before anything is signed, or a fee reckoned, for `gasLimit`: the chain id is the own
    // chain's and the gas price within its ceiling (chain/teken_grenzen.h).
    void _magTekenen(std::int64_t gasLimit) const;
    // The payload of a deposit of one note (units, blinding), with its memo.
    Bytes _depositPayload(std::int64_t units, const SecretBytes &blinding) const;

    QPointer<ApiService> _api;
    QPointer<PoolBook> _book;
    std::int64_t _chainId;
    BigInt _gasPrice;
    QString _chatId;
};

} // namespace qm
