#include "market/bestel_gesprek.h"

#include "chat/chat_book.h"
#include "crypto/chat_identity.h"
#include "market/bestelbericht.h"
#include "market/market_book.h"

#include <QHash>

#include <deque>
#include <mutex>

namespace qm {

QString langeChatId(const QString &id)
{
    try {
        return ChatIdentity::canonical(id);
    } catch (const std::exception &) {
        return {};
    }
}

namespace {

// What a proof was read as, by everything its reading takes: a proof is a key recovery, and the
// chat screen asks again at every change of a market book or of the conversation. Anybody can
// send the shop many notes that name a real order with a proof that is none, so each is read once.
// Kept to a bound; past it the oldest half goes.
class GelezenBewijzen {
public:
    std::optional<QString> signer(const QString &bewijs, const QString &contract, std::int64_t order,
                                  const QString &from, bool eigenAdres)
    {
        const QString key = bewijs + QLatin1Char('\x1f') + contract + QLatin1Char('\x1f') + QString::number(order)
                            + QLatin1Char('\x1f') + from + QLatin1Char('\x1f') + QLatin1Char(eigenAdres ? '1' : '0');
        {
            const std::lock_guard<std::mutex> lock(_lock);
            if (const auto known = _gelezen.constFind(key); known != _gelezen.cend())
                return *known;
        }
        std::optional<QString> read = Bestelbericht::koperVan(bewijs, contract, order, from, eigenAdres);
        const std::lock_guard<std::mutex> lock(_lock);
        ++_teller;
        if (!_gelezen.contains(key)) {
            _gelezen.insert(key, read);
            _volgorde.push_back(key);
            if (_volgorde.size() > kMax) {
                for (std::size_t i = 0; i < kMax / 2; ++i)
                    _gelezen.remove(_volgorde[i]);
                _volgorde.erase(_volgorde.begin(), _volgorde.begin() + std::ptrdiff_t(kMax / 2));
            }
        }
        return read;
    }
    int teller()
    {
        const std::lock_guard<std::mutex> lock(_lock);
        return _teller;
    }

private:
    static constexpr std::size_t kMax = 16384;
    std::mutex _lock;
    QHash<QString, std::optional<QString>> _gelezen;
    std::deque<QString> _volgorde;
    int _teller = 0;
};

GelezenBewijzen &gelezenBewijzen()
{
    static GelezenBewijzen bewijzen;
    return bewijzen;
}

} // namespace

bool vanDeKoper(const ChatMessage &note, const MarketBook &book, const Order &order)
{
    if (note.mine || note.ok != true || !note.from || gesprekPeer(note.peer) != *note.from || !note.bewijs)
        return false;
    const std::optional<QString> signer =
        gelezenBewijzen().signer(*note.bewijs, book.contract(), order.id, *note.from, book.lane().eigenAdres);
    return signer && *signer == order.b.toLower();
}

int bewijzenGelezen()
{
    return gelezenBewijzen().teller();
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
