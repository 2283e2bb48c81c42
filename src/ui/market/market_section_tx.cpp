// The MARKET section's chain-changing steps: sending one market transaction (which key signs, the
// gas price, the receipt, the refusal's text), filling the shop address with gas, the pool payout
// to an address, the trading balance, and the coin left on the order addresses of hidden
// purchases with its sweep back into the pool.
//
// A send whose answer was lost is looked up by its hash before it counts as failed (zendRauw): a
// purchase that reached the chain must never be reported lost and paid twice. Once sent, a step
// follows its transaction to the end even when the screen went meanwhile, and only leaves the
// screen's state alone then.

#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/error.h"
#include "chain/chain_format.h"
#include "chain/teken_grenzen.h"
#include "crypto/units.h"
#include "market/market.h"
#include "market/market_book.h"
#include "market/market_tekst.h"
#include "net/onion.h"
#include "services/api_service.h"
#include "wallet/evm_send.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wallet/pool_note.h"
#include "wallet/wallet.h"

#include <QCoroTimer>

#include <algorithm>

namespace qm {

namespace {

using Json = nlohmann::ordered_json;

const QString kOntgrendel = QStringLiteral("unlock your wallet first");

// The lane's JSON-RPC through the router by `route`.
RpcFunctie laneRpc(std::shared_ptr<ApiService> api, QString pad, Route route)
{
    return [api, pad, route](QString method, Json params) -> QCoro::Task<Json> {
        return api->_qmRpc(std::move(method), std::move(params), route, std::nullopt, pad);
    };
}

// The receipt's verdict, asked up to `pogingen` times with `wacht` before each, by the route the
// transaction went; a failed ask counts as no receipt.
QCoro::Task<std::optional<bool>> wachtOpOntvangst(std::shared_ptr<ApiService> api, QString hash, QString pad,
                                                  Route route, int pogingen, std::chrono::milliseconds wacht)
{
    for (int i = 0; i < pogingen; ++i) {
        co_await QCoro::sleepFor(wacht);
        try {
            const std::optional<bool> ok = co_await api->quenmarkReceiptOk(hash, route, pad);
            if (ok)
                co_return ok;
        } catch (...) {
        }
    }
    co_return std::nullopt;
}

// A send that may only go over Tor, on a device that has no onion route: nothing goes out, and
// saying so beats the "may have been sent" of a send whose look-up failed as well.
void torNodig()
{
    if (!ApiService::torReady())
        throw OnionException(QStringLiteral("this must go through Tor, and this device has no onion address or pass yet"));
}

BigInt ceilUnits(const BigInt &wei)
{
    return (wei + weiPerUnit() - 1) / weiPerUnit();
}

} // namespace

BigInt MarketSectionState::feedGasPrijs() const
{
    return _feed ? _feed->minGasPrice() : BigInt(0);
}

bool MarketSectionState::_ketenKlaar(const KetenBaan &lane)
{
    if (lane == KetenBaan::ruza())
        return true;
    // A transaction signed for chain 0 would be refused; one signed for the id another chain's
    // node answers with would be valid there.
    const std::int64_t id = _feed ? _feed->chainId() : 0;
    try {
        if (id == 0)
            throw Error(QStringLiteral("the chain has not answered yet, so nothing was sent — try again in a moment"));
        eigenKetenTekenId(id);
    } catch (const std::exception &e) {
        _zetStatus(displayText(e));
        return false;
    }
    return true;
}

QCoro::Task<BigInt> MarketSectionState::_gasPrijs(ChainFeed *feed, const KetenBaan &lane)
{
    if (!(lane == KetenBaan::ruza()))
        co_return feed ? feed->minGasPrice() : BigInt(0);
    std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
    if (!api)
        throw Error(QStringLiteral("there is no connection to the chain"));
    const Json chain = co_await api->ruzaRpc(QStringLiteral("eth_chainId"), Json::array(), Route::ordinary);
    const std::int64_t id = chainHex(chain);
    if (id != lane.chainId)
        throw Error(QStringLiteral("the chain behind /ruza answers chain id ") + QString::number(id) + QStringLiteral(", not ")
                    + QString::number(lane.chainId) + QStringLiteral(" — nothing was signed"));
    const Json price = co_await api->ruzaRpc(QStringLiteral("eth_gasPrice"), Json::array(), Route::ordinary);
    const QString digits = price.is_string() ? withoutHexPrefix(QString::fromStdString(price.get<std::string>())).toString()
                                             : QString();
    if (digits.isEmpty())
        co_return BigInt(0);
    const std::optional<BigInt> value = readHexNumber(digits);
    if (!value)
        throw Error(QStringLiteral("the chain behind /ruza gave a gas price that does not read — nothing was signed"));
    co_return *value;
}

QCoro::Task<std::optional<BigInt>> MarketSectionState::_saldoOfNull(QString address, QString pad, Route route)
{
    std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
    if (!api || address.isEmpty())
        co_return std::nullopt;
    try {
        const QString hex = co_await api->quenmarkBalance(address, route, pad);
        co_return readHexNumber(withoutHexPrefix(hex));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<BigInt> MarketSectionState::_saldoVan(QString address, QString pad, Route route)
{
    const std::optional<BigInt> balance = co_await _saldoOfNull(std::move(address), std::move(pad), route);
    co_return balance.value_or(BigInt(0));
}

QCoro::Task<bool> MarketSectionState::_call(QString data, QString label, std::int64_t gas,
                                            std::optional<WalletKey> metSleutel, BigInt value, std::optional<MarktWeg> weg)
{
    QPointer<MarketSectionState> self(this);
    // The market the action was begun in, to the end: never the one a later call's route shows.
    if (!weg)
        weg = _weg();
    MarketBook *b = weg->book;
    const std::optional<WalletKey> sleutel = metSleutel ? metSleutel : _handelssleutel(weg->verborgen);
    // A key of the market addresses signs only what goes through Tor alone, and everything about
    // it is asked that way.
    const Route route = sleutel ? Route::torOnly : weg->route();
    QString sender;
    if (sleutel)
        sender = sleutel->_adresMet(WalletKey::addressDomain()).toLower();
    else if (const std::optional<QString> own = _mijnAdres(*weg->lane))
        sender = *own;
    if (sender.isEmpty()) {
        _zetStatus(kOntgrendel);
        co_return false;
    }
    std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
    if (!b || !b->ready() || !api) {
        _zetStatus(QStringLiteral("no market contract found on this chain"));
        co_return false;
    }
    const QPointer<MarketBook> bookGuard(b);
    const QString contract = b->contract();
    const KetenBaan &lane = b->lane();
    const bool ruza = lane == KetenBaan::ruza();

    // A failed read of the code is shown like any other failure, before anything is signed.
    QString code;
    try {
        if (route.isTorOnly())
            torNodig();
        code = co_await api->quenmarkCode(contract, route, lane.pad);
    } catch (const std::exception &e) {
        if (self)
            _zetStatus(displayText(e));
        co_return false;
    }
    if (!self)
        co_return false;
    if (code.size() <= 2) {
        if (bookGuard)
            bookGuard->forget();
        _zetStatus(QStringLiteral("nothing was sent. The market this app was pointing at does not exist on this chain — it "
                                  "was an address left over from before. Press REFRESH to find the real one."));
        co_return false;
    }
    if (!_ketenKlaar(lane))
        co_return false;
    // The own chain's price is the feed's: above the ceiling nothing is topped up or signed for it.
    if (!ruza) {
        try {
            eisGasBinnenPlafond(eigenKetenId, feedGasPrijs(), gas, kEigenMunt);
        } catch (const std::exception &e) {
            _zetStatus(displayText(e));
            co_return false;
        }
    }

    // The shop pays its own gas: offer to fill it when it is short.
    if (!metSleutel && sleutel) {
        const BigInt need = BigInt(gas) * feedGasPrijs() + value;
        const BigInt have = co_await _saldoVan(sender, lane.pad, route);
        if (!self)
            co_return false;
        if (have < need) {
            const bool filled = co_await _vulWinkelBij(sender, have, need);
            if (!self || !filled)
                co_return false;
            // What arrived is read again: nothing is signed that the chain would refuse for gas.
            const BigInt now = co_await _saldoVan(sender, lane.pad, route);
            if (!self)
                co_return false;
            if (now < need) {
                _zetStatus(QStringLiteral("your shop address is still short ")
                           + qmkText(static_cast<std::int64_t>(ceilUnits(need - now)))
                           + QStringLiteral(" QUEN for the gas. Nothing was sent."));
                co_return false;
            }
        }
    }

    // On evmd the account pays: say so before a send the node would refuse.
    if (ruza && !sleutel) {
        const std::optional<BigInt> balance = co_await _saldoOfNull(sender, lane.pad, route);
        if (!self)
            co_return false;
        if (balance) {
            BigInt price = 0;
            try {
                price = co_await _gasPrijs(_feed, lane);
            } catch (...) {
                price = 0;
            }
            if (!self)
                co_return false;
            // A price above the ceiling is refused for what it is, not as a short balance.
            try {
                eisGasBinnenPlafond(lane.chainId, price, gas, lane.symbool);
            } catch (const std::exception &e) {
                _zetStatus(displayText(e));
                co_return false;
            }
            const BigInt need = BigInt(gas) * price + value;
            if (*balance < need) {
                const std::optional<Account> account = _wallet ? _wallet->current() : std::nullopt;
                const QString name = account && !account->name().isEmpty() ? account->name() : QStringLiteral("this account");
                // To the last wei: a balance a little short must not read as the need itself.
                _zetStatus(name + QStringLiteral(" (") + _adresKort(sender) + QStringLiteral(") has ")
                           + exactUnits(*balance, 18) + QLatin1Char(' ') + lane.symbool
                           + QStringLiteral(" on evmd; this needs ") + exactUnits(need, 18) + QLatin1Char(' ')
                           + lane.symbool
                           + QStringLiteral(". Is this the account you meant? Switch it in the wallet, or top it up. "
                                            "Nothing was sent."));
                co_return false;
            }
        }
    }

    const Bezig bezig(this);
    _zetStatus(label + QStringLiteral("…"));
    const QString pad = lane.pad;
    bool ok = false;
    // Until the transaction leaves, a failure leaves nothing sent, and the status says so; once it
    // has left, only the chain's own refusal (or a route that sent nothing) says so.
    bool vertrekt = false;
    bool verzonden = false;
    try {
        if (route.isTorOnly())
            torNodig();
        const std::uint64_t nonce = co_await api->quenmarkNonce(sender, route, pad);
        if (!self)
            co_return false;
        const BigInt price = co_await _gasPrijs(_feed, lane);
        if (!self)
            co_return false;
        LegacyTx tx;
        tx.chainId = ruza ? lane.chainId : (_feed ? _feed->chainId() : 0);
        tx.nonce = std::int64_t(nonce);
        tx.to = contract;
        tx.value = value;
        tx.gasLimit = gas;
        tx.gasPrice = price;
        tx.data = hexToBytes(withoutHexPrefix(data).toString());
        if (ruza)
            eisGasBinnenPlafond(tx, lane.symbool);
        else
            eisEigenKetenTx(tx);
        QString raw;
        if (sleutel) {
            raw = sleutel->signTransaction(tx);
        } else {
            if (!_wallet)
                throw Error(kOntgrendel);
            raw = _wallet->signTransaction(tx);
        }
        // From here on the transaction may be on its way: it is followed to its end even when the
        // screen goes, with copies of what it needs.
        const RpcFunctie rpc = laneRpc(api, pad, route);
        vertrekt = true;
        const QString hash = co_await zendRauw(rpc, raw);
        verzonden = true;
        const std::optional<bool> verdict = co_await wachtOpOntvangst(api, hash, pad, route, kBonPogingen, _wacht);
        if (!verdict) {
            if (self)
                _zetStatus(QStringLiteral("still waiting for a block — pull to refresh"));
        } else if (*verdict) {
            ok = true;
            if (self) {
                _zetStatus(QString());
                // The market it went to is read again, by its own route: with the screen's sync
                // while the screen shows it; alone when the screen has turned to the other one
                // meanwhile (its next purchase must see this one's order address as used), which
                // this action does not read.
                if (bookGuard && bookGuard != book())
                    co_await bookGuard->refresh();
                else
                    co_await _sync();
            }
        } else {
            const QString revert = co_await api->quenmarkRevertCode(hash, route, pad);
            if (self) {
                QString text = Market::weigering(revert).value_or(QStringLiteral("the chain refused it"));
                if (!revert.isEmpty())
                    text += QStringLiteral(" (") + revert + QLatin1Char(')');
                _zetStatus(text + QStringLiteral(". Somebody may have been first, or the listing changed while you were "
                                                 "looking at it."));
            }
        }
    } catch (const std::exception &e) {
        if (self)
            _zetStatus(_naVerzenden(e, vertrekt, verzonden));
    }
    co_return ok;
}

QString MarketSectionState::_naVerzenden(const std::exception &e, bool vertrekt, bool verzonden)
{
    if (verzonden || dynamic_cast<const ZendOnzekerError *>(&e))
        return displayText(e);
    // The transaction left, and its answer was lost: the look-up not seeing it yet is no proof
    // that it will not be mined.
    if (vertrekt && !dynamic_cast<const ChainRpcError *>(&e) && !dynamic_cast<const OnionNietVerzonden *>(&e))
        return displayText(e) + QStringLiteral(" — it may still reach the chain: refresh before you try again");
    return _nietsVerzonden(e);
}

QString MarketSectionState::_nietsVerzonden(const std::exception &e)
{
    const QString why = displayText(e);
    // The node's own words for a balance short of the value and the gas.
    if (why.contains(QStringLiteral("insufficient funds"), Qt::CaseInsensitive))
        return QStringLiteral("this account does not hold enough for the price and the gas — nothing was sent");
    // Words that already say so stand as they are.
    if (why.contains(QStringLiteral("nothing was"), Qt::CaseInsensitive))
        return why;
    return why + QStringLiteral(" — nothing was sent");
}

QCoro::Task<bool> MarketSectionState::_vulWinkelBij(QString address, BigInt have, BigInt need)
{
    QPointer<MarketSectionState> self(this);
    const BigInt shortWei = need - have;
    const QString shortText = qmkText(static_cast<std::int64_t>(ceilUnits(shortWei)));
    // The smallest denomination that covers what is short: the refund of an order needs its
    // price there, not only the gas.
    const std::optional<std::int64_t> units = MarktTekst::_muntVoor(shortWei);
    if (!units) {
        _zetStatus(QStringLiteral("your shop address is short ") + shortText
                   + QStringLiteral(" QUEN, more than one top-up brings (1000 QUEN at most). Nothing was sent."));
        co_return false;
    }
    const std::int64_t pool = _root ? poolOf(*_root).total() : 0;
    const bool fromPool = pool >= *units;
    QString text = QStringLiteral("In the hidden market you sell from a separate address, so what you offer is not tied to "
                                  "the rest of your wallet. That address pays its own gas, and it is short ")
        + shortText
        + QStringLiteral(" QUEN.\n\nIt is not the balance you see at the top of the wallet — that is a different account.\n\n");
    if (fromPool) {
        text += QStringLiteral("Take ") + qmkText(*units)
            + QStringLiteral(" QUEN out of the pool and put it there? Then nothing points from your shop back to you.");
    } else {
        text += QStringLiteral("The pool on this device holds ") + qmkText(pool)
            + QStringLiteral(" QUEN, which is not enough — notes live on the device that made them, so what you put in "
                             "elsewhere cannot be spent here.\n\nYou can send it from this account instead, but then that "
                             "one transfer is the link between you and your shop, in public and forever. Putting QUEN in "
                             "the pool first is the way that does not leak.");
    }
    QVariantMap dialog;
    dialog[QStringLiteral("title")] = QStringLiteral("YOUR SHOP NEEDS GAS");
    dialog[QStringLiteral("text")] = text;
    dialog[QStringLiteral("no")] = QStringLiteral("NOT NOW");
    dialog[QStringLiteral("yes")] = fromPool ? QStringLiteral("FROM THE POOL") : QStringLiteral("SEND IT IN THE OPEN");
    const bool yes = co_await _vraag(dialog);
    if (!self)
        co_return false;
    if (!yes) {
        _zetStatus(QStringLiteral("your shop address is short ") + shortText
                   + QStringLiteral(" QUEN for the gas. It is not the account at the top of the wallet — a shop has its own."));
        co_return false;
    }
    if (fromPool) {
        const bool done = co_await _vulUitDePot(address, *units);
        co_return done;
    }
    const bool done = co_await _vulOpenBij(address, BigInt(*units) * weiPerUnit());
    co_return done;
}

QCoro::Task<bool> MarketSectionState::_vulOpenBij(QString address, BigInt amount)
{
    QPointer<MarketSectionState> self(this);
    const std::optional<QString> own = _mijnAdres();
    std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
    if (!own || !_wallet || !api) {
        _zetStatus(kOntgrendel);
        co_return false;
    }
    if (!_ketenKlaar(KetenBaan::qmNode()))
        co_return false;
    const Bezig bezig(this);
    _zetStatus(QStringLiteral("sending gas to your shop…"));
    bool ok = false;
    try {
        const std::uint64_t nonce = co_await api->quenmarkNonce(*own, Route::ordinary);
        if (!self || !_wallet)
            co_return false;
        LegacyTx tx;
        tx.chainId = _feed ? _feed->chainId() : 0;
        tx.nonce = std::int64_t(nonce);
        tx.to = address;
        tx.value = amount;
        tx.gasLimit = kOverboekGas;
        tx.gasPrice = feedGasPrijs();
        eisEigenKetenTx(tx);
        const QString raw = _wallet->signTransaction(tx);
        const QString pad = QStringLiteral("/");
        const RpcFunctie rpc = laneRpc(api, pad, Route::ordinary);
        const QString hash = co_await zendRauw(rpc, raw);
        const std::optional<bool> verdict =
            co_await wachtOpOntvangst(api, hash, pad, Route::ordinary, kBonPogingen, _wacht);
        if (!self)
            co_return verdict.value_or(false);
        if (!verdict)
            _zetStatus(QStringLiteral("the gas is on its way — try again in a moment"));
        else if (!*verdict)
            _zetStatus(QStringLiteral("the chain refused the gas for your shop, so nothing arrived there"));
        ok = verdict.value_or(false);
    } catch (const std::exception &e) {
        if (self)
            _zetStatus(MarktTekst::_kort(displayText(e)));
    }
    co_return ok;
}

QCoro::Task<bool> MarketSectionState::_vulUitDePot(QString address, std::int64_t units)
{
    QPointer<MarketSectionState> self(this);
    std::optional<PoolActions> actions = _potActies();
    if (!actions) {
        _zetStatus(kOntgrendel);
        co_return false;
    }
    if (!_ketenKlaar(KetenBaan::qmNode()))
        co_return false;
    const Bezig bezig(this);
    _zetStatus(QStringLiteral("taking ") + qmkText(units) + QStringLiteral(" QUEN out of the pot…"));
    bool ok = false;
    // The payout goes through Tor alone, and so does every look at where it lands.
    const QString pad = KetenBaan::qmNode().pad;
    try {
        torNodig();
        // Arrived means grown by the payout: coin already there is not the payout.
        const BigInt before = co_await _saldoVan(address, pad, Route::torOnly);
        if (!self)
            co_return false;
        // The book the payout is for: what it learns from the payout goes there, and nowhere else.
        const std::optional<std::pair<QString, QString>> eigenaar =
            _root ? poolOf(*_root).eigenaar() : std::optional<std::pair<QString, QString>>();
        std::vector<OwnedNote> eerst;
        const EigenPotTx sent = co_await actions->withdraw(address, units, std::move(eerst), Route::torOnly);
        if (!self)
            co_return false;
        // Once the chain took it, the pool's book knows from the payout itself what it spent and
        // the change it made, whether or not the coin is seen to land or a scan gets through:
        // PRIVATE then counts no note that is gone.
        std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
        std::optional<bool> taken;
        if (api)
            taken = co_await wachtOpOntvangst(api, sent.hash, pad, Route::torOnly, kBonPogingen, _wacht);
        if (!self)
            co_return false;
        if (taken == false) {
            _zetStatus(QStringLiteral("the pot turned the payout back — nothing left your pot"));
            co_return false;
        }
        if (taken == true && _root)
            poolOf(*_root).leerVan(eigenaar, sent);
        const BigInt expected = before + BigInt(units) * weiPerUnit();
        for (int i = 0; i < kPotPogingen && !ok; ++i) {
            co_await QCoro::sleepFor(_wacht);
            if (!self)
                co_return false;
            const BigInt now = co_await _saldoVan(address, pad, Route::torOnly);
            if (!self)
                co_return false;
            ok = now >= expected;
        }
        if (ok) {
            // The change note's block, and anything the payout's receipt did not say in time.
            if (_root && _wallet && _wallet->seed()) {
                const ChatIdentity identity = ChatIdentity::fromSeed(*_wallet->seed());
                PoolBook::committer = &PoolNative::commitMetGeladen;
                co_await poolOf(*_root).scan(identity, Route::torOnly);
                if (!self)
                    co_return false;
            }
        }
        _zetStatus(ok ? QStringLiteral("the money arrived")
                      : QStringLiteral("the pot payout has not landed yet — try again in a moment"));
    } catch (const OnionException &) {
        if (self)
            _zetStatus(QStringLiteral("the pot needs Tor, and it is not through right now. Without it the node would see "
                                      "where this came from, which is the link the pot exists to break."));
    } catch (const std::exception &e) {
        if (self)
            _zetStatus(displayText(e));
    }
    co_return ok;
}

QCoro::Task<void> MarketSectionState::_leesHandelsSaldo()
{
    QPointer<MarketSectionState> self(this);
    const QString address = _handelsadres();
    std::shared_ptr<ApiService> api = _root ? _root->api() : nullptr;
    if (address.isEmpty() || _saldoLeest || !api)
        co_return;
    const QString pad = book() ? book()->lane().pad : marktBaan().pad;
    // The hidden shop's balance is asked through Tor alone: asked in the open it names the shop.
    const Route route = verborgen() ? Route::torOnly : Route::ordinary;
    _saldoLeest = true;
    Q_EMIT changed();
    QString text;
    try {
        const QString hex = co_await api->quenmarkBalance(address, route, pad);
        text = chainQmkTekst(Json(hex.toStdString()));
    } catch (...) {
        text.clear();
    }
    if (!self)
        co_return;
    _saldoTekst = text;
    _saldoAdres = address;
    _saldoLeest = false;
    Q_EMIT changed();
}

QCoro::Task<void> MarketSectionState::_leesRestjes()
{
    QPointer<MarketSectionState> self(this);
    MarketBook *b = book();
    if (!verborgen() || !b)
        co_return;
    QStringList buyers;
    for (const Order &o : b->ordersOfAny(_marktAdressen())) {
        if (!buyers.contains(o.b))
            buyers << o.b;
    }
    // The order addresses of hidden purchases are asked about through Tor alone.
    const QString pad = b->lane().pad;
    std::vector<std::pair<QString, BigInt>> found;
    for (const QString &buyer : std::as_const(buyers)) {
        const QString address = buyer;
        std::optional<BigInt> balance = co_await _saldoOfNull(address, pad, Route::torOnly);
        if (!self)
            co_return;
        // A balance that cannot be read now (Tor away) is not zero: what was known stays.
        if (!balance) {
            const auto known = std::find_if(_restjes.begin(), _restjes.end(),
                                            [&](const auto &r) { return r.first == address; });
            if (known != _restjes.end())
                balance = known->second;
        }
        if (balance && *balance > 0)
            found.emplace_back(address, *balance);
    }
    _restjes = std::move(found);
    Q_EMIT changed();
}

void MarketSectionState::sweepLeftovers()
{
    if (!busy())
        _start(_veegRestjes());
}

QCoro::Task<void> MarketSectionState::_veegRestjes()
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    std::optional<PoolActions> actions = _potActies();
    if (!actions)
        co_return;
    if (_feed) {
        if (const std::optional<QString> closed = _feed->bevriezing().stortenDicht()) {
            _zetStatus(*closed);
            co_return;
        }
    }
    if (!_ketenKlaar(KetenBaan::qmNode()))
        co_return;
    _zetStatus(QStringLiteral("sweeping leftovers back into the pot…"));
    std::int64_t back = 0;
    std::int64_t dust = 0;
    QString failure;
    try {
        const std::vector<std::pair<QString, BigInt>> leftovers = _restjes;
        const QStringList addresses = _marktAdressen();
        for (const auto &[address, wei] : leftovers) {
            const qsizetype index = addresses.indexOf(address);
            const std::optional<WalletKey> key =
                index >= 0 && _wallet ? _wallet->marketKeyAt(std::uint32_t(index)) : std::nullopt;
            if (!key)
                continue;
            const auto units = static_cast<std::int64_t>(wei / weiPerUnit());
            // The deposit's gas comes off the same address: the part is what is left after it.
            std::int64_t part = PoolActions::passendDeel(units);
            BigInt gasWei = 0;
            while (part > 0) {
                gasWei = actions->stortingsGas(part);
                if (BigInt(part) * weiPerUnit() + gasWei <= wei)
                    break;
                part = PoolActions::passendDeel(part - 1);
            }
            if (part <= 0) {
                dust += units;
                continue;
            }
            // One address that fails does not stop the others.
            try {
                torNodig();
                const WalletKey signer = *key;
                co_await actions->deposit(signer, part, Route::torOnly);
                back += part;
                dust += static_cast<std::int64_t>((wei - BigInt(part) * weiPerUnit() - gasWei) / weiPerUnit());
            } catch (const std::exception &e) {
                if (failure.isEmpty())
                    failure = displayText(e);
            }
            if (!self)
                co_return;
        }
        QString text;
        if (back > 0) {
            text = qmkText(back) + QStringLiteral(" QUEN back in the pot");
            if (dust >= 1)
                text += QStringLiteral(", ") + qmkText(dust) + QStringLiteral(" QUEN left as dust");
            if (!failure.isEmpty())
                text += QStringLiteral("; one address could not: ") + MarktTekst::_kort(failure);
        } else if (!failure.isEmpty()) {
            text = failure;
        } else {
            text = QStringLiteral("nothing could go back in whole denominations");
        }
        _zetStatus(text);
        co_await QCoro::sleepFor(_veegWacht);
        if (!self)
            co_return;
        co_await _leesRestjes();
        if (!self)
            co_return;
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _zetStatus(displayText(e));
    }
}

QVariantList MarketSectionState::leftovers() const
{
    QVariantList out;
    for (const auto &[address, wei] : _restjes) {
        QVariantMap row;
        row[QStringLiteral("address")] = address;
        row[QStringLiteral("short")] = _adresKort(address);
        row[QStringLiteral("amount")] = exactUnits(wei, 18) + QStringLiteral(" QUEN");
        out.push_back(row);
    }
    return out;
}

} // namespace qm
