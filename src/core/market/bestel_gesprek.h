#pragma once
// Which order a conversation of the chat is about. Order ids are public on the chain, so anybody
// can write a text that starts "#42 ·" to the shop's id: such a head names the order only with
// the word of the order's buyer. On the buyer's side that is the user's own note, sent from the
// order's identity; on the seller's side a note whose proof was signed by the key that paid for
// the order (Bestelbericht::bewijs) for the very id that wrote it.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

class ChatBook;
class MarketBook;
struct ChatMessage;
struct Listing;
struct Order;

// The long form of a chat id (ChatIdentity::canonical); "" for one that does not read.
QString langeChatId(const QString &id);

// A received note about `order` from the id its buyer vouched for: it came one to one from the id
// it names, its tag checks, and its proof was signed by the key that paid for the order in `book`.
// A proof is read (a key recovery) once per process for what it is read with, however often asked.
bool vanDeKoper(const ChatMessage &note, const MarketBook &book, const Order &order);
// How many proofs this process has read so far (each a key recovery).
int bewijzenGelezen();

struct BestelGesprek {
    std::int64_t order = 0;
    // The listing of the order, in the book that holds it; null when no book given holds it yet.
    // Valid until that book next changes.
    const Listing *listing = nullptr;
};

// The order the conversation `conversation` of `chat` is about, as its buyer said: held from an
// order's identity (the user bought), the first of the user's own notes there that names an order;
// held from the shop's identity `shopId` (the user sold), the first received note that names an
// order of a listing under `shopId` in one of `markets` and comes from that order's buyer
// (vanDeKoper). None for any other conversation, and where no such note is.
std::optional<BestelGesprek> bestelGesprek(const ChatBook &chat, const QString &conversation, const QString &shopId,
                                           const std::vector<const MarketBook *> &markets);

} // namespace qm
