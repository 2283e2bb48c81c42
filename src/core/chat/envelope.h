#pragma once
// The chat envelope: the JSON document inside a sealed box. It names the sender's chat id, carries
// the text (or its ratchet message, or an attachment piece) and, for groups, the group's id, name
// and members. Its tag, an HMAC keyed by an ECDH secret only sender and recipient can compute,
// shows that the envelope comes from the id it names.
//
// Both JSON texts are written deterministically (compact, fixed key order) because the recipient
// rebuilds the signed content and must obtain the sender's bytes exactly.

#include "crypto/hex.h"
#include "crypto/stealth.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

namespace qm {

class ChatIdentity;

struct Envelope {
    QString from;                                // the sender's long chat id
    QString text;                                // empty when the message travels in `r`
    std::optional<QString> g;                    // group id
    std::optional<QString> gn;                   // group name
    QStringList m;                               // group members; empty one-to-one
    std::optional<QString> a;                    // the tag, 64 lower-case hex digits
    std::optional<QString> r;                    // a ratchet message as JSON text
    std::optional<nlohmann::ordered_json> p;     // an attachment piece (a JSON object)
    // An order note's proof that `from` writes for the order's buyer: the buyer's signature over
    // the order and `from` (market/bestelbericht.h), 130 hex digits. Not under the tag, so that a
    // reader that does not know it checks the tag as before.
    std::optional<QString> o;

    // {"v":1,"from",["g"],["gn"],["m"],["a"],["r"],["p"],["o"],"text"}: optional keys only when set.
    QString encode() const;
    // {"v":1,"from","g","gn","m","text","r","p"}: every key, null when absent; "a" is not in it.
    QString signedContent() const;

    // A copy whose `a` is the tag from the sender's side (own spend key, recipient's viewing key).
    // SealedException "that is not a point on this curve" for a bad recipient key.
    Envelope signedFor(const ChatIdentity &me, const MetaAddress &to) const;
    // The same with the key of _authKey(own spend key, recipient's viewing key) already made: the
    // pieces of one attachment share it, so its ECDH is done once per recipient, not per piece.
    Envelope signedWith(const SecretBytes &authKey) const;
    // The tag from the recipient's side (own viewing key, the spend key of `from`), or none.
    std::optional<QString> tagAsSeenBy(const ChatIdentity &me) const;

    // The opened box's text as an envelope (JSON, or the legacy "qmkid1…\ntext" form), or none.
    static std::optional<Envelope> decode(const QString &text);

    bool operator==(const Envelope &other) const = default;
};

// HMAC-SHA256 under keccak256("quenmark/chat/auth/v1" || _sharedFrom(publicKey, privateKey)) over
// the UTF-8 content, as 64 lower-case hex digits.
QString _authTag(ByteView privateKey, ByteView publicKey, const QString &content);
// The HMAC key of _authTag.
SecretBytes _authKey(ByteView privateKey, ByteView publicKey);
// The tag of the content under a key made by _authKey.
QString _authTagWith(const SecretBytes &key, const QString &content);

} // namespace qm
