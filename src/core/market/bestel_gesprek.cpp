#include "market/bestel_gesprek.h"

#include "chat/chat_book.h"
#include "crypto/chat_identity.h"
#include "market/bestelbericht.h"
#include "market/market_book.h"

namespace qm {

QString langeChatId(const QString &id)
{
    try {
        return ChatIdentity::canonical(id);
    } catch (const std::exception &) {
        return {};
    }
}

bool vanDeKoper(const ChatMessage &note, const MarketBook &book, const Order &order)
{
    if (note.mine || note.ok != true || !note.from || gesprekPeer(note.peer) != *note.from || !note.bewijs)
        return false;
    const std::optional<QString> signer =
        Bestelbericht::koperVan(*note.bewijs, book.contract(), order.id, *note.from, book.lane().eigenAdres);
    return signer && *signer == order.b.toLower();
}

std::optional<BestelGesprek> bestelGesprek(const ChatBook &chat, const QString &conversation, const QString &shopId,
                                           const std::vector<const MarketBook *> &markets)
{
    const std::optional<std::int64_t> identity = chat.bestellingVoor(conversation);
    if (!identity)
        return std::nullopt;
    const bool shop = *identity == ChatIdentity::kWinkel;
    // The seller's id on the listing: the peer's where an order's identity bought, the shop's
    // where the shop sold.
    const QString seller = langeChatId(shop ? shopId : gesprekPeer(conversation));
    // The listing of `order` under that seller in the first book that holds it and `fits`.
    const auto listingOf = [&](std::int64_t order, const auto &fits) -> const Listing * {
        for (const MarketBook *market : markets) {
            const auto found = market->orders().find(order);
            const Listing *listing = found != market->orders().end() ? market->listing(found->second.l) : nullptr;
            if (listing && !seller.isEmpty() && langeChatId(listing->card.id) == seller && fits(*market, found->second))
                return listing;
        }
        return nullptr;
    };
    for (const auto &[order, note] : chat.bestelKoppen(conversation)) {
        if (!shop) {
            // The user's own note, from the identity that paid.
            if (note->mine)
                return BestelGesprek{order, listingOf(order, [](const MarketBook &, const Order &) { return true; })};
            continue;
        }
        if (note->mine)
            continue;
        const ChatMessage &said = *note;
        const auto fromBuyer = [&said](const MarketBook &market, const Order &o) { return vanDeKoper(said, market, o); };
        if (const Listing *listing = listingOf(order, fromBuyer))
            return BestelGesprek{order, listing};
    }
    return std::nullopt;
}

} // namespace qm
