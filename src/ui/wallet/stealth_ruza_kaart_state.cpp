/*
 * Drives a card for private payments: it shows the wallet's meta-address and registers, pays,
 * scans and sends on through a shared book. The public actions check that the card is free and
 * start a coroutine with begin. A step that needs consent suspends in _bevestig until
 * answerConfirm, and the longer work runs inside _doe, which holds _bezig and puts the outcome in
 * _melding. The card may go away while a step is suspended, so steps keep their own pointer to the
 * _getoond flag. The wallet must come from setRoot or use before start can load anything.
 */
#include "stealth_ruza_kaart_state.h"

#include "open_vraag.h"
#include "wallet_stap.h"

#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/async.h"
#include "base/error.h"
#include "crypto/evm_address.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "wallet/wallet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>

namespace qm {

namespace {

// One call of the card's route: the network service is looked up when the call is made (the
// card's current one) and held until the answer is in.
QCoro::Task<nlohmann::ordered_json> stealthKaartRoep(std::shared_ptr<ApiService> api, QString method,
                                                     nlohmann::ordered_json params, QString kring)
{
    // The parameters come by value, so the coroutine's frame owns them while it is suspended. A
    // missing service becomes an error of this one call.
    if (!api)
        throw Error(QStringLiteral("the network service is not there"));
    QCoro::Task<nlohmann::ordered_json> call =
        api->ruzaRpc(std::move(method), std::move(params), Route::torOnly, kring);
    nlohmann::ordered_json answer = co_await std::move(call);
    co_return answer;
}

} // namespace

StealthRuzaKaartState::StealthRuzaKaartState(QObject *parent) : QObject(parent) {}

// The flag falls first, because the answer given below may resume a waiting step, which must
// already see false. The book is cut loose as well: a running step can keep it alive, and its
// signals must not reach a card being torn down.
StealthRuzaKaartState::~StealthRuzaKaartState()
{
    *_getoond = false;
    if (_book)
        disconnect(_book.get(), nullptr, this, nullptr);
    // A step waiting for the dialog ends now (as a "no"), instead of waiting for good.
    if (std::shared_ptr<OpenVraag> vraag = std::exchange(_vraag, {}))
        vraag->geef(false);
}

void StealthRuzaKaartState::begin(QCoro::Task<> step)
{
    // Detached: the action that called this returns while the step is still suspended, and results
    // reach the view through the members and changed.
    startDetached(geteldeStap(std::move(step), &_lopend));
}

QObject *StealthRuzaKaartState::root() const
{
    return _root;
}

void StealthRuzaKaartState::setRoot(QObject *root)
{
    auto *provider = qobject_cast<OrvaneProvider *>(root);
    if (provider == _root)
        return;
    _root = provider;
    // walletOf is asked only while no wallet is set, so one given through use stays, and a second
    // root does not connect the same wallet twice.
    if (provider && !_wallet) {
        _wallet = &walletOf();
        connect(_wallet, &Wallet::changed, this, &StealthRuzaKaartState::changed);
    }
    // Only an empty field is filled, so a target the user typed survives a new root.
    if (_doorNaar.isEmpty())
        _doorNaar = toEvmDisplayAddress(ownAddress().value_or(QString()));
    emit changed();
}

// Hands in the parts directly instead of taking them from a provider. It has to come before the
// first call of boek, because the book keeps the route it was built with.
void StealthRuzaKaartState::use(Wallet *wallet, std::shared_ptr<ApiService> api, std::optional<RouteFunctie> route)
{
    _wallet = wallet;
    _api = std::move(api);
    _route = std::move(route);
    if (_doorNaar.isEmpty())
        _doorNaar = toEvmDisplayAddress(ownAddress().value_or(QString()));
    emit changed();
}

Wallet *StealthRuzaKaartState::wallet() const
{
    return _wallet.data();
}

// Makes the book on first use and returns the same one afterwards, so the steps share its findings
// and its block height.
std::shared_ptr<Erc5564Book> StealthRuzaKaartState::boek()
{
    if (!_book) {
        RouteFunctie route;
        if (_route) {
            route = *_route;
        } else {
            // Each call takes the card's current service; a route that outlives the card (a step
            // still running) keeps nothing alive and is refused once the service is gone.
            const std::weak_ptr<ApiService> given = _api;
            const QPointer<OrvaneProvider> provider = _root;
            // The outer function binds a kring, the inner one runs once per call. It tries the
            // service given through use first and the provider's second; with both gone the null
            // goes on to stealthKaartRoep, which throws.
            route = [given, provider](QString kring) -> RpcFunctie {
                return [given, provider, kring](QString method, nlohmann::ordered_json params) {
                    std::shared_ptr<ApiService> api = given.lock();
                    if (!api && provider)
                        api = provider->api();
                    return stealthKaartRoep(std::move(api), std::move(method), std::move(params), kring);
                };
            };
        }
        _book = std::make_shared<Erc5564Book>(std::move(route), nullptr, bonWacht);
        connect(_book.get(), &Erc5564Book::changed, this, &StealthRuzaKaartState::_opnieuw);
    }
    return _book;
}

void StealthRuzaKaartState::setNaar(const QString &v)
{
    // An unchanged text emits nothing, so a field bound both ways does not loop. The two setters
    // below keep the same rule.
    if (v != _naar) {
        _naar = v;
        emit changed();
    }
}

void StealthRuzaKaartState::setBedrag(const QString &v)
{
    if (v != _bedrag) {
        _bedrag = v;
        emit changed();
    }
}

void StealthRuzaKaartState::setDoorNaar(const QString &v)
{
    if (v != _doorNaar) {
        _doorNaar = v;
        emit changed();
    }
}

std::optional<StealthKeys> StealthRuzaKaartState::keys() const
{
    Wallet *w = wallet();
    return w ? w->stealthKeys() : std::nullopt;
}

// No wallet and no current account both give nullopt. The result is in lower case; texts for the
// user go through toEvmDisplayAddress.
std::optional<QString> StealthRuzaKaartState::ownAddress() const
{
    Wallet *w = wallet();
    const std::optional<Account> account = w ? w->current() : std::nullopt;
    if (!account)
        return std::nullopt;
    return account->key().ethereumAddress().toLower();
}

bool StealthRuzaKaartState::usable() const
{
    return keys().has_value() && ownAddress().has_value();
}

QString StealthRuzaKaartState::metaText() const
{
    const std::optional<StealthKeys> k = keys();
    return k ? k->metaAddress().encodeErc5564() : QString();
}

// Keeps 10 characters, the ellipsis and the last 6, so an address of 42 loses the 26 in the
// middle. A text under 21 characters comes back whole. Meta-addresses and transaction hashes are
// shortened here too.
QString StealthRuzaKaartState::_kort(const QString &text)
{
    // An address in the checksummed form evmd's wallets show and check.
    const QString shown = toEvmDisplayAddress(text);
    if (shown.size() < 21)
        return shown;
    return shown.left(10) + QStringLiteral("…") + shown.right(6);
}

QString StealthRuzaKaartState::registryLine() const
{
    const QString own = _kort(ownAddress().value_or(QString()));
    // _geregistreerd has three states: unset until a lookup has succeeded, empty when the registry
    // holds nothing for the address, otherwise the registered text, which is compared with the
    // wallet's own.
    if (!_geregistreerd)
        return QStringLiteral("registry: checking…");
    if (_geregistreerd->isEmpty())
        return QStringLiteral("registry: not registered for ") + own;
    if (*_geregistreerd == metaText())
        return QStringLiteral("registry: registered for ") + own;
    return QStringLiteral("registry: ") + own + QStringLiteral(" has a DIFFERENT meta-address registered");
}

bool StealthRuzaKaartState::free() const
{
    // The two flags cover different work: _doe raises _bezig, and the book keeps its own. The
    // dialogs of _registreer and _doorsturen open before _doe starts and raise neither, so
    // _bevestig itself has to refuse a second dialog.
    return !_bezig && !(_book && _book->bezig());
}

bool StealthRuzaKaartState::registerEnabled() const
{
    // An unset optional differs from any text, so registering is open before the lookup has
    // answered. It closes once the registry's text equals metaText.
    return free() && _geregistreerd != metaText();
}

QString StealthRuzaKaartState::scannedText() const
{
    // A block below 0 means there is no scan to tell of; block 0 already counts as one.
    if (!_book || _book->tot() < 0)
        return {};
    return QStringLiteral("scanned up to block ") + QString::number(_book->tot()) + QStringLiteral(" · ")
        + QString::number(_book->vondsten().size()) + QStringLiteral(" found · ")
        + formatUnits(_book->totaal(), 18) + QStringLiteral(" QUEN");
}

QVariantList StealthRuzaKaartState::findings() const
{
    QVariantList out;
    if (!_book)
        return out;
    // The rows keep the order of vondsten, because sendOn uses its index on that same list.
    // Sorting or filtering here alone would send on a different payment than the one chosen.
    for (const Erc5564Vondst &found : _book->vondsten()) {
        out << QVariantMap{
            {QStringLiteral("address"), found.address},
            {QStringLiteral("short"), found.address.size() > 20 ? _kort(found.address) : found.address},
            {QStringLiteral("line"), formatUnits(found.balance, 18) + QStringLiteral(" QUEN · block ")
                                         + QString::number(found.block)},
            {QStringLiteral("canSend"), found.balance > 0}};
    }
    return out;
}

// ---- actions ----

void StealthRuzaKaartState::start()
{
    // The zero timer moves loading to the next turn of the event loop, after properties set in
    // this turn. With the card as its context, the timer is dropped if the card goes first.
    QTimer::singleShot(0, this, [this] { begin(_laad()); });
}

void StealthRuzaKaartState::copy()
{
    const QString text = metaText();
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    _melding = QStringLiteral("meta-address copied");
    emit changed();
}

void StealthRuzaKaartState::registerMeta()
{
    if (registerEnabled())
        begin(_registreer());
}

void StealthRuzaKaartState::pay()
{
    if (free())
        begin(_betaal());
}

void StealthRuzaKaartState::scan()
{
    if (free())
        begin(_scan(false));
}

void StealthRuzaKaartState::rescan()
{
    if (free())
        begin(_scan(true));
}

void StealthRuzaKaartState::sendOn(int index)
{
    if (!free() || !_book)
        return;
    // The view's index may date from before the list changed, so it is checked against this copy.
    // The step then gets the payment by value and no longer depends on the list.
    const std::vector<Erc5564Vondst> found = _book->vondsten();
    if (index < 0 || index >= int(found.size()) || !(found[size_t(index)].balance > 0))
        return;
    begin(_doorsturen(found[size_t(index)]));
}

void StealthRuzaKaartState::answerConfirm(bool verb)
{
    if (!_confirm)
        return;
    // Both members are emptied before the answer is given, since the resumed step may open a
    // dialog of its own. A second answer finds no open question and stops above.
    _confirm.reset();
    std::shared_ptr<OpenVraag> vraag = std::exchange(_vraag, {});
    emit changed();
    if (vraag)
        vraag->geef(verb);
}

QCoro::Task<bool> StealthRuzaKaartState::_bevestig(QString title, QString text, QString verb)
{
    // One dialog at a time: a second asker gets an immediate no, which its step treats like a
    // refusal.
    if (_confirm)
        co_return false;
    _confirm = Confirm{std::move(title), std::move(text), std::move(verb)};
    // The local pointer keeps the question alive when answerConfirm or the destructor empties the
    // member. After the wait only the answer is returned and no member is touched, as the card may
    // be gone.
    const std::shared_ptr<OpenVraag> vraag = std::make_shared<OpenVraag>();
    _vraag = vraag;
    emit changed();
    OpenVraag::Wacht wacht = vraag->wacht();
    const bool answer = co_await wacht;
    co_return answer;
}

// Every step below follows the same rules: each awaited task is made in a named local first (GCC 12
// destroys a temporary inside a co_await expression twice), the book is held by the step, and after
// every co_await the step touches the card only while `getoond` holds.

QCoro::Task<> StealthRuzaKaartState::_doe(QString label, std::function<QCoro::Task<std::optional<QString>>()> action)
{
    // Looked at again here, because a step may have waited in a dialog since its action found the
    // card free. A step that comes too late ends without a message.
    if (_bezig)
        co_return;
    // This copy keeps the flag itself alive after the card; reading it through the member then
    // would touch freed memory.
    const std::shared_ptr<bool> getoond = _getoond;
    _bezig = true;
    _melding = label + QStringLiteral("…");
    emit changed();
    std::optional<QString> outcome;
    // An exception becomes the message instead of leaving the coroutine, so the code that lowers
    // _bezig is still reached. An action that returns nullopt leaves the last message standing.
    try {
        QCoro::Task<std::optional<QString>> running = action();
        std::optional<QString> text = co_await std::move(running);
        outcome = std::move(text);
    } catch (const std::exception &error) {
        outcome = displayText(error);
    }
    if (!*getoond)
        co_return;
    if (outcome)
        _melding = *outcome;
    _bezig = false;
    emit changed();
}

QCoro::Task<> StealthRuzaKaartState::_laad()
{
    const std::optional<StealthKeys> k = keys();
    const std::optional<QString> own = ownAddress();
    if (!k || !own)
        co_return;
    // Loading runs outside _doe, so it neither raises _bezig nor shows a progress message.
    const std::shared_ptr<bool> getoond = _getoond;
    const std::shared_ptr<Erc5564Book> b = boek();
    QCoro::Task<> loading = b->laad(*k);
    co_await std::move(loading);
    if (!*getoond)
        co_return;
    // A failed lookup changes only the message: _geregistreerd keeps its former value. The flag is
    // tested in the handler too, since the error may arrive after the card has gone.
    try {
        QCoro::Task<std::optional<MetaAddress>> lookup = b->geregistreerd(*own);
        const std::optional<MetaAddress> registered = co_await std::move(lookup);
        if (!*getoond)
            co_return;
        _geregistreerd = registered ? registered->encodeErc5564() : QString();
    } catch (const std::exception &error) {
        if (!*getoond)
            co_return;
        _melding = displayText(error);
    }
    emit changed();
}

QCoro::Task<> StealthRuzaKaartState::_scan(bool opnieuw)
{
    const std::optional<StealthKeys> k = keys();
    if (!k)
        co_return;
    const std::shared_ptr<bool> getoond = _getoond;
    const std::shared_ptr<Erc5564Book> b = boek();
    std::function<QCoro::Task<std::optional<QString>>()> action =
        [getoond, b, k, opnieuw]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<> scanning = b->scan(*k, opnieuw);
        co_await std::move(scanning);
        if (!*getoond)
            co_return std::nullopt;
        // The error is read before the findings, so a failed scan is not told as one that found
        // nothing.
        if (b->fout())
            co_return *b->fout();
        const std::vector<Erc5564Vondst> found = b->vondsten();
        if (found.empty())
            co_return QStringLiteral("nothing for you in ") + QString::number(b->gelezen())
                + QStringLiteral(" new announcements (up to block ") + QString::number(b->tot()) + QStringLiteral(")");
        const int n = int(found.size());
        co_return QString::number(n) + QStringLiteral(" payment") + (n == 1 ? QString() : QStringLiteral("s"))
            + QStringLiteral(" for you, ") + formatUnits(b->totaal(), 18, 4) + QStringLiteral(" QUEN in total");
    };
    // A coroutine lambda reads its captures from the closure object, not from its own frame.
    // Moving action into _doe keeps that object alive until the work is over; the other steps rely
    // on the same.
    QCoro::Task<> step = _doe(QStringLiteral("scanning announcements"), std::move(action));
    co_await std::move(step);
}

