// The MARKET section's order notes: writing to the seller of an order from the identity that
// bought it, and the notes of an order on its card, read through the chat store by the market
// itself.

#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/error.h"
#include "chat/chat_book.h"
#include "crypto/chat_identity.h"
#include "crypto/keccak.h"
#include "market/bestel_gesprek.h"
#include "market/market_book.h"
#include "market/market_tekst.h"
#include "platform/clock.h"
#include "services/api_service.h"
#include "wallet/wallet.h"

#include <QRegularExpression>
#include <QSet>

namespace qm {

namespace {

constexpr int kZichtbareNotities = 4;

} // namespace

FeedStand MarketSectionState::_feedStand() const
{
    if (!_feed)
        return {};
    return FeedStand{_feed->chainId(), _feed->tip(), gevraagdWerk(_feed)};
}

void MarketSectionState::messageSeller(qint64 orderId)
{
    const MarketBook *b = book();
    if (!b)
        return;
    const auto it = b->orders().find(orderId);
    if (it == b->orders().end() || busy())
        return;
    _start(_berichtBijBestelling(it->second));
}

QCoro::Task<void> MarketSectionState::_berichtBijBestelling(Order order)
{
    const Bezig bezig(this);
    QPointer<MarketSectionState> self(this);
    // The market of the order card the user pressed, and its route, to the end.
    const MarktWeg weg = _weg();
    const QPointer<MarketBook> b = weg.book;
    const Listing *listing = b ? b->listing(order.l) : nullptr;
    if (!_wallet || !_wallet->seed() || !_root) {
        _zetStatus(QStringLiteral("unlock your wallet first"));
        co_return;
    }
    if (!listing || listing->card.id.isEmpty()) {
        _zetStatus(QStringLiteral("this seller left no chat id on the listing, so there is no way to reach them from here"));
        co_return;
    }
    const QString sellerId = listing->card.id;
    // The field keeps what it holds: a purchase whose note could not go yet left it there.
    QVariantMap dialog;
    dialog[QStringLiteral("title")] = QStringLiteral("TO THE SELLER · ORDER #") + QString::number(order.id);
    dialog[QStringLiteral("field")] = QStringLiteral("buyMessage");
    dialog[QStringLiteral("hint")] = QStringLiteral("size, where to send it, a question");
    dialog[QStringLiteral("text")] = QStringLiteral("Sealed for this seller and sent as a message. It does not go on the chain.");
    dialog[QStringLiteral("no")] = QStringLiteral("CANCEL");
    dialog[QStringLiteral("yes")] = QStringLiteral("SEND");
    const bool yes = co_await _vraag(dialog);
    if (!self || !yes)
        co_return;
    const QString text = _koopBericht.trimmed();
    if (text.isEmpty() || !_wallet || !_wallet->seed() || !_root)
        co_return;

    // The order identity of the slot that paid, so the seller can answer without learning who
    // else the buyer is.
    const qsizetype slot = _marktAdressen().indexOf(order.b.toLower());
    const SecretBytes seed = *_wallet->seed();
    const ChatIdentity identity = slot >= 1 ? ChatIdentity::voorBestelling(seed, slot) : ChatIdentity::fromSeed(seed);
    const std::optional<std::int64_t> bestelling = slot >= 1 ? std::optional<std::int64_t>(slot) : std::nullopt;
    const QPointer<OrvaneProvider> root = _root;
    const QString messenger = _feed ? _feed->freeLane() : QString();
    // A note from an order's identity, or about an order of the hidden market, goes through Tor
    // alone: sent in the open, it would tie that order to this device. Without a way into Tor
    // nothing is sent.
    const Route route = weg.verborgen || slot >= 1 ? Route::torOnly : Route::ordinary;
    if (const QString dicht = _wegDicht(route); !dicht.isEmpty()) {
        _zetStatus(dicht);
        co_return;
    }
    // The key that paid vouches for the identity, so the seller can tell the buyer's notes from
    // anybody's that name the order.
    const std::optional<WalletKey> koper = _koperSleutel(order.b);
    const QString contract = b ? b->contract() : QString();
    const std::optional<QString> bewijs = koper && !contract.isEmpty()
        ? std::optional<QString>(Bestelbericht::bewijs(*koper, contract, order.id, identity.id()))
        : std::nullopt;

    try {
        // The chain's ask of work as it stands now; one that cannot be met is refused in words.
        const FeedStand stand = _feedStand();
        // The chat store is the app's, not the screen's: the note is written down there before it
        // leaves and recorded there once it went, whether or not the screen stays.
        co_await Bestelbericht::stuur(chatOf(*root), bestelling, root->api(), order.id, stand, messenger, sellerId,
                                      text, identity, route, bewijs);
        if (self) {
            _koopBericht.clear();
            _zetStatus(QStringLiteral("the seller has your message"));
        }
    } catch (const BerichtOnzekerError &e) {
        // It waits in the chat now: sent from here again, it could arrive twice.
        if (self) {
            _koopBericht.clear();
            _zetStatus(e.text());
        }
    } catch (const std::exception &e) {
        if (self)
            _zetStatus(MarktTekst::_kort(displayText(e)));
    }
}

std::optional<WalletKey> MarketSectionState::_koperSleutel(const QString &buyer) const
{
    if (!_wallet)
        return std::nullopt;
    const QString who = buyer.toLower();
    const qsizetype slot = _marktAdressen().indexOf(who);
    if (slot >= 1)
        return _wallet->marketKeyAt(std::uint32_t(slot));
    const std::optional<Account> account = _wallet->current();
    const MarketBook *b = book();
    if (account && (b ? b->lane() : marktBaan()).adresVan(account->key()) == who)
        return account->key();
    return std::nullopt;
}

namespace {

// A message that came one to one from the id it names, with a tag that checks (to whichever of
// the user's identities).
bool echtVan(const ChatMessage &m)
{
    return !m.mine && m.ok == true && m.from && gesprekPeer(m.peer) == *m.from;
}

// Who an own message went to: its conversation's peer, in long form.
QString aanWie(const ChatMessage &m)
{
    return langeChatId(gesprekPeer(m.peer));
}

} // namespace

struct MarketSectionState::Identiteiten {
    ChatIdentity own;
    std::vector<OrderIdentity> orders;
};

void MarketSectionState::_opWallet()
{
    // What was worked out from the wallet goes with it: another wallet's market addresses would
    // show its orders and lend its buy slots. What the section said, the sell form and the note
    // typed for a seller go when another wallet (or none) is open; what was kept for that one
    // comes back.
    _identiteiten.reset();
    _adressen.clear();
    const QString wie = _welkeWallet();
    if (wie != _walletVan) {
        _walletVan = wie;
        _naam.clear();
        _omschrijving.clear();
        _categorie.clear();
        _prijs.clear();
        _voorraad = QStringLiteral("1");
        _koopBericht.clear();
        _terugDagen = QStringLiteral("14");
        _neemConcept();
        _zetStatus(QString());
    }
    _opBoek();
}

QCoro::Task<void> MarketSectionState::_leesBerichten(Route route)
{
    if (!_root || !_feed || !_wallet || !_wallet->isOpen() || !_wallet->seed())
        co_return;
    QPointer<MarketSectionState> self(this);
    _volgChat();
    const QPointer<ChatBook> chat = &chatOf(*_root);
    if (!chat->open()) {
        co_await chat->gelezen();
        if (!self || !chat || !chat->open() || !_wallet || !_wallet->seed())
            co_return;
    }
    if (!_identiteiten) {
        const SecretBytes &seed = *_wallet->seed();
        _identiteiten = std::make_shared<const Identiteiten>(Identiteiten{ChatIdentity::fromSeed(seed), bestelIdentiteiten(seed)});
    }
    const std::shared_ptr<const Identiteiten> wie = _identiteiten;
    const QStringList candidates = chatCandidates(_feed->freeLane(), _feed->accounts());
    co_await chat->discover(candidates, route);
    if (!chat)
        co_return;
    co_await chat->scan(wie->own, wie->orders, route);
}

void MarketSectionState::_volgChat() const
{
    if (!_root || _gevolgdeChat)
        return;
    // The cards show what the chat store holds: they follow it (the property reads are const).
    auto *self = const_cast<MarketSectionState *>(this);
    self->_gevolgdeChat = &chatOf(*_root);
    connect(self->_gevolgdeChat, &ChatBook::changed, self, &MarketSectionState::changed);
}

std::vector<ChatMessage> MarketSectionState::_notenVan(const Order &order, bool seller) const
{
    std::vector<ChatMessage> out;
    const MarketBook *b = book();
    if (!_root || !b)
        return out;
    _volgChat();
    const std::vector<ChatMessage> all = chatOf(*_root).bijBestelling(order.id);
    if (!seller) {
        // The buyer hears only from the chat id the seller put on the listing.
        const Listing *listing = b->listing(order.l);
        const QString them = listing ? langeChatId(listing->card.id) : QString();
        if (them.isEmpty())
            return out;
        for (const ChatMessage &m : all) {
            if (m.mine ? aanWie(m) == them : echtVan(m) && *m.from == them)
                out.push_back(m);
        }
        return out;
    }
    // The seller hears only from the writers the order's buyer vouched for, with the key that
    // paid for the order.
    QSet<QString> buyers;
    for (const ChatMessage &m : all) {
        if (vanDeKoper(m, *b, order))
            buyers.insert(*m.from);
    }
    for (const ChatMessage &m : all) {
        if (m.mine ? buyers.contains(aanWie(m)) : echtVan(m) && buyers.contains(*m.from))
            out.push_back(m);
    }
    return out;
}

QVariantMap MarketSectionState::_bestelBerichten(const Order &order, bool seller) const
{
    QVariantMap out;
    QVariantList rows;
    QString more;
    const std::vector<ChatMessage> notes = _notenVan(order, seller);
    if (!notes.empty()) {
        static const QRegularExpression head(QStringLiteral("^#\\d+ \u00b7 "));
        const ChatBook &chat = chatOf(*_root);
        for (std::size_t i = 0; i < notes.size() && i < std::size_t(kZichtbareNotities); ++i) {
            QVariantMap row;
            row[QStringLiteral("mine")] = notes[i].mine;
            // Who it is from: the contact's name where there is one, else the start of the id.
            row[QStringLiteral("from")] = notes[i].mine ? QStringLiteral("you") : chat.nameOf(*notes[i].from);
            QString text = notes[i].text;
            const QRegularExpressionMatch match = head.match(text);
            if (match.hasMatch())
                text.remove(0, match.capturedLength());
            row[QStringLiteral("text")] = text;
            rows.push_back(row);
        }
        if (notes.size() > std::size_t(kZichtbareNotities))
            more = QStringLiteral("and ") + QString::number(notes.size() - kZichtbareNotities)
                + QStringLiteral(" more, in CHAT");
    }
    out[QStringLiteral("rows")] = rows;
    out[QStringLiteral("more")] = more;
    return out;
}

} // namespace qm
