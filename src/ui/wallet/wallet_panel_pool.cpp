// The wallet panel's pool operations behind the POOL tab: find the notes, put in, pay from the
// pool, take out, make public notes private; the runner that sends one pool transaction and
// follows its receipt, the amount prompt, and the sender of a payment from a fresh key.

#include "wallet_panel_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "base/async.h"
#include "chain/teken_grenzen.h"
#include "crypto/chat_identity.h"
#include "crypto/hex.h"
#include "crypto/units.h"
#include "crypto/wallet_key.h"
#include "net/onion.h"
#include "services/api_service.h"
#include "services/bevriezing.h"
#include "wallet/pool_actions.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wallet/pool_note.h"
#include "wallet/stealth_book.h"
#include "wallet/wallet.h"

#include <QCoroTimer>

#include <algorithm>

namespace qm {

namespace {

const QString kPoolAddress = QStringLiteral("0x00000000000000000000000000000000000e4d21");
constexpr int kMostNotes = 24;

QString needsTor()
{
    return QStringLiteral("the pot needs Tor. Without it the node sees the connection this comes from, and that is "
                          "the link the pot exists to break. Turn on Orbot with this app in its tunnel — or press "
                          "the button again to send it in the open anyway.");
}

// What the pot holds as the spending prompts say it: what can be spent, and the deposits that wait
// for their block, which cannot be yet.
QString inDePotTekst(const PoolBook &pool)
{
    QString text = QStringLiteral("You have ") + qmkText(pool.total()) + QStringLiteral(" QUEN in the pot");
    if (pool.pendingTotal() > 0)
        text += QStringLiteral(", and ") + qmkText(pool.pendingTotal()) + QStringLiteral(" more once its block comes");
    return text + QStringLiteral(".");
}

bool isDenomination(std::int64_t units)
{
    for (std::int64_t d : {100000LL, 1000000LL, 10000000LL, 100000000LL, 1000000000LL}) {
        if (units == d)
            return true;
    }
    return false;
}

} // namespace

// Counts a press of a pool send button while it runs; the row is laid out again when the last
// one ends.
class WalletPanelState::PotPers {
public:
    explicit PotPers(WalletPanelState *state) : _state(state) { ++state->_potPersen; }
    ~PotPers()
    {
        if (_state && --_state->_potPersen == 0)
            _state->notify();
    }
    PotPers(const PotPers &) = delete;
    PotPers &operator=(const PotPers &) = delete;

private:
    QPointer<WalletPanelState> _state;
};

std::int64_t WalletPanelState::_gasVoor(ByteView payload)
{
    std::int64_t gas = 21000 + 2000;
    for (std::uint8_t b : payload)
        gas += b ? 16 : 4;
    return gas;
}

std::int64_t WalletPanelState::_feeVoor(ByteView payload, const BigInt &gasPrice)
{
    if (gasPrice == 0)
        return 0;
    const BigInt unit("1000000000000");
    const BigInt fee = (BigInt(_gasVoor(payload)) * gasPrice + unit - 1) / unit;
    return static_cast<std::int64_t>(fee);
}

std::optional<ChatIdentity> WalletPanelState::ownIdentity() const
{
    if (!_wallet || !_wallet->isOpen() || !_wallet->seed())
        return std::nullopt;
    return ChatIdentity::fromSeed(*_wallet->seed());
}

std::optional<PoolActions> WalletPanelState::_potActies() const
{
    std::shared_ptr<ApiService> service = api();
    ChainFeed *chainFeed = feed();
    if (!service || !_pool || !chainFeed)
        return std::nullopt;
    const std::optional<ChatIdentity> identity = ownIdentity();
    return PoolActions(*service, *_pool, chainFeed->chainId(), chainFeed->minGasPrice(),
                       identity ? identity->id() : QString());
}

PoolActions WalletPanelState::_poolActionsForSending() const
{
    // Nothing is signed before the feed's first answer, nor for another chain than the own.
    beantwoordeChainId(feed());
    std::optional<PoolActions> actions = _potActies();
    if (!actions)
        throw Error(QStringLiteral("unlock the wallet first"));
    return std::move(*actions);
}

std::optional<QString> WalletPanelState::depositStop() const
{
    ChainFeed *chainFeed = feed();
    if (!chainFeed)
        return std::nullopt;
    return Bevriezing::uitStatus(chainFeed->status()).stortenDicht();
}

bool WalletPanelState::_neemInDeOpen(PotKnop knop)
{
    const std::optional<PotInDeOpen> yes = std::exchange(_potInTheOpen, std::nullopt);
    // Tor that got through since the refusal is asked again: the yes was for going without it.
    return yes && knop != PotKnop::geen && yes->knop == knop && ApiService::onionAntwoorden == yes->onionAntwoorden;
}

QString WalletPanelState::inDeOpenMelding()
{
    return QStringLiteral("IN THE OPEN: Tor did not get through, and you pressed again — so this one goes without "
                          "it, and the node sees the connection it comes from. Cancel, and nothing is sent; the next "
                          "press tries Tor again.");
}

QCoro::Task<bool> WalletPanelState::_poolAction(QString label, std::function<QCoro::Task<EigenPotTx>()> action, PotWeg weg)
{
    QPointer<WalletPanelState> self(this);
    // The book the send is for: what it learns from the send goes there, and nowhere else.
    const std::optional<std::pair<QString, QString>> eigenaar = _pool ? _pool->eigenaar() : std::nullopt;
    _busy = true;
    _status.clear();
    notify();
    try {
        const EigenPotTx sent = co_await action();
        if (!self)
            co_return false;
        const QString hash = sent.hash;
        // From here the transaction is out: a receipt request that fails is no answer yet, never a
        // failure that would invite the user to send it a second time.
        std::optional<bool> ok;
        for (int i = 0; i < receiptPolls && !ok; ++i) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(receiptWaitMs));
            if (!self)
                co_return false;
            std::shared_ptr<ApiService> service = api();
            if (!service)
                break;
            try {
                ok = co_await service->quenmarkReceiptOk(hash, weg.route);
            } catch (const std::exception &) {
                ok.reset();
            }
            if (!self)
                co_return false;
        }
        if (!ok) {
            _busy = false;
            _warn(QStringLiteral("sent, but the chain has not answered yet — look at ACTIVITY in a moment before "
                                 "you try again (")
                  + hash + QStringLiteral(")"));
            co_return false;
        }
        if (*ok) {
            if (_pool)
                _pool->leerVan(eigenaar, sent);
            _status = label;
            notify();
            co_await QCoro::sleepFor(std::chrono::milliseconds(afterSendMs));
            if (!self)
                co_return true;
            _busy = false;
            notify();
            co_return true;
        }
        QString code;
        if (std::shared_ptr<ApiService> service = api())
            code = co_await service->quenmarkRevertCode(hash, weg.route);
        if (!self)
            co_return false;
        _busy = false;
        _warn(QStringLiteral("the pot turned this back") + (code.isEmpty() ? QString() : QStringLiteral(" (") + code + QStringLiteral(")"))
              + QStringLiteral(" — nothing moved, nothing left your pot, and it cost you nothing."));
        co_return false;
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        const QString refusal = displayText(e);
        // The refusal asks for the same button again: that press, and no other, may go in the open.
        if (refusal.startsWith(QStringLiteral("the pot needs Tor")) && weg.knop != PotKnop::geen)
            _potInTheOpen = PotInDeOpen{weg.knop, ApiService::onionAntwoorden};
        _busy = false;
        _warn(refusal);
        co_return false;
    }
}