QCoro::Task<> StealthRuzaKaartState::_betaal()
{
    const std::optional<QString> own = ownAddress();
    if (!own)
        co_return;
    const std::shared_ptr<bool> getoond = _getoond;
    const std::shared_ptr<Erc5564Book> b = boek();
    const QPointer<Wallet> w = _wallet;
    std::function<QCoro::Task<std::optional<QString>>()> action =
        [this, getoond, b, w, own]() -> QCoro::Task<std::optional<QString>> {
        // Recipient, amount, dialog and payment all run inside one _doe here, so the card stays
        // busy while the question is open.
        QCoro::Task<MetaAddress> recipient = b->ontvanger(_naar);
        const MetaAddress meta = co_await std::move(recipient);
        if (!*getoond)
            co_return std::nullopt;
        // Exactly what was typed: a digit QUEN cannot carry, or "1,000", is refused, never cut or
        // read as a smaller number.
        const TypedAmount read = readTypedAmount(_bedrag, 18);
        if (read.refusal == AmountRefusal::notAboveZero)
            co_return QStringLiteral("give an amount above zero");
        if (read.refusal != AmountRefusal::none)
            co_return amountRefusalText(read.refusal, QStringLiteral("QUEN"), 18, QStringLiteral("that is not an amount"));
        // From here the amount is fixed: the dialog names it and betaal sends it, whatever is
        // typed in the meantime.
        const BigInt wei = read.units;
        // The confirmation names the amount to its last digit where four decimals would hide some:
        // a small one never reads as 0.0000.
        QString amount = formatUnits(wei, 18, 4);
        // Reading the short form back shows whether it lost anything. 1.5 QUEN survives and keeps
        // four decimals; 0.00001 QUEN is 10000000000000 wei, would read 0.0000, and is written out
        // with 18 decimals instead, less its trailing zeros. The loop stops at a digit after the
        // point, because a lost digit is never zero.
        if (parseUnits(amount, 18) != wei) {
            amount = formatUnits(wei, 18, 18);
            while (amount.endsWith(QLatin1Char('0')))
                amount.chop(1);
        }
        const QString text = amount + QStringLiteral(" QUEN (test, no value) to a fresh one-time address that only the owner of\n")
            + _kort(meta.encodeErc5564()) + QStringLiteral("\ncan find.\n\nTwo transactions from ") + _kort(*own)
            + QStringLiteral(": an announcement, then the transfer. Both show that YOU paid, and how much. They do not "
                             "show to whom.");
        QCoro::Task<bool> asking = _bevestig(QStringLiteral("PAY PRIVATELY?"), text, QStringLiteral("PAY"));
        const bool yes = co_await std::move(asking);
        if (!*getoond)
            co_return std::nullopt;
        if (!yes)
            co_return QStringLiteral("nothing was sent");
        // The signer holds the wallet by QPointer and nothing of the card, so it can run after the
        // card is gone and throws once the wallet is.
        Ondertekenaar signer = [w](const LegacyTx &tx) {
            if (!w)
                throw Error(QStringLiteral("the wallet is locked"));
            return w->signTransaction(tx);
        };
        // The book may report progress after the card has closed, so the flag is read before any
        // member.
        Voortgang progress = [this, getoond](const QString &step) {
            if (*getoond) {
                _melding = step;
                emit changed();
            }
        };
        QCoro::Task<StealthPayment> paying = b->betaal(meta, std::move(signer), *own, std::move(progress), wei);
        const StealthPayment payment = co_await std::move(paying);
        if (!*getoond)
            co_return std::nullopt;
        // Cleared only after betaal returned, so a refusal, a no or an error leaves the typed
        // amount in place.
        _bedrag.clear();
        emit changed();
        co_return QStringLiteral("paid ") + amount + QStringLiteral(" QUEN to ") + _kort(payment.address)
            + QStringLiteral(" — the recipient finds it with SCAN");
    };
    QCoro::Task<> step = _doe(QStringLiteral("checking the recipient"), std::move(action));
    co_await std::move(step);
}

