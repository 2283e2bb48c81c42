// The MARKET section's order notes: writing to the seller of an order from the identity that
// bought it, and the notes of an order on its card.

#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "base/error.h"
#include "chat/chat_book.h"
#include "crypto/chat_identity.h"
#include "market/market_book.h"
#include "market/market_tekst.h"
#include "platform/clock.h"
#include "wallet/wallet.h"

#include <QRegularExpression>

namespace qm {

namespace {

constexpr int kZichtbareNotities = 4;

} // namespace

FeedStand MarketSectionState::_feedStand() const
{
    if (!_feed)
        return {};
    return FeedStand{_feed->chainId(), _feed->tip(), _feed->freeWorkBits()};
}

void MarketSectionState::messageSeller(qint64 orderId)
{
    const MarketBook *b = book();
    if (!b)
        return;
    const auto it = b->orders().find(orderId);
    if (it == b->orders().end())
        return;
    _start(_berichtBijBestelling(it->second));
}

QCoro::Task<void> MarketSectionState::_berichtBijBestelling(Order order)
{
    QPointer<MarketSectionState> self(this);
    const MarketBook *b = book();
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
    _koopBericht.clear();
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
    const FeedStand stand = _feedStand();
    const QString messenger = _feed ? _feed->freeLane() : QString();

    _zetBusy(true);
    try {
        const QString hash =
            co_await Bestelbericht::stuur(root->api(), order.id, stand, messenger, sellerId, text, identity);
        // The chat store is the app's, not the screen's: the sent note is recorded either way.
        if (root)
            chatOf(*root).remember(sellerId, Bestelbericht::kop(order.id) + QLatin1Char(' ') + text,
                                   Clock::current().nowSeconds(), hash, bestelling);
        if (self) {
            _koopBericht.clear();
            _zetStatus(QStringLiteral("the seller has your message"));
        }
    } catch (const std::exception &e) {
        if (self)
            _zetStatus(MarktTekst::_kort(displayText(e)));
    }
    if (self)
        _zetBusy(false);
}

QVariantMap MarketSectionState::_bestelBerichten(const Order &order) const
{
    QVariantMap out;
    QVariantList rows;
    QString more;
    if (_root) {
        static const QRegularExpression head(QStringLiteral("^#\\d+ \u00b7 "));
        const std::vector<ChatMessage> notes = chatOf(*_root).bijBestelling(order.id);
        for (std::size_t i = 0; i < notes.size() && i < std::size_t(kZichtbareNotities); ++i) {
            QVariantMap row;
            row[QStringLiteral("mine")] = notes[i].mine;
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