QCoro::Task<std::optional<std::int64_t>> WalletPanelState::_askUnits(QString title, QString uitleg, QString action,
                                                                     QString notice)
{
    QPointer<WalletPanelState> self(this);
    const std::optional<QString> answer =
        co_await _askText(title, QString(), QStringLiteral("amount in QUEN"), uitleg, action, notice);
    if (!self || !answer)
        co_return std::nullopt;
    // Read as every amount field reads one, refused in the same words.
    const std::optional<std::int64_t> units = unitsFromQmk(*answer);
    if (!units || *units <= 0) {
        // Each in its own words: "-1" or "abc" is no amount, and an amount the reader took is
        // refused only for its size, never for decimals it does not have.
        const AmountRefusal refusal = readTypedAmount(*answer, kPoolDecimalen).refusal;
        if (units || refusal == AmountRefusal::notAboveZero)
            _warn(QStringLiteral("enter an amount above zero"));
        else if (refusal == AmountRefusal::none)
            _warn(QStringLiteral("that is more QUEN than the pot can hold"));
        else
            _warn(amountRefusalText(refusal, QStringLiteral("an amount in the pot"), kPoolDecimalen,
                                    QStringLiteral("that is not an amount in QUEN")));
        co_return std::nullopt;
    }
    co_return units;
}

