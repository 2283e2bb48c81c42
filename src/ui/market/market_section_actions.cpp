// The MARKET section's actions (buying, listing, changing, refunding, the route diagnosis) and
// the values of its order cards and identity section.

#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/error.h"
#include "chain/chains.h"
#include "chat/chat_book.h"
#include "config/config.h"
#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "market/market.h"
#include "market/market_book.h"
#include "market/market_tekst.h"
#include "net/onion.h"
#include "platform/clock.h"
#include "services/api_service.h"
#include "wallet/pool_book.h"
#include "wallet/pool_note.h"
#include "wallet/wallet.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>

#include <algorithm>

namespace qm {

namespace {

constexpr int kKoopSlots = 7;

} // namespace

// ---- cards and identities

QString MarketSectionState::_chatId() const
{
    if (!_wallet || !_wallet->isOpen() || !_wallet->seed())
        return {};
    return ChatIdentity::fromSeed(*_wallet->seed()).id();
}

QString MarketSectionState::_winkelChatId() const
{
    if (!_wallet || !_wallet->isOpen() || !_wallet->seed())
        return {};
    return ChatIdentity::voorWinkel(*_wallet->seed()).id();
}

QString MarketSectionState::_muntVan(const Order &order) const
{
    const MarketBook *b = book();
    return b && !b->tokenOf(order).isEmpty() ? QStringLiteral("TOKEN") : munt();
}

QString MarketSectionState::_stateLine(const Order &order, std::int64_t now, bool seller) const
{
    if (order.st == Deal::terugbetaald)
        return seller ? QStringLiteral("you refunded this") : QStringLiteral("the seller refunded it");
    if (order.at == 0)
        return QStringLiteral("paid — reading the clock from the chain…");
    // Never more than the window the order was bought under, whatever the clock says.
    const std::int64_t left = std::min(order.at + order.rw - now, order.rw);
    if (seller) {
        return left <= 0 ? QStringLiteral("the money is yours · the window you promised has passed, but you can still refund")
                         : QStringLiteral("the money is yours · you promised a refund up to ") + MarktTekst::_span(left)
                + QStringLiteral(" from now");
    }
    return left <= 0 ? QStringLiteral("paid to the seller · the refund window they promised has passed")
                     : QStringLiteral("paid to the seller · they promised a refund for another ") + MarktTekst::_span(left);
}

QVariantMap MarketSectionState::_orderCard(const Order &order, std::int64_t now, bool seller) const
{
    const MarketBook *b = book();
    const Listing *listing = b ? b->listing(order.l) : nullptr;
    QVariantMap card;
    card[QStringLiteral("id")] = qint64(order.id);
    card[QStringLiteral("title")] =
        _titel(listing ? listing->card : ListingCard{}, QStringLiteral("listing #") + QString::number(order.l));
    card[QStringLiteral("price")] = _prijsKaart(order.p, b ? b->tokenOf(order) : QString());
    card[QStringLiteral("coin")] = _muntVan(order);
    const bool paid = order.st == Deal::betaald;
    card[QStringLiteral("paid")] = paid;
    card[QStringLiteral("state")] = _stateLine(order, now, seller);
    card[QStringLiteral("party")] = seller ? QStringLiteral("buyer ") + _adresKort(order.b)
                                           : QStringLiteral("seller ") + _adresKort(order.s);
    card[QStringLiteral("notes")] = _bestelBerichten(order, seller);
    card[QStringLiteral("button")] = !paid ? QString()
        : seller                          ? QStringLiteral("REFUND FROM YOUR OWN BALANCE")
                                          : QStringLiteral("MESSAGE THE SELLER");
    card[QStringLiteral("seller")] = seller;
    return card;
}

std::int64_t MarketSectionState::_nu() const
{
    // A status without the chain's time does not make it 1970: the device's clock stands in.
    const std::int64_t chain = _feed ? _feed->latestTimestamp() : 0;
    return chain > 0 ? chain : Clock::current().nowSeconds();
}

QVariantList MarketSectionState::myOrders() const
{
    QVariantList out;
    const MarketBook *b = book();
    if (!b || _handelsadres().isEmpty())
        return out;
    const std::int64_t now = _nu();
    for (const Order &o : b->ordersOfAny(_mijnKoopAdressen()))
        out.push_back(_orderCard(o, now, false));
    return out;
}

QVariantList MarketSectionState::toAnswer() const
{
    QVariantList out;
    const MarketBook *b = book();
    const QString trader = _handelsadres();
    if (!b || trader.isEmpty())
        return out;
    const std::int64_t now = _nu();
    for (const Order &o : b->salesOf(trader)) {
        if (o.st == Deal::betaald)
            out.push_back(_orderCard(o, now, true));
    }
    return out;
}

QVariantList MarketSectionState::myListings() const
{
    QVariantList out;
    const MarketBook *b = book();
    const QString trader = _handelsadres();
    if (!b || trader.isEmpty())
        return out;
    for (const Listing &l : b->listingsOf(trader))
        out.push_back(_listingCard(l, false));
    return out;
}

QVariantMap MarketSectionState::identity() const
{
    QVariantMap out;
    const QString trader = _handelsadres();
    const bool hidden = verborgen();
    out[QStringLiteral("hidden")] = hidden;
    out[QStringLiteral("address")] = trader;
    // The open market shows nothing while locked; the hidden one shows its card all the same.
    out[QStringLiteral("shown")] = hidden || !trader.isEmpty();
    const bool known = _saldoAdres == trader && !_saldoTekst.isEmpty();
    out[QStringLiteral("balance")] = (known ? _saldoTekst : QStringLiteral("—")) + QLatin1Char(' ') + munt();
    QString name = _adresKort(trader);
    if (!hidden && _wallet) {
        const std::optional<Account> account = _wallet->current();
        if (account && !account->name().isEmpty())
            name = account->name() + QStringLiteral(" · ") + name;
    }
    out[QStringLiteral("name")] = name;
    return out;
}

void MarketSectionState::readBalanceIfNeeded()
{
    const QString trader = _handelsadres();
    if (trader.isEmpty() || _saldoLeest || _saldoAdres == trader)
        return;
    _start(_leesHandelsSaldo());
}

void MarketSectionState::copyTradingAddress()
{
    const QString trader = _handelsadres();
    if (trader.isEmpty())
        return;
    // In the form the wallet's fields take it: on the own chain a bare 0x text is asked about.
    const MarketBook *b = book();
    const bool eigen = (b ? b->lane() : marktBaan()).eigenAdres;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(displayAddressOn(eigen ? AddressScheme::quenmark : AddressScheme::ethereum, trader));
    _zetStatus(QStringLiteral("trading address copied — take QUEN out of the pot to it to fill it"));
}

void MarketSectionState::copyChatId(qint64 listingId)
{
    const MarketBook *b = book();
    const Listing *listing = b ? b->listing(listingId) : nullptr;
    if (!listing || listing->card.id.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(listing->card.id);
    _zetStatus(QStringLiteral("the seller's chat id is on your clipboard — ask them anything before you pay, in CHAT"));
}

std::optional<int> MarketSectionState::_vrijKoopNummer() const
{
    return _vrijKoopNummer(book());
}

std::optional<int> MarketSectionState::_vrijKoopNummer(const MarketBook *b) const
{
    const QStringList addresses = _marktAdressen();
    if (!b || addresses.size() <= kKoopSlots)
        return std::nullopt;
    QSet<QString> used;
    for (const Order &o : b->ordersOfAny(addresses))
        used.insert(o.b.toLower());
    for (int slot = 1; slot <= kKoopSlots; ++slot) {
        if (!used.contains(addresses[slot]))
            return slot;
    }
    return std::nullopt;
}

std::optional<std::int64_t> MarketSectionState::_venterInSeconden(const QString &days)
{
    const MarktTekst::Venster window = MarktTekst::_venterInSeconden(days);
    if (!window.seconden)
        _zetStatus(window.weigering);
    return window.seconden;
}

// ---- the actions

void MarketSectionState::buy(qint64 listingId)
{
    const MarketBook *b = book();
    const Listing *listing = b ? b->listing(listingId) : nullptr;
    if (listing && !busy())
        _start(_buy(*listing));
}

void MarketSectionState::putUp()
{
    if (!busy())
        _start(_list());
}

void MarketSectionState::change(qint64 listingId)
{
    const MarketBook *b = book();
    const Listing *listing = b ? b->listing(listingId) : nullptr;
    if (listing && !busy())
        _start(_change(*listing));
}

void MarketSectionState::refund(qint64 orderId)
{
    const MarketBook *b = book();
    if (!b || busy())
        return;
    const auto it = b->orders().find(orderId);
    if (it != b->orders().end())
        _start(_betaalTerug(it->second));
}

void MarketSectionState::diagnose()
{
    if (!busy())
        _start(_diagnose());
}

QCoro::Task<void> MarketSectionState::_buy(Listing listing)
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    // The market the sheet speaks of is the market that is paid in.
    const MarktWeg weg = _weg();
    MarketBook *b = weg.book;
    if (!b)
        co_return;
    const Standing standing = b->standingOf(listing.seller);
    QString priceText = MarktTekst::_prijsVeld(listing.price, MarktTekst::kMuntDecimalen);
    if (listing.inToken()) {
        const QPointer<MarketBook> asked(b);
        QCoro::Task<std::optional<int>> asking = b->tokenDecimalen(listing.tk);
        const std::optional<int> decimals = co_await std::move(asking);
        if (!self || !asked)
            co_return;
        priceText = decimals ? MarktTekst::_prijsVeld(listing.price, *decimals) : QStringLiteral("…");
    }

    // The sheet: everything a buyer should read before paying.
    QVariantMap sheet;
    sheet[QStringLiteral("kind")] = QStringLiteral("buy");
    sheet[QStringLiteral("title")] = QStringLiteral("BEFORE YOU PAY");
    sheet[QStringLiteral("item")] = _titel(listing.card, QStringLiteral("(no name)"));
    // Exactly what is paid: a small price never reads as 0, a token's at its own decimals.
    sheet[QStringLiteral("price")] = priceText + QLatin1Char(' ') + _munt(listing);
    sheet[QStringLiteral("inToken")] = listing.inToken();
    sheet[QStringLiteral("seller")] = _adresKort(listing.seller);
    sheet[QStringLiteral("recordGood")] = standing.refunded != 0;
    sheet[QStringLiteral("record")] = standing.refunded != 0
        ? QString::number(standing.completed) + QStringLiteral(" completed, ") + QString::number(standing.refunded)
            + QStringLiteral(" refunded, 0 by the clock")
        : QStringLiteral("nothing yet — you are among the first");
    const QString span = MarktTekst::_span(listing.rw);
    sheet[QStringLiteral("window")] = span;
    sheet[QStringLiteral("text")] = QStringLiteral("Your money goes straight to the seller when you order. Nothing is held "
                                                   "here. What you get is their promise to take it back within ")
        + span + QStringLiteral(" — and the order keeps that window even if they change the listing later.");
    // Where the note to the seller goes from: the hidden market's from a name of this order alone,
    // the open market's from the user's own chat name.
    sheet[QStringLiteral("noteText")] = weg.verborgen
        ? QStringLiteral("This does not go on the chain. It is sealed for this seller and sent as a message, from a name "
                         "that belongs to this order alone — so they can answer you without learning who else you are. "
                         "Leave it empty if there is nothing to say.")
        : QStringLiteral("This does not go on the chain. It is sealed for this seller and sent as a message from your own "
                         "chat name, the one your contacts know — the seller sees it beside anything you wrote them "
                         "before. Leave it empty if there is nothing to say.");
    sheet[QStringLiteral("yes")] = QStringLiteral("PAY INTO ESCROW");
    sheet[QStringLiteral("no")] = QStringLiteral("NOT NOW");
    // PAY finds the sheet's route gone: nothing is sent, and the sheet says why.
    std::function<QString()> wegDicht = [route = weg.route()] { return _wegDicht(route); };
    const bool yes = co_await _vraag(sheet, std::move(wegDicht));
    if (!self || !yes)
        co_return;

    const QPointer<MarketBook> guard(b);
    const std::optional<QString> coin = co_await b->valutaOpKeten(listing.id);
    if (!self || !guard)
        co_return;
    if (!coin) {
        _zetStatus(QStringLiteral("could not ask the chain which coin this listing takes — nothing was sent"));
        co_return;
    }
    if (!coin->isEmpty()) {
        _zetStatus(QStringLiteral("this listing is paid in a token, not in ") + munt()
                   + QStringLiteral(" — this app does not buy it; nothing was sent"));
        co_return;
    }
    const QString order = Market::withId(Market::order(), listing.id);

    if (weg.verborgen) {
        // Locked before the market addresses were worked out: there is no address to look at yet.
        if (_marktAdressen().isEmpty()) {
            _zetStatus(QStringLiteral("unlock your wallet first"));
            co_return;
        }
        const std::optional<int> slot = _vrijKoopNummer(b);
        if (!slot) {
            _zetStatus(QStringLiteral("all seven buy addresses have been used, so there is no fresh one to buy from — "
                                      "nothing was sent"));
            co_return;
        }
        const std::optional<WalletKey> key = _wallet ? _wallet->marketKeyAt(std::uint32_t(*slot)) : std::nullopt;
        if (!key) {
            _zetStatus(QStringLiteral("unlock your wallet first"));
            co_return;
        }
        // The order pays the price and its own gas: the denomination covers both.
        const BigInt gasWei = BigInt(kKoopGas) * feedGasPrijs();
        const std::optional<std::int64_t> units = MarktTekst::_muntVoor(listing.price + gasWei);
        if (!units) {
            _zetStatus(QStringLiteral("this price is larger than the biggest denomination the pot pays out"));
            co_return;
        }
        const QString address = key->_adresMet(WalletKey::addressDomain()).toLower();
        const BigInt have = co_await _saldoVan(address, weg.lane->pad, Route::torOnly);
        if (!self)
            co_return;
        if (have < listing.price + gasWei) {
            // The pool pays out whole denominations only: the refusal names the one this takes.
            const std::int64_t pool = _root ? poolOf(*_root).total() : 0;
            if (pool < *units) {
                _zetStatus(QStringLiteral("this takes ") + qmkText(*units)
                           + QStringLiteral(" QUEN out of the pool — it pays out 0.1, 1, 10, 100 or 1000 QUEN at a time, "
                                            "the smallest that covers the price and its gas — and the pool holds ")
                           + qmkText(pool) + QStringLiteral(" QUEN. Nothing was sent."));
                co_return;
            }
            const bool filled = co_await _vulUitDePot(address, *units);
            if (!self || !filled)
                co_return;
        }
        const bool ok = co_await _call(order, QStringLiteral("paying the seller from a fresh address"), kKoopGas, key,
                                       listing.price, weg);
        if (ok && self) {
            setTab(1);
            _zetStatusVan(b, QStringLiteral("bought under a fresh address"));
            if (_wallet && _wallet->seed()) {
                const ChatIdentity identity = ChatIdentity::voorBestelling(*_wallet->seed(), *slot);
                co_await _meldAanVerkoper(listing, address, identity, std::int64_t(*slot), weg);
            }
        }
        if (self)
            co_await _leesRestjes();
        co_return;
    }

    const bool ok = co_await _call(order, QStringLiteral("paying the seller"), kKoopGas, std::nullopt, listing.price, weg);
    if (!self)
        co_return;
    setTab(1);
    if (ok && _wallet && _wallet->seed()) {
        const ChatIdentity identity = ChatIdentity::fromSeed(*_wallet->seed());
        co_await _meldAanVerkoper(listing, _mijnAdres(*weg.lane).value_or(QString()), identity, std::nullopt, weg);
    }
}

QCoro::Task<void> MarketSectionState::_meldAanVerkoper(Listing listing, QString address, ChatIdentity identity,
                                                       std::optional<std::int64_t> bestelling, MarktWeg weg)
{
    QPointer<MarketSectionState> self(this);
    const QString text = _koopBericht.trimmed();
    if (text.isEmpty())
        co_return;
    if (listing.card.id.isEmpty()) {
        _zetStatus(QStringLiteral("the seller has been paid, but they put no chat id on the listing — there is no way to "
                                  "reach them from here"));
        co_return;
    }
    // What outlives the screen: the book the order was paid in, the feed and the root's service
    // and chat store.
    const QPointer<MarketBook> b = weg.book;
    const QPointer<ChainFeed> feed = _feed;
    const QPointer<OrvaneProvider> root = _root;
    const QString buyer = address.toLower();
    const QStringList buyers{buyer};
    const QString contract = b ? b->contract() : QString();
    const std::optional<WalletKey> koper = _koperSleutel(buyer);

    std::optional<std::int64_t> orderId;
    for (int attempt = 0; attempt < kZoekPogingen && !orderId; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(_zoekWacht);
        // The screen's sync reads that book while the screen shows it; otherwise it is read alone.
        if (self && book() == b)
            co_await _sync();
        else if (b)
            co_await b->refresh();
        if (!b)
            co_return;
        for (const Order &o : b->ordersOfAny(buyers)) {
            if (o.l == listing.id) {
                orderId = o.id;
                break;
            }
        }
    }
    if (!orderId) {
        if (self && b)
            _zetStatusVan(b, QStringLiteral("the order went through, but it has not turned up in the list yet, so your "
                                            "message is still here. Open it under ORDERS and send it with MESSAGE THE "
                                            "SELLER."));
        co_return;
    }
    if (!root || !feed)
        co_return;
    try {
        const FeedStand stand{feed->chainId(), feed->tip(), gevraagdWerk(feed)};
        const std::optional<QString> bewijs = koper && !contract.isEmpty()
            ? std::optional<QString>(Bestelbericht::bewijs(*koper, contract, *orderId, identity.id()))
            : std::nullopt;
        // Written down in the chat before it leaves, and recorded there once it went.
        co_await Bestelbericht::stuur(chatOf(*root), bestelling, root->api(), *orderId, stand, feed->freeLane(),
                                      listing.card.id, text, identity, weg.route(), bewijs);
        if (self) {
            _koopBericht.clear();
            _zetStatusVan(b, QStringLiteral("order #") + QString::number(*orderId)
                                 + QStringLiteral(" placed, and the seller has your message"));
        }
    } catch (const BerichtOnzekerError &e) {
        // It waits in the chat now: sent from here again, it could arrive twice.
        if (self) {
            _koopBericht.clear();
            _zetStatusVan(b, QStringLiteral("order #") + QString::number(*orderId)
                                 + QStringLiteral(" is placed and the seller has been paid; ") + e.text());
        }
    } catch (const std::exception &e) {
        if (self)
            _zetStatusVan(b, QStringLiteral("order #") + QString::number(*orderId)
                                 + QStringLiteral(" is placed and the seller has been paid, but the message did not go "
                                                  "out: ")
                                 + MarktTekst::_kort(displayText(e)));
    }
}

QCoro::Task<void> MarketSectionState::_betaalTerug(Order order)
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    const MarktWeg weg = _weg();
    MarketBook *b = weg.book;
    if (!b)
        co_return;
    const QPointer<MarketBook> guard(b);
    const std::optional<QString> coin = co_await b->valutaOpKeten(order.l);
    if (!self || !guard)
        co_return;
    if (!coin) {
        _zetStatus(QStringLiteral("could not ask the chain which coin this order was paid in — nothing was sent"));
        co_return;
    }
    if (!coin->isEmpty()) {
        _zetStatus(QStringLiteral("this order was paid in a token, not in ") + munt()
                   + QStringLiteral(" — refund it outside this app; nothing was sent"));
        co_return;
    }
    QVariantMap dialog;
    // In the coin the chain just said the order was paid in (the lane's), whatever the book's copy
    // of the listing says.
    dialog[QStringLiteral("title")] =
        QStringLiteral("REFUND ") + MarktTekst::_prijsVeld(order.p, MarktTekst::kMuntDecimalen) + QLatin1Char(' ')
        + guard->lane().symbool + QLatin1Char('?');
    dialog[QStringLiteral("text")] = QStringLiteral("This comes out of your own balance and goes to the buyer. There is "
                                                    "nothing held here to give back — you were paid when they ordered.");
    dialog[QStringLiteral("no")] = QStringLiteral("CANCEL");
    dialog[QStringLiteral("yes")] = QStringLiteral("REFUND");
    const bool yes = co_await _vraag(dialog);
    if (!self || !yes)
        co_return;
    co_await _call(Market::withId(Market::refund(), order.id), QStringLiteral("refunding"), kGas, std::nullopt, order.p,
                   weg);
}

