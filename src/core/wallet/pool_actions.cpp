#include "wallet/pool_actions.h"

#include "chain/teken_grenzen.h"
#include "crypto/chat_identity.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/evm_send.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"

#include <QCoroFuture>

#include <algorithm>

namespace qm {

namespace {

const QString kNoLibrary = QStringLiteral("the pool library did not load");
const QString kBadAddress = QStringLiteral("a withdrawal address is 0x and 40 hex digits");

PoolNative &native()
{
    PoolNative *p = PoolNative::instance();
    if (!p)
        throw PoolException(kNoLibrary);
    return *p;
}

void appendU64(Bytes &out, std::int64_t v)
{
    const auto raw = std::uint64_t(v);
    for (int i = 7; i >= 0; --i)
        out.push_back(std::uint8_t(raw >> (8 * i)));
}

void appendU16(Bytes &out, std::size_t v)
{
    if (v > 0xffff)
        throw ArgumentError(QStringLiteral("a pool field of %1 bytes does not fit its two-byte length").arg(v));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void appendMemos(Bytes &out, const std::vector<Bytes> &memos)
{
    if (memos.size() > 255)
        throw ArgumentError(QStringLiteral("a pool payload carries at most 255 memos"));
    out.push_back(std::uint8_t(memos.size()));
    for (const Bytes &memo : memos) {
        appendU16(out, memo.size());
        out.insert(out.end(), memo.begin(), memo.end());
    }
}

// The library body without its final empty memo list.
ByteView bodyWithoutMemos(ByteView body)
{
    if (body.empty() || body.back() != 0)
        throw PoolFormatException();
    return body.first(body.size() - 1);
}

// "0x" and exactly 40 hex digits: the payout goes exactly where the user said.
Bytes withdrawAddress(const QString &address)
{
    if (!address.startsWith(QLatin1String("0x")) || address.size() != 42)
        throw ArgumentError(kBadAddress);
    try {
        return hexToBytes(address.mid(2));
    } catch (const FormatError &) {
        throw ArgumentError(kBadAddress);
    }
}

} // namespace

PoolActions::PoolActions(ApiService &api, PoolBook &book, std::int64_t chainId, BigInt gasPrice, QString chatId)
    : _api(&api), _book(&book), _chainId(chainId), _gasPrice(std::move(gasPrice)), _chatId(std::move(chatId))
{
}

std::int64_t PoolActions::potGasVoor(ByteView payload)
{
    std::int64_t gas = 21000 + 252000;
    for (std::uint8_t b : payload)
        gas += b == 0 ? 4 : 16;
    return gas;
}

std::int64_t PoolActions::potFeeVoor(ByteView payload, const BigInt &gasPrice)
{
    if (gasPrice == 0)
        return 0;
    const BigInt wei = BigInt(potGasVoor(payload)) * gasPrice;
    return static_cast<std::int64_t>((wei + weiPerUnit() - 1) / weiPerUnit());
}

Bytes PoolActions::poolDeposit(ByteView body, const std::vector<Bytes> &memos)
{
    const ByteView inner = bodyWithoutMemos(body);
    Bytes out{4};
    out.insert(out.end(), inner.begin(), inner.end());
    appendMemos(out, memos);
    return out;
}

Bytes PoolActions::poolPayment(ByteView body, std::int64_t fee, const std::vector<Bytes> &memos)
{
    const ByteView inner = bodyWithoutMemos(body);
    Bytes out{2};
    out.insert(out.end(), inner.begin(), inner.end());
    appendU64(out, fee);
    appendMemos(out, memos);
    return out;
}

Bytes PoolActions::withdrawBody(std::int64_t amount, ByteView proof, std::int64_t fee, const std::vector<Bytes> &inputs,
                                ByteView memo, const QString &address, ByteView changeCommitment)
{
    const Bytes to = withdrawAddress(address);
    if (inputs.empty() || inputs.size() > 255)
        throw ArgumentError(QStringLiteral("a withdrawal spends 1 to 255 notes"));
    Bytes out{3, std::uint8_t(inputs.size())};
    for (const Bytes &c : inputs) {
        if (c.size() != 32)
            throw ArgumentError(QStringLiteral("a commitment is 32 bytes"));
        out.insert(out.end(), c.begin(), c.end());
    }
    if (changeCommitment.size() != 32)
        throw ArgumentError(QStringLiteral("a commitment is 32 bytes"));
    out.push_back(1);
    out.insert(out.end(), changeCommitment.begin(), changeCommitment.end());
    out.insert(out.end(), to.begin(), to.end());
    appendU64(out, amount);
    appendU64(out, fee);
    appendU16(out, proof.size());
    out.insert(out.end(), proof.begin(), proof.end());
    out.push_back(1);
    appendU16(out, memo.size());
    out.insert(out.end(), memo.begin(), memo.end());
    return out;
}

std::function<SecretBytes(const std::vector<OwnedNote> &)> PoolActions::wissel() const
{
    return [](const std::vector<OwnedNote> &notes) {
        std::vector<SecretBytes> ins;
        for (const OwnedNote &n : notes)
            ins.push_back(n.blinding);
        return native().balancingBlinding(ins, {SecretBytes(Bytes(32, 0))});
    };
}

namespace {

// Sends a signed pool transaction through the router by `route`. A send whose answer was lost is
// looked up by its hash (by the same route) before it counts as failed (zendRauw), so a deposit
// that reached the chain is never reported lost and never sent twice.
QCoro::Task<QString> zendPot(ApiService *service, QString raw, Route route)
{
    const QPointer<ApiService> api = service;
    RpcFunctie rpc = [api, route](QString method, Json params) -> QCoro::Task<Json> {
        if (!api)
            throw Error(QStringLiteral("the network service is gone"));
        return api->_qmRpc(std::move(method), std::move(params), route);
    };
    QString hash = co_await zendRauw(std::move(rpc), std::move(raw));
    co_return hash;
}

} // namespace

void PoolActions::_magTekenen(std::int64_t gasLimit) const
{
    eigenKetenTekenId(_chainId);
    eisGasBinnenPlafond(_chainId, _gasPrice, gasLimit, kEigenMunt);
}

Bytes PoolActions::_depositPayload(std::int64_t units, const SecretBytes &blinding) const
{
    const Bytes body = native().buildDeposit({blinding}, {units}, units);
    const MetaAddress own = ChatIdentity::decode(_chatId);
    const SealedNote memo = sealNote(own, PoolNote(units, blinding));
    return poolDeposit(body, {memo.bytes});
}

BigInt PoolActions::stortingsGas(std::int64_t units) const
{
    const SecretBytes blinding = native().newBlinding();
    return BigInt(potGasVoor(_depositPayload(units, blinding))) * _gasPrice;
}

namespace {

// The book a deposit keeps its note in is still the one it began with: there, unlocked, for the
// same wallet and chain. A deposit whose note has no book to go to is not sent.
void eisZelfdeBoek(const QPointer<PoolBook> &book, const std::optional<std::pair<QString, QString>> &eigenaar)
{
    if (!book || !book->unlocked())
        throw PoolException(QStringLiteral("the wallet was locked before this went out — nothing was sent"));
    if (book->eigenaar() != eigenaar)
        throw PoolException(QStringLiteral("another wallet was opened before this went out — nothing was sent"));
}

} // namespace

QCoro::Task<PoolDeposit> PoolActions::deposit(WalletKey key, std::int64_t units, Route route)
{
    // Copies: this object may be gone when a step resumes.
    const QPointer<ApiService> api = _api;
    const QPointer<PoolBook> book = _book;
    const std::int64_t chainId = _chainId;
    const BigInt gasPrice = _gasPrice;
    // The note's blinding is the only way back to the money: no deposit without a book to keep it.
    if (!book || !book->unlocked())
        throw PoolException(QStringLiteral("unlock the wallet first"));
    const std::optional<std::pair<QString, QString>> eigenaar = book->eigenaar();

    PoolNative &lib = native();
    if (splitsCoupures(units).empty())
        throw PoolException(QStringLiteral("that amount does not split into whole denominations"));
    const SecretBytes blinding = lib.newBlinding();
    const Bytes payload = _depositPayload(units, blinding);
    // The commitment before anything is sent: a failure after sending must not lose the note.
    const Bytes commitment = lib.commit(units, blinding);
    _magTekenen(potGasVoor(payload));
    if (!api)
        throw Error(QStringLiteral("the network service is gone"));

    // Asked by the route the deposit goes by: over the onion alone, the sender's nonce asked in the
    // open would name the address the deposit leaves from.
    const std::uint64_t nonce = co_await api->quenmarkNonce(key.address(), route);
    if (!api)
        throw Error(QStringLiteral("the network service is gone"));
    eisZelfdeBoek(book, eigenaar);
    LegacyTx tx;
    tx.chainId = chainId;
    tx.nonce = std::int64_t(nonce);
    tx.to = poolAdres();
    tx.value = BigInt(units) * weiPerUnit();
    tx.gasLimit = potGasVoor(payload);
    tx.gasPrice = gasPrice;
    tx.data = payload;
    const QString raw = key.signTransaction(tx);

    OwnedNote note(units, blinding, commitment, 0);
    note.pending = transactieHash(raw);
    note.pendingVerborgen = route.isTorOnly();
    // The note (its blinding is the only way to the money) is on disk before the deposit leaves.
    {
        QFuture<void> stored = book->onthoud(note);
        std::optional<QString> failure;
        try {
            co_await stored;
        } catch (const PreferencesError &error) {
            failure = error.text();
        }
        if (failure) {
            if (book && book->eigenaar() == eigenaar)
                book->vergeet(commitment);
            throw PoolException(QStringLiteral("could not save the note on this device: ") + *failure
                                + QStringLiteral(" — nothing was sent"));
        }
    }
    // Locked meanwhile, the user has gone: nothing leaves in their name.
    eisZelfdeBoek(book, eigenaar);
    if (!api)
        throw Error(QStringLiteral("the network service is gone"));
    QString hash;
    try {
        hash = co_await zendPot(api.data(), raw, route);
    } catch (const ChainRpcError &) {
        // The node refused it: nothing was sent, so the note never comes.
        if (book && book->eigenaar() == eigenaar)
            book->vergeet(commitment);
        throw;
    }
    co_return PoolDeposit{std::move(note), hash};
}

QCoro::Task<QString> PoolActions::verstuur(Bytes payload, std::int64_t fee, Route route)
{
    const QPointer<ApiService> api = _api;
    _magTekenen(potGasVoor(payload));
    if (_gasPrice > 0) {
        const BigInt needed = BigInt(potGasVoor(payload)) * _gasPrice;
        const BigInt covered = BigInt(fee) * weiPerUnit();
        if (covered < needed)
            throw PoolException(QStringLiteral("the fee does not cover the gas: ") + QString::number(fee)
                                + QStringLiteral(" units cover ") + QString::fromStdString(covered.str())
                                + QStringLiteral(" wei, and this needs ") + QString::fromStdString(needed.str()));
    }
    const WalletKey oneTime = WalletKey::generate();
    LegacyTx tx;
    tx.chainId = _chainId;
    tx.nonce = 0;
    tx.to = poolAdres();
    tx.value = 0;
    tx.gasLimit = potGasVoor(payload);
    tx.gasPrice = _gasPrice;
    tx.data = std::move(payload);
    const QString raw = oneTime.signTransaction(tx);
    if (!api)
        throw Error(QStringLiteral("the network service is gone"));
    const QString hash = co_await zendPot(api.data(), raw, route);
    co_return hash;
}

QCoro::Task<EigenPotTx> PoolActions::withdraw(QString address, std::int64_t units, std::vector<OwnedNote> eerst,
                                           Route route)
{
    PoolNative &lib = native();
    if (std::find(kPoolCoupures.begin(), kPoolCoupures.end(), units) == kPoolCoupures.end())
        throw PoolException(QStringLiteral("taking out goes one denomination at a time: 0.1, 1, 10, 100 or 1000 QUEN"));
    withdrawAddress(address);
    if (!_book)
        throw Error(QStringLiteral("the pool book is gone"));

    // Candidates: the settled notes not named first, largest first.
    std::vector<OwnedNote> candidates;
    for (OwnedNote &n : _book->settledNotes()) {
        const bool named = std::any_of(eerst.begin(), eerst.end(), [&](const OwnedNote &e) { return e.commitment == n.commitment; });
        if (!named)
            candidates.push_back(std::move(n));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const OwnedNote &a, const OwnedNote &b) { return a.value > b.value; });
    std::vector<OwnedNote> chosen = std::move(eerst);
    std::int64_t total = 0;
    for (const OwnedNote &n : chosen)
        total += n.value;
    const MetaAddress own = ChatIdentity::decode(_chatId);
    const auto change = wissel();

