#pragma once
// An order note: a chat message to a listing's seller about one order (where to send it, a size, a
// question), sealed to the chat id on the listing's card and sent on the own chain's gas-free lane.
// Nothing of it goes into the market contract. Its head ("#12 · ") lets the chat store find the
// notes of an order.

#include "base/error.h"
#include "crypto/chat_identity.h"
#include "crypto/wallet_key.h"
#include "services/route.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace qm {

class ApiService;
class ChatBook;

// A note that may have gone: it waits, written down, in the chat's composer of its conversation.
QM_DECLARE_ERROR(BerichtOnzekerError);

// What a note needs of the chain feed at the moment it is sent.
struct FeedStand {
    std::int64_t chainId = 0;     // 0 until the feed's first answer
    QString tip;                  // the latest block hash, the stamp's anchor
    std::int64_t freeWorkBits = 0;
};

class Bestelbericht {
public:
    Bestelbericht() = delete;

    // What BerichtOnzekerError says.
    static const QString kMisschienWeg;

    // "#" + the order id + " ·" (a blank and the middle dot).
    static QString kop(std::int64_t order);

    // Seals head + " " + text from `identity` to the seller's chat id and signs it for the messenger
    // contract, signed by the box's one-time key (nonce 0, gas price 0, gas 150000), with the anchor
    // and the stamp appended when the chain asks for work. `bewijs` (see bewijs()) goes with the
    // envelope when there is one. Yields the raw signed transaction; nothing is sent (stuur() alone
    // sends a note of this device: it writes it down first). SealedException for no messenger or an
    // invalid chat id; nothing is signed before the feed has given its chain id, nor for an id
    // other than the own chain's (eigenKetenTekenId).
    //
    // A note finishes whether or not the screen that asked for it stays; only the end of the
    // process stops its stamp search (StampCancelled), so that closing the app waits for no stamp.
    static QCoro::Task<QString> teken(std::int64_t order, FeedStand feed, QString messenger, QString sellerChatId,
                                      QString text, ChatIdentity identity, std::optional<QString> bewijs = std::nullopt);

    // Signs the note as teken() does and writes it down in `book` (the open wallet's chat store) as
    // a send under way in the seller's conversation held from order identity `bestelling` (none:
    // the own one), with its route, before it leaves; sends it by `route` (the route of the order
    // the note is about) once that is on disk, and records it in that conversation once it went.
    // Yields the transaction hash. The chain's refusal lets the record go and passes through; a
    // note that may have gone (its answer lost, the program's end) stays written down and goes to
    // the chat's composer of that conversation, to be sent again from there as the same
    // transaction, and BerichtOnzekerError says so. After a kill the chat brings it back there at
    // the next start. Nothing leaves when it cannot be written down.
    static QCoro::Task<QString> stuur(ChatBook &book, std::optional<std::int64_t> bestelling,
                                      std::shared_ptr<ApiService> api, std::int64_t order, FeedStand feed,
                                      QString messenger, QString sellerChatId, QString text, ChatIdentity identity,
                                      Route route, std::optional<QString> bewijs = std::nullopt);

    // Order ids are public, so anybody can write a note that names one. What ties a note to the
    // order is its proof: the key that paid for the order signs
    // keccak256("quenmark/market/order-note/v1" || the contract's 20 bytes || the order id as a
    // 32-byte word || the writer's long chat id in UTF-8), as r, s (64 hex digits each) and the
    // recovery id (2 hex digits). ArgumentError for a contract that is not an address or a chat id
    // that does not read.
    static QString bewijs(const WalletKey &buyer, const QString &contract, std::int64_t order, const QString &chatId);
    // The address that signed such a proof (lower case: the own chain's form, or the Ethereum one
    // when `eigenAdres` is false); none when it does not read.
    static std::optional<QString> koperVan(const QString &bewijs, const QString &contract, std::int64_t order,
                                           const QString &chatId, bool eigenAdres);

    // Notes whose stamp is being searched, counted (the end of the process waits for them).
    static int lopend();

    static constexpr std::int64_t kGas = 150000;
};

} // namespace qm
