#pragma once
// The double ratchet of one-to-one chat texts: a hash chain gives every message its own key, and a
// Diffie-Hellman step on secp256k1 starts a fresh chain whenever the other side shows a new
// ratchet key. The root comes from the two chat identities, so no handshake is needed.
//
// decrypt() works on a copy of the state and keeps it only when the body opens: a forged or
// damaged message changes nothing. The stored skipped keys are capped (oldest dropped first).

#include "crypto/hex.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

QM_DECLARE_ERROR(RatchetException);

struct RatchetHeader {
    Bytes pk;             // the sender's ratchet public key, 33 bytes
    std::int64_t pn = 0;  // length of the sender's previous chain
    std::int64_t n = 0;   // the message's number on its chain

    // {"pk": hex, "pn": integer, "n": integer}, in that order.
    nlohmann::ordered_json toJson() const;
    // None unless "pk" is 33 bytes of hex and "pn" and "n" are numbers from 0 to 9*10^15.
    static std::optional<RatchetHeader> fromJson(const nlohmann::ordered_json &map);
};

struct RatchetMessage {
    RatchetHeader h;
    Bytes body; // 12-byte nonce || AES-256-GCM ciphertext || 16-byte tag

    // {"h": header, "b64": standard base64 with padding}, compact.
    QString encode() const;
    // Also takes the body as hex under "b" when "b64" is absent. None on any failure.
    static std::optional<RatchetMessage> decode(const QString &text);
};

// hkdf("quenmark/ratchet/init/v1", no salt, _sharedFrom(otherPublic, ownPrivate)): the root that
// one side's spend key and the other's viewing key share.
SecretBytes ratchetRoot(ByteView ownPrivate, ByteView otherPublic);

class Ratchet {
public:
    // The most message keys one state keeps for messages that have not arrived yet.
    static constexpr std::size_t kMaxSkippedKeys = 1000;
    // The widest gap one message may ask to bridge.
    static constexpr std::int64_t kMaxSkip = 256;

    // A state that can send at once (the "out" side): a fresh ratchet key agreed with `otherPublic`.
    static Ratchet starting(const SecretBytes &root, ByteView otherPublic);
    // A state that waits for the first message (the "in" side), keyed by the own viewing scalar.
    static Ratchet receiving(const SecretBytes &root, const SecretBytes &ownPrivate);

    // RatchetException "this side has nothing to send with yet" without a sending chain.
    RatchetMessage encrypt(const QString &text);
    // The text, or none when the message does not open (the state is then unchanged).
    // RatchetException for a gap above kMaxSkip or a header key that is not a point.
    std::optional<QString> decrypt(const RatchetMessage &message);

    // The stored form: {"rk","sk","rp"?,"cs"?,"cr"?,"ns","nr","pn","sk_"}, compact.
    QString encode() const;
    static std::optional<Ratchet> decode(const QString &text);

    const Bytes &ownPublic() const { return _ownPublic; }
    // The other side's ratchet key this state last turned with; none before the first message.
    const std::optional<Bytes> &remotePublic() const { return _remote; }
    std::size_t skippedCount() const { return _skipped.size(); }
    bool hasSkipped(const std::string &key) const;
    std::int64_t sent() const { return _sent; }
    std::int64_t received() const { return _received; }

    // hex(pk) + ":" + n.
    static std::string _skipKey(ByteView pk, std::int64_t n);

private:
    Ratchet(SecretBytes root, SecretBytes ownPrivate, Bytes ownPublic) :
        _root(std::move(root)), _own(std::move(ownPrivate)), _ownPublic(std::move(ownPublic))
    {
    }

    void skipTo(std::int64_t until);
    void turn(const Bytes &pk);
    void storeSkipped(std::string key, SecretBytes mk);

    SecretBytes _root;
    SecretBytes _own;
    Bytes _ownPublic;
    std::optional<Bytes> _remote;
    std::optional<SecretBytes> _sendChain;
    std::optional<SecretBytes> _receiveChain;
    std::int64_t _sent = 0;
    std::int64_t _received = 0;
    std::int64_t _previousSent = 0;
    // Insertion order, oldest first: the cap drops from the front, and the stored form keeps it.
    std::vector<std::pair<std::string, SecretBytes>> _skipped;
};

} // namespace qm