QCoro::Task<QString> WalletPanelState::_submitUitDePot(Bytes payload, bool inDeOpen)
{
    ChainFeed *chainFeed = feed();
    std::shared_ptr<ApiService> service = api();
    // Nothing is signed before the feed's first answer, nor for another chain than the own.
    const std::int64_t chainId = beantwoordeChainId(chainFeed);
    if (!service)
        throw Error(QStringLiteral("no network service"));
    const WalletKey key = WalletKey::generate();
    LegacyTx tx;
    tx.chainId = chainId;
    tx.nonce = 0;
    tx.to = kPoolAddress;
    tx.value = 0;
    tx.gasLimit = _gasVoor(payload);
    tx.gasPrice = chainFeed->minGasPrice();
    tx.data = payload;
    eisEigenKetenTx(tx);
    const QString raw = key.signTransaction(tx);
    // Over the onion, whatever route the last call took (the ordinary route asks the local node
    // first): in the open only with the user's yes, for this one send.
    if (inDeOpen) {
        const QString hash = co_await service->quenmarkSendRaw(raw, Route::ordinary);
        co_return hash;
    }
    try {
        const QString hash = co_await service->quenmarkSendRaw(raw, Route::torOnly);
        co_return hash;
    } catch (const OnionException &) {
        throw Error(needsTor());
    }
}

QCoro::Task<> WalletPanelState::_scanPool()
{
    QPointer<WalletPanelState> self(this);
    QPointer<PoolBook> pool = _pool;
    const std::optional<ChatIdentity> identity = ownIdentity();
    if (!identity || !pool) {
        _warn(QStringLiteral("unlock the wallet first"));
        co_return;
    }
    PoolBook::committer = &PoolNative::commitMetGeladen;
    co_await pool->scan(*identity, Route::torOnly);
    if (!self)
        co_return;
    startTask(_refresh());
}

QCoro::Task<> WalletPanelState::_depositToPool()
{
    QPointer<WalletPanelState> self(this);
    const PotPers pers(this);
    const auto refuse = [this](const QString &text) { _warn(text); };
    // Another button: a yes to the open given for one of the others is gone.
    _neemInDeOpen(PotKnop::geen);
    if (!PoolNative::instance())
        co_return refuse(QStringLiteral("the pool library did not load"));
    if (const std::optional<QString> stop = depositStop())
        co_return refuse(*stop);
    ChainFeed *chainFeed = feed();
    const std::optional<std::int64_t> start = chainFeed ? chainFeed->potTellerVanaf() : std::nullopt;
    if (!start)
        co_return refuse(QStringLiteral("this node is older than the pool rules this app needs; putting QUEN in waits "
                                        "until it is updated"));
    if (chainFeed->height() < *start)
        co_return refuse(QStringLiteral("putting QUEN in opens at block ") + QString::number(*start)
                         + QStringLiteral(" (now ") + QString::number(chainFeed->height())
                         + QStringLiteral(") — until then a deposit would make a note anyone can spend"));
    QString uitleg = QStringLiteral("The pot works in notes of 0.1, 1, 10, 100 and 1000 QUEN, and your amount has to "
                                    "come out in whole notes (at most ")
        + QString::number(kMostNotes) + QStringLiteral(" of them). So 0.9 works and 0.95 does not. ");
    if (!_balance.isEmpty())
        uitleg += QStringLiteral("You have ") + _balance + QStringLiteral(" QUEN in the open.");
    const std::optional<std::int64_t> units = co_await _askUnits(QStringLiteral("Put in"), uitleg, QStringLiteral("Put in"));
    if (!self || !units || *units < 1)
        co_return;
    const QString amount = qmkText(*units);
    if (splitsCoupures(*units).empty())
        co_return refuse(QStringLiteral("the pool takes 0.1, 1, 10, 100 and 1000 QUEN — ") + amount
                         + QStringLiteral(" does not add up out of those (at most ") + QString::number(kMostNotes)
                         + QStringLiteral(" pieces)"));
    const std::optional<Account> account = _wallet ? _wallet->current() : std::nullopt;
    if (!account)
        co_return refuse(QStringLiteral("unlock the wallet first"));
    const WalletKey signer = account->key();
    const std::int64_t value = *units;
    // The deposit puts its note (pending) into the book itself.
    auto action = [this, signer, value]() -> QCoro::Task<EigenPotTx> {
        PoolActions actions = _poolActionsForSending();
        const PoolDeposit done = co_await actions.deposit(signer, value, Route::ordinary);
        EigenPotTx tx;
        tx.hash = done.hash;
        tx.storting = done.biljet.commitment;
        co_return tx;
    };
    const PotWeg gewoon{Route::ordinary, PotKnop::geen};
    co_await _poolAction(QStringLiteral("put ") + amount + QStringLiteral(" QUEN in"), std::move(action), gewoon);
    // Locked meanwhile, the deposit's own words stay: a scan has nothing to look with.
    if (!self || !ownIdentity())
        co_return;
    co_await _scanPool();
}

