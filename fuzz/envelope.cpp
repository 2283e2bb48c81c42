// The chat envelope: the text of an opened sealed box, as JSON or in the legacy "qmkid1…" form,
// written back the way sender and recipient write it, its tag checked as the recipient checks it,
// and the attachment piece it may carry, joined as the receiver joins pieces. The input is the
// opened text.

#include "fuzz_help.h"

#include "chat/attachment.h"
#include "chat/envelope.h"
#include "crypto/chat_identity.h"

namespace {

const qm::ChatIdentity &ik()
{
    static const qm::ChatIdentity identity = qm::ChatIdentity::fromSeed(qm::Bytes(64, 0x5a));
    return identity;
}

// A piece as the receiver takes it: read, an assembly begun with it and given it once more, the
// assembly stored and read back, and the texts the screens show of it.
void stukje(const nlohmann::ordered_json &map)
{
    const std::optional<qm::AttachmentPiece> piece = qm::AttachmentPiece::fromJson(map);
    if (!piece)
        return;
    qm::AttachmentPiece::fromJson(piece->toJson());
    qm::humanLength(piece->seconds);
    std::optional<qm::Assembling> assembly = qm::Assembling::begin(*piece);
    if (!assembly)
        return;
    assembly->add(*piece);
    assembly->progress();
    if (const auto attachment = assembly->finish())
        qm::humanSize(std::int64_t(attachment->bytes.size()));
    qm::Assembling::fromJson(assembly->toJson());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};

    probeer([&] {
        const std::optional<Envelope> envelope = Envelope::decode(in.qtekst());
        if (!envelope)
            return;
        envelope->signedContent();
        envelope->tagAsSeenBy(ik());
        Envelope::decode(envelope->encode());
        if (envelope->p)
            stukje(*envelope->p);
    });
    return 0;
}