QCoro::Task<void> MarketSectionState::_list()
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    // The market the form was begun in, whatever the screen shows now.
    const std::optional<Formulier> begonnen = _formulier;
    const MarktWeg weg = begonnen ? begonnen->weg : _weg();
    const QString name = _naam.trimmed();
    if (name.isEmpty()) {
        _zetStatus(QStringLiteral("give it a name people can recognise"));
        co_return;
    }
    // A price or a count the contract's words cannot hold is refused here: signed, it would
    // only revert at a cost.
    const MarktTekst::Prijs price = MarktTekst::_prijsUit(_prijs, munt(), MarktTekst::kMuntDecimalen);
    if (!price.wei) {
        _zetStatus(price.weigering);
        co_return;
    }
    const std::int64_t stock = MarktTekst::_stuks(_voorraad).value_or(0);
    if (stock <= 0) {
        _zetStatus(QStringLiteral("how many do you have?"));
        co_return;
    }
    const std::optional<std::int64_t> window = _venterInSeconden(_terugDagen);
    if (!window)
        co_return;
    // Its route gone (no way into Tor now), nothing goes up: not in the open instead.
    if (const QString dicht = _wegDicht(weg.route()); !dicht.isEmpty()) {
        _zetStatus(dicht);
        co_return;
    }
    // It goes up as the form says, or not at all: the wallet open now may trade as someone else.
    if (begonnen && !begonnen->adres.isEmpty() && _handelsadres(weg) != begonnen->adres) {
        _zetStatus(QStringLiteral("this form was begun as ") + _adresKort(begonnen->adres)
                   + QStringLiteral(", and the wallet does not trade as that now — nothing was listed. Empty the form "
                                    "to begin it again."));
        co_return;
    }
    ListingCard card;
    card.t = name;
    card.d = _omschrijving.trimmed();
    card.c = _categorie.trimmed();
    // The hidden shop has a chat identity of its own: the one the user gives their contacts would
    // tie the shop to them and to their open listings.
    card.id = weg.verborgen ? _winkelChatId() : _chatId();
    const QString data = Market::listCall(*price.wei, stock, *window, card.encode());
    const bool ok = co_await _call(data, QStringLiteral("putting it up"), kLijstGas, std::nullopt, 0, weg);
    if (!self || !ok)
        co_return;
    _naam.clear();
    _omschrijving.clear();
    _categorie.clear();
    _prijs.clear();
    _formulier.reset();
    _voorraad = QStringLiteral("1");
    _tab = 2;
    Q_EMIT changed();
}