QCoro::Task<> WalletPanelState::_withdrawFromPool()
{
    QPointer<WalletPanelState> self(this);
    const PotPers pers(this);
    const auto refuse = [this](const QString &text) { _warn(text); };
    // This press goes in the open only with the yes given for it, and its prompts say so.
    const bool open = _neemInDeOpen(PotKnop::opnemen);
    const QString notice = open ? inDeOpenMelding() : QString();
    if (!PoolNative::instance() || !ownIdentity() || !_pool)
        co_return refuse(QStringLiteral("unlock the wallet first"));
    const QString uitleg = QStringLiteral("One note at a time: 0.1, 1, 10, 100 or 1000 QUEN. Any other amount would "
                                          "point straight back at the deposit it came from. ")
        + inDePotTekst(*_pool);
    const std::optional<std::int64_t> units =
        co_await _askUnits(QStringLiteral("Take out"), uitleg, QStringLiteral("Next"), notice);
    if (!self || !units || *units == 0)
        co_return;
    if (!isDenomination(*units))
        co_return refuse(QStringLiteral("taking out goes one denomination at a time: 0.1, 1, 10, 100 or 1000 QUEN"));
    const std::optional<QString> where = co_await _askText(
        QStringLiteral("Where to?"), QString(), QStringLiteral("qmk1…, your own qmkm1…, or leave empty"),
        QStringLiteral("Leave it empty and it goes to a fresh one-time address of your own, so the way out does not "
                       "point at the way in. Pasting your own qmkm1… private address does the same thing."),
        QStringLiteral("Take out"), notice);
    if (!self || !where)
        co_return;
    const QString answer = where->trimmed();
    const QString ownMeta = _wallet ? _wallet->metaAddress().value_or(QString()).toLower() : QString();
    const bool toSelf = answer.isEmpty() || (!ownMeta.isEmpty() && answer.toLower() == ownMeta);
    if (answer.toLower().startsWith(QStringLiteral("qmkm1")) && !toSelf)
        co_return refuse(QStringLiteral("that private address belongs to somebody else — use PAY FROM THE POOL for "
                                        "that, so they get the announcement they need to find it"));
    QString target;
    std::int64_t selfIndex = 0;
    if (toSelf) {
        selfIndex = _stealth ? _stealth->selfWalked() : 0;
        const std::optional<StealthPayment> payment = _wallet ? _wallet->selfPaymentAt(selfIndex) : std::nullopt;
        if (!payment)
            co_return refuse(QStringLiteral("unlock the wallet first"));
        target = payment->address;
    } else {
        QCoro::Task<std::optional<QString>> reading = _ownRecipient(
            answer, QStringLiteral("Take out to a 0x address?"), QStringLiteral("Take out"),
            QStringLiteral("Take it out there only if it is the Quen Mark address you mean."),
            QStringLiteral("nothing was taken out"), notice);
        const std::optional<QString> wire = co_await std::move(reading);
        if (!self || !wire)
            co_return;
        target = *wire;
    }
    std::int64_t held = 0;
    for (const OwnedNote &note : _pool->notes())
        held += note.value;
    if (held < *units)
        co_return refuse(QStringLiteral("not enough in the pool"));
    const QString amount = qmkText(*units);
    const std::int64_t value = *units;
    const Route route = open ? Route::ordinary : Route::torOnly;
    auto action = [this, target, value, route]() -> QCoro::Task<EigenPotTx> {
        try {
            PoolActions actions = _poolActionsForSending();
            std::vector<OwnedNote> eerst;
            const EigenPotTx tx = co_await actions.withdraw(target, value, std::move(eerst), route);
            co_return tx;
        } catch (const OnionException &) {
            throw Error(needsTor());
        }
    };
    const PotWeg weg{route, PotKnop::opnemen};
    const bool ok = co_await _poolAction(QStringLiteral("took ") + amount + QStringLiteral(" QUEN out"), std::move(action), weg);
    if (!self)
        co_return;
    co_await _scanPool();
    if (!self || !ok || !toSelf)
        co_return;
    const std::optional<StealthPayment> payment = _wallet ? _wallet->selfPaymentAt(selfIndex) : std::nullopt;
    if (!payment || !_stealth)
        co_return;
    _stealth->noteerEigenBetaling(*payment, selfIndex, BigInt(value) * BigInt("1000000000000"));
    _status = QStringLiteral("took ") + amount + QStringLiteral(" QUEN out — it is on your own one-time address ")
        + payment->address + QStringLiteral(". It is under RECEIVE, ready to move on.");
    notify();
}

