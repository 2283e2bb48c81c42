#pragma once
// A chat identity: a spend key and a viewing key derived from the wallet seed. Its public half,
// the two compressed public keys, is the chat id users exchange ("qmkid1…" or "qmkid:…").
// The own identity lives at m/44'/7979'/0'/3/0 and /1; order slot n at /3/2n and /3/(2n+1), the
// hidden shop at /3/16 and /3/17.

#include "crypto/hex.h"
#include "crypto/stealth.h"

#include <QString>
#include <cstdint>

namespace qm {

class HdNode;

class ChatIdentity {
public:
    explicit ChatIdentity(StealthKeys keys);

    // The own identity of a 64-byte wallet seed. Seed errors (HdException) pass through.
    static ChatIdentity fromSeed(ByteView seed);
    // The same from the seed's master node (HdNode::fromSeed), for callers that already hold it.
    static ChatIdentity fromMaster(const HdNode &master);
    // The identity of order slot n >= 1; n < 1 raises ArgumentError "bestelnummer begint bij een".
    static ChatIdentity voorBestelling(ByteView seed, std::int64_t n);
    static ChatIdentity voorBestellingFromMaster(const HdNode &master, std::int64_t n);
    // The hidden shop's identity, the one its listings carry so that nothing on them points at the
    // own identity. It is number kWinkel in the order identities' scheme (chat keys 16 and 17),
    // past the seven buy slots: the chat opens what is sent to it and answers from it as it does
    // for an order identity.
    static constexpr std::int64_t kWinkel = 8;
    static ChatIdentity voorWinkel(ByteView seed);

    const StealthKeys &keys() const { return _keys; }
    // The two compressed public keys, spend first.
    const MetaAddress &metaAddress() const { return _public; }

    // "qmkid1" + 132 lower-case hex digits (spend key, viewing key).
    QString id() const;
    // "qmkid:" + URL-safe base64 of the 66 key bytes without "=": 94 characters.
    QString compact() const;
    // First 13 characters of id(), "…", last 6: for display only. (`short` is a C++ keyword.)
    QString shortId() const;

    // Reads a long or compact id; SealedException with the user's text on any refusal.
    static MetaAddress decode(const QString &text);
    // decode() written back in the long form.
    static QString canonical(const QString &text);
    // The long id of a meta-address.
    static QString idOf(const MetaAddress &address);

private:
    StealthKeys _keys;
    MetaAddress _public;
};

} // namespace qm