QCoro::Task<> StealthRuzaKaartState::_registreer()
{
    const std::optional<StealthKeys> k = keys();
    const std::optional<QString> own = ownAddress();
    if (!k || !own)
        co_return;
    const std::shared_ptr<bool> getoond = _getoond;
    QCoro::Task<bool> asking = _bevestig(
        QStringLiteral("REGISTER IN PUBLIC?"),
        QStringLiteral("This writes your meta-address next to ") + _kort(*own)
            + QStringLiteral(" in the ERC-6538 registry — public, and for good. Anyone can then pay you privately by "
                             "typing that address.\n\nIt is the same key pair as your qmkm1… address on qm-node, so "
                             "the two become linkable.\n\nYou can skip this and hand out the st:quenmark:… text instead."),
        QStringLiteral("REGISTER"));
    const bool yes = co_await std::move(asking);
    // A no ends the step without a message, as _doe has not started yet.
    if (!*getoond || !yes)
        co_return;
    const std::shared_ptr<Erc5564Book> b = boek();
    const QPointer<Wallet> w = _wallet;
    std::function<QCoro::Task<std::optional<QString>>()> action =
        [this, getoond, b, w, k, own]() -> QCoro::Task<std::optional<QString>> {
        Ondertekenaar signer = [w](const LegacyTx &tx) {
            if (!w)
                throw Error(QStringLiteral("the wallet is locked"));
            return w->signTransaction(tx);
        };
        QCoro::Task<QString> registering = b->registreer(*own, *k, std::move(signer));
        co_await std::move(registering);
        if (!*getoond)
            co_return std::nullopt;
        // The registry is read back rather than assumed to hold the entry, so the line and the
        // button follow what it really answers. An empty answer gets its own message.
        QCoro::Task<std::optional<MetaAddress>> lookup = b->geregistreerd(*own);
        const std::optional<MetaAddress> registered = co_await std::move(lookup);
        if (!*getoond)
            co_return std::nullopt;
        _geregistreerd = registered ? registered->encodeErc5564() : QString();
        emit changed();
        if (_geregistreerd->isEmpty())
            co_return QStringLiteral("sent, but the registry does not show it yet — check again in a moment");
        co_return QStringLiteral("registered: anyone can now pay ") + _kort(*own) + QStringLiteral(" privately");
    };
    QCoro::Task<> step = _doe(QStringLiteral("registering"), std::move(action));
    co_await std::move(step);
}