    // The change of the body built last: the one that is sent.
    std::optional<OwnedNote> wisselNote;
    const auto bodyFor = [&](std::int64_t fee, std::int64_t changeValue) {
        const SecretBytes changeBlinding = change(chosen);
        const Bytes changeCommitment = lib.commit(changeValue, changeBlinding);
        wisselNote.emplace(changeValue, changeBlinding, changeCommitment, 0);
        const Bytes proof = lib.buildWithdrawProof(units, {changeBlinding}, {changeValue}, fee, address);
        const SealedNote memo = sealNote(own, PoolNote(changeValue, changeBlinding));
        std::vector<Bytes> inputs;
        for (const OwnedNote &n : chosen)
            inputs.push_back(n.commitment);
        return withdrawBody(units, proof, fee, inputs, memo.bytes, address, changeCommitment);
    };

    // Inputs whose blindings cancel out (public notes alone) would leave a change note without a
    // blinding: one that anyone can spend, or at value 0 no point at all. Such a set takes in a
    // further note before it is sent.
    const auto blinded = [&] {
        const SecretBytes b = change(chosen);
        const ByteView v = b.view();
        return std::any_of(v.begin(), v.end(), [](std::uint8_t x) { return x != 0; });
    };
    std::size_t next = 0;
    for (;;) {
        if (total >= units && blinded()) {
            // The fee is priced on the body that carries it: its own bytes (the fee field, the fresh
            // memo) change the gas a little, so price again until the fee covers its body. It comes
            // out of the notes, so a chain or price that may not be signed for is refused first.
            const Bytes unpriced = bodyFor(0, total - units);
            _magTekenen(potGasVoor(unpriced));
            std::int64_t fee = potFeeVoor(unpriced, _gasPrice);
            for (int round = 0; round < 8 && total - units - fee >= 0; ++round) {
                Bytes payload = bodyFor(fee, total - units - fee);
                const std::int64_t needed = potFeeVoor(payload, _gasPrice);
                if (needed <= fee) {
                    EigenPotTx done;
                    for (const OwnedNote &n : chosen)
                        done.uitgegeven.push_back(n.commitment);
                    done.wissel = wisselNote;
                    done.hash = co_await verstuur(std::move(payload), fee, route);
                    co_return done;
                }
                fee = needed;
            }
        }
        if (next == candidates.size())
            break;
        total += candidates[next].value;
        chosen.push_back(std::move(candidates[next]));
        ++next;
    }
    if (total < units)
        throw PoolException(QStringLiteral("not enough in the pool"));
    throw PoolException(QStringLiteral("not enough in the pool to cover the fee as well"));
}

} // namespace qm