QCoro::Task<void> MarketSectionState::_change(Listing listing)
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    const MarktWeg weg = _weg();
    // A listing in a token counts in the token's decimals, as it was put up: read at 18, a typed
    // "2" of a token of 6 decimals would ask a million times the price.
    int decimals = MarktTekst::kMuntDecimalen;
    if (listing.inToken()) {
        const QPointer<MarketBook> guard(weg.book);
        if (!guard)
            co_return;
        QCoro::Task<std::optional<int>> asking = guard->tokenDecimalen(listing.tk);
        const std::optional<int> counted = co_await std::move(asking);
        if (!self || !guard)
            co_return;
        if (!counted) {
            _zetStatus(QStringLiteral("could not ask the chain how this listing's token counts — nothing was changed"));
            co_return;
        }
        decimals = *counted;
    }
    // The price exactly as it stands: a field cut to fewer digits would write a different price
    // back (a price below a millionth would become 0).
    const QString priceText = exactUnits(listing.price, decimals);
    QVariantMap fields;
    fields[QStringLiteral("price")] = priceText;
    fields[QStringLiteral("stock")] = QString::number(listing.stock);
    const QString daysText = MarktTekst::_days(listing.rw);
    fields[QStringLiteral("days")] = daysText;
    fields[QStringLiteral("open")] = listing.open;
    QVariantMap dialog;
    dialog[QStringLiteral("kind")] = QStringLiteral("change");
    dialog[QStringLiteral("title")] = QStringLiteral("CHANGE");
    dialog[QStringLiteral("priceHint")] = QStringLiteral("price in ") + _munt(listing);
    dialog[QStringLiteral("fields")] = fields;
    dialog[QStringLiteral("text")] = QStringLiteral("The description stays as it is. An offer people can silently rewrite "
                                                    "after you bought is not an offer — and orders already placed keep the "
                                                    "clocks they were bought under.");
    dialog[QStringLiteral("no")] = QStringLiteral("CANCEL");
    dialog[QStringLiteral("yes")] = QStringLiteral("SAVE");
    const bool yes = co_await _vraag(dialog);
    if (!self || !yes)
        co_return;
    const QVariantMap answer = _dialoogVelden;
    const QString typed = answer.value(QStringLiteral("price")).toString();
    // A price field left as it was keeps the price as it is; a new one is read as a listing's is.
    const MarktTekst::Prijs price = typed == priceText ? MarktTekst::Prijs{listing.price, {}}
                                                       : MarktTekst::_prijsUit(typed, _munt(listing), decimals);
    if (!price.wei) {
        _zetStatus(price.weigering == QStringLiteral("that is not an amount") ? QStringLiteral("that is not a number")
                                                                              : price.weigering);
        co_return;
    }
    // A negative count, or one beyond what the contract holds, is not a number of things left.
    const std::optional<std::int64_t> stock = MarktTekst::_stuks(answer.value(QStringLiteral("stock")).toString());
    if (!stock) {
        _zetStatus(QStringLiteral("that is not a number"));
        co_return;
    }
    // The window is shown to a hundredth of a day: a field left as it was keeps it to the second.
    const QString days = answer.value(QStringLiteral("days")).toString();
    const std::optional<std::int64_t> window = days == daysText ? std::optional<std::int64_t>(listing.rw)
                                                                : _venterInSeconden(days);
    if (!window)
        co_return;
    const bool open = answer.value(QStringLiteral("open")).toBool();
    co_await _call(Market::changeCall(listing.id, *price.wei, *stock, open, *window), QStringLiteral("changing it"), kGas,
                   std::nullopt, 0, weg);
}

QCoro::Task<void> MarketSectionState::_diagnose()
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    const QString onion = ApiService::onionAdres;
    if (onion.isEmpty()) {
        _zetStatus(QStringLiteral("this device is not set up for Tor"));
        co_return;
    }
    _zetStatus(QStringLiteral("testing the route… this takes up to a minute"));
    QString text;
    try {
        text = co_await onionDiagnose(onion, Config::current().onion());
    } catch (const std::exception &e) {
        text = displayText(e);
    }
    if (!self)
        co_return;
    _zetStatus(text);
}

} // namespace qm