QCoro::Task<> WalletPanelState::_payFromPool()
{
    QPointer<WalletPanelState> self(this);
    const PotPers pers(this);
    const auto refuse = [this](const QString &text) { _warn(text); };
    // This press goes in the open only with the yes given for it, and its prompts say so.
    const bool open = _neemInDeOpen(PotKnop::betalen);
    const QString notice = open ? inDeOpenMelding() : QString();
    const std::optional<ChatIdentity> identity = ownIdentity();
    if (!PoolNative::instance() || !identity || !_pool)
        co_return refuse(QStringLiteral("unlock the wallet first"));
    const std::optional<QString> who = co_await _askText(QStringLiteral("Pay privately"), QString(),
                                                         QStringLiteral("qmkid1…"),
                                                         QStringLiteral("Their chat id — the one they share from CHAT."),
                                                         QStringLiteral("Next"), notice);
    if (!self || !who || who->trimmed().isEmpty())
        co_return;
    const QString uitleg = QStringLiteral("Any amount, down to 0.000001 QUEN — a payment is not tied to notes. ")
        + (_pool ? inDePotTekst(*_pool) : QString());
    const std::optional<std::int64_t> units = co_await _askUnits(QStringLiteral("Pay"), uitleg, QStringLiteral("Pay"), notice);
    if (!self || !units || *units == 0 || !_pool)
        co_return;
    const QString id = who->trimmed();
    std::optional<MetaAddress> recipient;
    try {
        recipient = ChatIdentity::decode(id);
    } catch (const std::exception &) {
        // Another chain's address, in its own words; an address of this chain in either form is
        // no person.
        if (const std::optional<QString> other = _anotherChainsAddress(id))
            co_return refuse(*other);
        if (id.startsWith(QStringLiteral("qmk1")) || id.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
            co_return refuse(QStringLiteral("that is an address, not a chat id. A private payment goes to a person — "
                                            "that is what keeps an address off the chain. To send pool money to an "
                                            "address, use TAKE QUEN OUT instead."));
        co_return refuse(QStringLiteral("that is not a chat id. It looks like qmkid1… and the other person shares it "
                                        "from their CHAT screen."));
    }
    std::vector<OwnedNote> notes = _pool->notes();
    std::stable_sort(notes.begin(), notes.end(), [](const OwnedNote &a, const OwnedNote &b) { return a.value > b.value; });
    std::vector<OwnedNote> inputs;
    std::int64_t sum = 0;
    for (const OwnedNote &note : notes) {
        if (sum >= *units)
            break;
        inputs.push_back(note);
        sum += note.value;
    }
    if (sum < *units)
        co_return refuse(QStringLiteral("not enough in the pool"));
    const std::int64_t a = *units;
    const MetaAddress to = *recipient;
    const MetaAddress own = identity->metaAddress();
    // The status says which way it went.
    auto action = [this, inputs, sum, a, to, own, open]() -> QCoro::Task<EigenPotTx> {
        PoolNative *native = PoolNative::instance();
        if (!native)
            throw Error(QStringLiteral("the pool library did not load"));
        ChainFeed *chainFeed = feed();
        const std::int64_t chainId = beantwoordeChainId(chainFeed);
        const BigInt gasPrice = chainFeed->minGasPrice();
        std::vector<SecretBytes> inBlindings;
        std::vector<std::int64_t> inValues;
        for (const OwnedNote &note : inputs) {
            inBlindings.push_back(note.blinding);
            inValues.push_back(note.value);
        }
        const SecretBytes b1 = native->newBlinding();
        const SecretBytes b2 = native->newBlinding();
        // Sizing pass: the payload's length (and so its fee) before the fee is known.
        const Bytes sizingProof = native->buildTransfer(0, inBlindings, inValues, {b1, b2}, {a, sum - a});
        const Bytes sizing = PoolActions::poolPayment(
            sizingProof, 0, {sealNote(to, PoolNote(a, b1)).bytes, sealNote(own, PoolNote(sum - a, b2)).bytes});
        // The fee comes out of the notes: a price above the ceiling is refused before it is reckoned.
        eisGasBinnenPlafond(chainId, gasPrice, _gasVoor(sizing), kEigenMunt);
        const SecretBytes bc = native->balancingBlinding(inBlindings, {b1});
        // The real payload differs from the sizing one (the fee's own bytes, the change, fresh
        // proof bytes), and its gas limit is priced from itself: raise the fee until it pays that
        // gas, or the pool turns the payment back.
        std::int64_t fee = _feeVoor(sizing, gasPrice);
        Bytes payload;
        std::int64_t change = 0;
        for (;;) {
            change = sum - a - fee;
            if (change < 0)
                throw Error(QStringLiteral("not enough in the pool to cover the fee as well"));
            const Bytes proof = native->buildTransfer(fee, inBlindings, inValues, {b1, bc}, {a, change});
            payload = PoolActions::poolPayment(
                proof, fee, {sealNote(to, PoolNote(a, b1)).bytes, sealNote(own, PoolNote(change, bc)).bytes});
            const std::int64_t needed = _feeVoor(payload, gasPrice);
            if (needed <= fee)
                break;
            fee = needed;
        }
        EigenPotTx tx;
        for (const OwnedNote &note : inputs)
            tx.uitgegeven.push_back(note.commitment);
        if (change > 0)
            tx.wissel.emplace(change, bc, native->commit(change, bc), 0);
        tx.hash = co_await _submitUitDePot(payload, open);
        co_return tx;
    };
    const PotWeg weg{open ? Route::ordinary : Route::torOnly, PotKnop::betalen};
    co_await _poolAction(QStringLiteral("paid ") + qmkText(a) + QStringLiteral(" QUEN from the pool")
                             + (open ? QStringLiteral(", in the open") : QStringLiteral(", through Tor")),
                         std::move(action), weg);
    if (!self)
        co_return;
    co_await _scanPool();
}

QCoro::Task<> WalletPanelState::_maakPrive()
{
    QPointer<WalletPanelState> self(this);
    const PotPers pers(this);
    const auto refuse = [this](const QString &text) { _warn(text); };
    // Its way out goes through Tor alone: no refusal of this button asks to go in the open, and
    // a yes given for another one is gone.
    _neemInDeOpen(PotKnop::geen);
    if (!_pool)
        co_return;
    const std::vector<OwnedNote> open = _pool->openbareNotes();
    if (open.empty())
        co_return;
    if (const std::optional<QString> stop = depositStop())
        co_return refuse(*stop);
    ChainFeed *chainFeed = feed();
    const std::optional<std::int64_t> start = chainFeed ? chainFeed->potTellerVanaf() : std::nullopt;
    if (!start)
        co_return refuse(QStringLiteral("this node is older than the pool rules this app needs; putting QUEN in waits "
                                        "until it is updated"));
    if (chainFeed->height() < *start)
        co_return refuse(QStringLiteral("wait for block ") + QString::number(*start)
                         + QStringLiteral(" — before that a deposit would make another note anyone can spend"));
    const std::optional<StealthKeys> keys = _wallet ? _wallet->stealthKeys() : std::nullopt;
    const std::int64_t i = _stealth ? _stealth->selfWalked() : 0;
    const std::optional<StealthPayment> payment = keys && _wallet ? _wallet->selfPaymentAt(i) : std::nullopt;
    if (!keys || !payment)
        co_return refuse(QStringLiteral("unlock the wallet first"));
    const OwnedNote first = open.front();
    const std::int64_t v = first.value;
    const QString target = payment->address;
    auto withdraw = [this, target, v, first]() -> QCoro::Task<EigenPotTx> {
        PoolActions actions = _poolActionsForSending();
        std::vector<OwnedNote> eerst;
        eerst.push_back(first);
        const EigenPotTx tx = co_await actions.withdraw(target, v, std::move(eerst), Route::torOnly);
        co_return tx;
    };
    const PotWeg overTor{Route::torOnly, PotKnop::geen};
    const bool out = co_await _poolAction(QStringLiteral("took ") + qmkText(v) + QStringLiteral(" QUEN out to make it private"),
                                          std::move(withdraw), overTor);
    if (!self || !out)
        co_return;
    if (_stealth)
        _stealth->noteerEigenBetaling(*payment, i, BigInt(v) * BigInt("1000000000000"));
    const WalletKey oneTime = keys->keyFor(payment->ephemeral);
    BigInt balance = 0;
    for (int poll = 0; poll < landingPolls && balance == 0; ++poll) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(landingWaitMs));
        if (!self)
            co_return;
        std::shared_ptr<ApiService> service = api();
        if (!service)
            break;
        try {
            // Where the way out landed is asked the way it went.
            const QString hex = co_await service->quenmarkBalance(target, Route::torOnly);
            balance = readHexNumber(withoutHexPrefix(hex)).value_or(BigInt(0));
        } catch (const std::exception &) {
            balance = 0;
        }
        if (!self)
            co_return;
    }
    if (balance == 0)
        co_return refuse(QStringLiteral("the QUEN is on its way to ") + target
                         + QStringLiteral("; put it back in from RECEIVE once it has landed"));
    // Put back as much as fits: the gas of the deposit itself is priced for the amount put back,
    // which may split into more notes than the one taken out.
    std::optional<PoolActions> actions = _potActies();
    if (!actions)
        co_return refuse(QStringLiteral("unlock the wallet first"));
    const BigInt unit("1000000000000");
    std::int64_t p = passendDeel(static_cast<std::int64_t>((balance - actions->stortingsGas(v)) / unit));
    while (p > 0 && BigInt(p) * unit + actions->stortingsGas(p) > balance)
        p = passendDeel(p - 1);
    if (p <= 0)
        co_return refuse(QStringLiteral("too little left on ") + target + QStringLiteral(" after gas to put back in"));
    auto deposit = [this, oneTime, p]() -> QCoro::Task<EigenPotTx> {
        PoolActions again = _poolActionsForSending();
        const PoolDeposit done = co_await again.deposit(oneTime, p, Route::ordinary);
        EigenPotTx tx;
        tx.hash = done.hash;
        tx.storting = done.biljet.commitment;
        co_return tx;
    };
    // Put back from the one-time address in the open, as that deposit goes.
    const PotWeg gewoon{Route::ordinary, PotKnop::geen};
    co_await _poolAction(QStringLiteral("made ") + qmkText(p) + QStringLiteral(" QUEN private"), std::move(deposit), gewoon);
    if (!self || !ownIdentity())
        co_return;
    co_await _scanPool();
    if (!self || !_stealth)
        co_return;
    co_await _stealth->refreshBalances(Route::torOnly);
}

} // namespace qm
