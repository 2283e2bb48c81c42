// Sealed boxes and notes: a chat box (ephemeral key and blob) and a pool memo opened by a chat
// identity, the plaintext inside them (padding, strict UTF-8, the note's base64 and bytes), a text
// sealed under a key, and a stored note. The input is read raw, and also sealed to the identity by
// the box's own steps, so that what lies behind the cipher is reached as well.

#include "fuzz_help.h"

#include "base/json_grens.h"
#include "crypto/chat_cipher.h"
#include "crypto/chat_identity.h"
#include "crypto/sealed.h"
#include "crypto/vault.h"
#include "wallet/pool_note.h"

namespace {

using namespace qm;

const ChatIdentity &ik()
{
    static const ChatIdentity identity = ChatIdentity::fromSeed(Bytes(64, 0x5a));
    return identity;
}

// A box of `plain` for ik(), made as seal() makes one, with a fixed ephemeral scalar.
Bytes verzegeld(ByteView plain)
{
    static const SecretBytes r{Bytes(32, 0x03)};
    static const Bytes ephemeral = chat::publicOf(r);
    const SecretBytes s = _sharedFrom(ik().metaAddress().view(), r);
    const Bytes nonce = _nonceFrom(s);
    return concat({ephemeral, nonce, chat::aesGcmSeal(_messageKey(s), nonce, plain)});
}

void openAlles(ByteView bytes)
{
    if (bytes.size() >= 33) {
        open(ik(), bytes.first(33), bytes.subspan(33));
        open(ik(), bytes.first(33), bytes.subspan(33), bytes[0]);
    }
    openNote(ik(), bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const ByteView bytes = in.bytes();

    // Raw boxes, notes and their pieces.
    probeer([&] { openAlles(bytes); });
    probeer([&] { PoolNote::fromBytes(bytes); });
    probeer([&] { _unpadded(bytes); });
    probeer([&] { chat::strictUtf8(bytes); });
    probeer([&] { _isStrictUtf8(bytes); });
    probeer([&] { chat::ecdhX(bytes, ik().keys().view()); });
    probeer([&] { openMetSleutel(in.qtekst(), Bytes(32, 0x07)); });

    // What lies behind the cipher: the input as the plaintext of a box, unpadded and padded.
    probeer([&] { openAlles(verzegeld(bytes)); });
    if (size >= 1 && size <= kSealedMaxMessage)
        probeer([&] { openAlles(verzegeld(_padded(bytes))); });

    // A stored note.
    const nlohmann::ordered_json doc = leesJsonBegrensd<nlohmann::ordered_json>(in.tekst());
    if (!doc.is_discarded()) {
        probeer([&] {
            if (const auto note = OwnedNote::fromJson(doc))
                OwnedNote::fromJson(note->toJson());
        });
        probeer([&] { OwnedNote::fromJson(nlohmann::json(doc)); });
    }
    return 0;
}
