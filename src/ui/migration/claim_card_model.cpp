/*
 * Backs two QML cards: one checks a balance claim on evmd and then sends it or hands out its
 * calldata, the other moves the market between evmd and qm-node. On the claim card a check stores
 * its finding in _stand, which the address, amount and gas getters, the claim and the copy read;
 * editing a field empties it, so a new check has to come first. The slow work runs in detached
 * coroutines that hold a QPointer to the model and test it after awaiting, before they touch
 * members again. Exceptions caught there end up as status text.
 */
#include "claim_card_model.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "crypto/evm_address.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "wallet/wallet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

namespace qm {

namespace {

// A failure's text as the card shows it: without its first "Exception: ".
QString failureText(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    const QString prefix = QStringLiteral("Exception: ");
    // Only the first match goes, wherever it stands: "RPC Exception: x" becomes "RPC x", and a
    // second prefix stays in the text.
    const qsizetype at = text.indexOf(prefix);
    if (at >= 0)
        text.remove(at, prefix.size());
    return text;
}

// Amounts count units of 10^-18 QUEN, so 1500000000000000000 stands for 1.5 QUEN.
QString quen(const BigInt &amount)
{
    return formatUnits(amount, 18, 6);
}

} // namespace

// ---- ClaimCardModel --------------------------------------------------------------------------

ClaimCardModel::ClaimCardModel(QObject *parent) : QObject(parent) {}

const QString ClaimCardModel::kChangedText =
    QStringLiteral("changed since CHECK \u2014 press CHECK again before claiming");

ClaimCardModel::~ClaimCardModel() = default;

QObject *ClaimCardModel::root() const
{
    return _root;
}

void ClaimCardModel::setRoot(QObject *root)
{
    // The cast gives null for an object of another type, so such a root clears _root.
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    // A wallet that is already set, for instance through use(), is kept when the root changes.
    if (provider && !_wallet)
        _wallet = &walletOf();
    emit rootChanged();
}

void ClaimCardModel::use(Wallet *wallet, std::shared_ptr<ApiService> api)
{
    _wallet = wallet;
    _api = std::move(api);
}

void ClaimCardModel::setContract(const QString &text)
{
    // Writing the same text back must not count as an edit, or it would throw away a valid stand;
    // setSnapshot keeps the same rule.
    if (text == _contract)
        return;
    _contract = text;
    emit fieldsChanged();
    _veldGewijzigd();
}

void ClaimCardModel::setSnapshot(const QString &text)
{
    if (text == _snapshot)
        return;
    _snapshot = text;
    emit fieldsChanged();
    _veldGewijzigd();
}

void ClaimCardModel::_veldGewijzigd()
{
    // What CHECK read was read for the fields as they were: CLAIM waits for another CHECK.
    if (!_stand)
        return;
    // _busy is passed on as it is, because the edit can come while a claim is being sent, and the
    // card must stay busy until _claim ends. During a check _stand is already empty, so _check
    // compares the fields itself.
    _stand.reset();
    set(_busy, kChangedText);
}

std::optional<WalletKey> ClaimCardModel::key() const
{
    if (!_wallet || !_wallet->isOpen())
        return std::nullopt;
    const auto account = _wallet->current();
    if (!account)
        return std::nullopt;
    return account->key();
}

std::shared_ptr<ApiService> ClaimCardModel::api() const
{
    // A service given through use() wins; otherwise the root is asked on each call, so a change of
    // service there is followed. Null when there is neither.
    if (_api)
        return _api;
    return _root ? _root->api() : nullptr;
}

RpcFunctie ClaimCardModel::rpc() const
{
    // The service of the moment, held for as long as the card's steps need it.
    std::shared_ptr<ApiService> service = api();
    // The lambda captures the service and not the card, so it stays usable after the card is gone.
    // It calls through the pointer unconditionally: make sure api() is not null before calling
    // rpc(), as _check and _claim do.
    return [service](QString method, nlohmann::ordered_json params) -> QCoro::Task<nlohmann::ordered_json> {
        return service->ruzaRpc(std::move(method), std::move(params), Route::ordinary);
    };
}

// changed() also notifies the properties derived from _stand, so change _stand before calling
// this, or QML rereads the old values.
void ClaimCardModel::set(bool busy, const QString &status)
{
    _busy = busy;
    _status = status;
    emit changed();
}

QString ClaimCardModel::oldAddress() const
{
    return _stand ? _stand->oldAddress() : QString();
}

QString ClaimCardModel::newAddress() const
{
    // An address on evmd, shown in the checksummed form its wallets check.
    return _stand ? toEvmDisplayAddress(_stand->newAddress()) : QString();
}

QString ClaimCardModel::amountText() const
{
    return _stand && _stand->entry() ? quen(_stand->entry()->amount) + QStringLiteral(" QUEN") : QString();
}

bool ClaimCardModel::canClaim() const
{
    // canClaim and needsGas differ only in zelfBetalen(), so they are never true together; without
    // an entry, or with an error, both are false.
    return _stand && !_stand->error() && _stand->entry() && _stand->zelfBetalen();
}

bool ClaimCardModel::needsGas() const
{
    return _stand && !_stand->error() && _stand->entry() && !_stand->zelfBetalen();
}

QString ClaimCardModel::gasNote() const
{
    // This test also guards the use of _stand below, as needsGas() is false without a stand.
    if (!needsGas())
        return {};
    return QStringLiteral("Your new address has no QUEN for gas yet (") + quen(_stand->gasKosten())
        + QStringLiteral(" needed). Anyone can send this claim for you \u2014 the money still goes to ")
        + newAddress() + QStringLiteral(". Give them the claim contract address and this code:");
}

void ClaimCardModel::check()
{
    if (_busy)
        return;
    startDetached(_check());
}

void ClaimCardModel::claim()
{
    if (_busy)
        return;
    startDetached(_claim());
}

void ClaimCardModel::copyCode()
{
    if (!_stand)
        return;
    QGuiApplication::clipboard()->setText(_stand->calldata());
    set(_busy, QStringLiteral("claim code copied"));
}

QCoro::Task<void> ClaimCardModel::_check()
{
    QPointer<ClaimCardModel> self(this);
    const std::optional<WalletKey> k = key();
    if (!k || !api()) {
        set(false, QStringLiteral("unlock your wallet first"));
        co_return;
    }
    // The old stand goes before the first await, so that it can be neither claimed nor copied
    // while the new check runs.
    _stand.reset();
    set(true, QStringLiteral("checking against evmd\u2026"));
    // Copies, since the fields can be edited during the await; they are compared with the fields
    // afterwards.
    const QString contract = _contract;
    const QString snapshotText = _snapshot;
    QString status;
    std::optional<ClaimStand> stand;
    try {
        ClaimSnapshot snapshot = ClaimSnapshot::parse(snapshotText);
        ClaimStand found = co_await controleerClaim(contract, *k, rpc(), std::move(snapshot));
        stand.emplace(std::move(found));
        // A stand that carries an error is still kept: the card can show its addresses, while the
        // error blocks canClaim and needsGas.
        status = stand->error().value_or(QString());
    } catch (const std::exception &e) {
        status = failureText(e);
    }
    if (!self)
        co_return;
    // A field edited while the check ran: what was read is not what the card shows.
    if (_contract != contract || _snapshot != snapshotText) {
        stand.reset();
        status = kChangedText;
    }
    _stand = std::move(stand);
    set(false, status);
}

QCoro::Task<void> ClaimCardModel::_claim()
{
    QPointer<ClaimCardModel> self(this);
    const std::optional<WalletKey> k = key();
    if (!k || !_stand || !api())
        co_return;
    // A copy, because an edit during the awaits below empties _stand while this claim still needs
    // its data.
    const ClaimStand stand = *_stand;
    // Taken once, so that sending and waiting for the receipt use the same service even if the
    // root changes in between.
    const RpcFunctie send = rpc();
    set(true, QStringLiteral("sending the claim\u2026"));
    QString status;
    bool paid = false;
    try {
        const QString hash = co_await stuurClaim(*k, send, stand);
        // No value means that no block has been seen yet, true that the claim went through, false
        // that the chain refused it.
        const std::optional<bool> verdict = co_await wachtOpClaim(send, hash, pollWait);
        if (!verdict)
            status = QStringLiteral("sent (") + hash + QStringLiteral(") \u2014 no block yet; check again in a moment");
        else if (*verdict) {
            status = QStringLiteral("claimed: ") + quen(stand.entry() ? stand.entry()->amount : BigInt(0))
                + QStringLiteral(" QUEN is now at ") + toEvmDisplayAddress(stand.newAddress());
            paid = true;
        } else
            status = QStringLiteral("the chain refused it (") + hash + QStringLiteral("). Press CHECK to see why.");
    } catch (const std::exception &e) {
        status = failureText(e);
    }
    if (!self)
        co_return;
    // Only a paid claim drops the stand; after a refusal, a failure or a missing block it remains
    // on the card.
    if (paid)
        _stand.reset();
    set(false, status);
}

// ---- MarktBaanModel --------------------------------------------------------------------------

MarktBaanModel::MarktBaanModel(QObject *parent) : QObject(parent)
{
    startDetached(_load());
}

QCoro::Task<void> MarktBaanModel::_load()
{
    QPointer<MarktBaanModel> self(this);
    co_await laadMarktBaan();
    if (!self)
        co_return;
    // Shown as evmd's wallets show an address.
    _address = toEvmDisplayAddress(ruzaMarktAdres());
    emit changed();
    emit loaded();
}

void MarktBaanModel::setAddress(const QString &text)
{
    if (text == _address)
        return;
    _address = text;
    emit changed();
}

QString MarktBaanModel::lane() const
{
    // The lane is not a member but is read from marktBaan() each time, so QML notices a switch
    // only through the changed() that _load and _zet emit.
    return marktBaan().naam;
}

QString MarktBaanModel::intro() const
{
    return QStringLiteral("Now: ") + lane()
        + QStringLiteral(". evmd is the public testnet (chain 79793): the market is always open (there is no pool), "
                         "prices are in test QUEN from the faucet, with no value. The address below is the testnet "
                         "Market; change it only to test another deployment.");
}

void MarktBaanModel::onRuza()
{
    startDetached(_zet(true));
}

void MarktBaanModel::onQmNode()
{
    startDetached(_zet(false));
}

QCoro::Task<void> MarktBaanModel::_zet(bool ruza)
{
    QPointer<MarktBaanModel> self(this);
    // Used as it stands for the way back to qm-node: the address is not checked here then, so a
    // half-typed one is not refused at this point.
    QString text = _address.trimmed().toLower();
    if (ruza) {
        // Read as every EVM field reads an address: capitals that are not its checksum are refused.
        try {
            // Reads _address and not the lowercased text, as lowercasing would wipe out the
            // capitals that form the checksum.
            text = readEvmAddress(_address, QStringLiteral("give the Market address on evmd (0x + 40 hex)"));
        } catch (const std::exception &e) {
            _status = failureText(e);
            emit changed();
            co_return;
        }
    }
    QString status;
    try {
        co_await zetMarktBaan(ruza ? KetenBaan::ruza() : KetenBaan::qmNode(), text);
        status = ruza ? QStringLiteral("the market now reads evmd at ") + toEvmDisplayAddress(text)
                            + QStringLiteral(" \u2014 open the MARKET tab")
                      : QStringLiteral("the market is back on qm-node");
    } catch (const std::exception &e) {
        status = failureText(e);
    }
    if (!self)
        co_return;
    _status = status;
    emit changed();
}

} // namespace qm
