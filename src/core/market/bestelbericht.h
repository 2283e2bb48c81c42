#pragma once
// An order note: a chat message to a listing's seller about one order (where to send it, a size, a
// question), sealed to the chat id on the listing's card and sent on the own chain's gas-free lane.
// Nothing of it goes into the market contract. Its head ("#12 · ") lets the chat store find the
// notes of an order.

#include "crypto/chat_identity.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>

namespace qm {

class ApiService;

// What a note needs of the chain feed at the moment it is sent.
struct FeedStand {
    std::int64_t chainId = 0;     // 0 until the feed's first answer
    QString tip;                  // the latest block hash, the stamp's anchor
    std::int64_t freeWorkBits = 0;
};

class Bestelbericht {
public:
    Bestelbericht() = delete;

    // "#" + the order id + " ·" (a blank and the middle dot).
    static QString kop(std::int64_t order);

    // Seals head + " " + text from `identity` to the seller's chat id and sends it to the
    // messenger contract, signed by the box's one-time key (nonce 0, gas price 0, gas 150000), with
    // the anchor and the stamp appended when the chain asks for work. Yields the transaction hash.
    // SealedException for no messenger or an invalid chat id; nothing is signed before the feed
    // has given its chain id.
    static QCoro::Task<QString> stuur(std::shared_ptr<ApiService> api, std::int64_t order, FeedStand feed,
                                      QString messenger, QString sellerChatId, QString text,
                                      ChatIdentity identity);

    static constexpr std::int64_t kGas = 150000;
};

} // namespace qm