QCoro::Task<> StealthRuzaKaartState::_doorsturen(Erc5564Vondst vondst)
{
    const std::optional<StealthKeys> k = keys();
    if (!k)
        co_return;
    const std::shared_ptr<bool> getoond = _getoond;
    QString target;
    // A bad address stops here, before any dialog. This is outside _doe, so the error is put into
    // _melding by hand; nothing has been awaited yet, so the card is still there. The target stays
    // fixed while the question is open.
    try {
        target = readEvmAddress(_doorNaar, QStringLiteral("on evmd an address is 0x followed by 40 hex characters"));
    } catch (const std::exception &error) {
        _melding = displayText(error);
        emit changed();
        co_return;
    }
    QString text = QStringLiteral("Everything on ") + _kort(vondst.address) + QStringLiteral(" minus the fee goes to ")
        + _kort(target) + QStringLiteral(". The one-time address pays its own fee.");
    if (target == ownAddress().value_or(QString()))
        text += QStringLiteral("\n\nThis is your own account: after this, anyone can see that the payment was yours. "
                               "Sending straight to where the money is going keeps that link out of the chain.");
    QCoro::Task<bool> asking = _bevestig(QStringLiteral("SEND IT ON?"), text, QStringLiteral("SEND"));
    const bool yes = co_await std::move(asking);
    if (!*getoond || !yes)
        co_return;
    const std::shared_ptr<Erc5564Book> b = boek();
    // This action works on copies alone, so it runs to its end even when the card closes; _doe
    // checks the flag before it writes the result.
    std::function<QCoro::Task<std::optional<QString>>()> action =
        [b, vondst, k, target]() -> QCoro::Task<std::optional<QString>> {
        QCoro::Task<QString> sending = b->doorsturen(vondst, *k, target);
        const QString hash = co_await std::move(sending);
        co_return QStringLiteral("sent on: ") + _kort(hash);
    };
    QCoro::Task<> step = _doe(QStringLiteral("sending on"), std::move(action));
    co_await std::move(step);
}

} // namespace qm
