// The chat envelope: the text of an opened sealed box, as JSON or in the legacy "qmkid1…" form,
// written back the way sender and recipient write it, and its tag checked as the recipient checks
// it. The input is the opened text.

#include "fuzz_help.h"

#include "chat/envelope.h"
#include "crypto/chat_identity.h"

namespace {

const qm::ChatIdentity &ik()
{
    static const qm::ChatIdentity identity = qm::ChatIdentity::fromSeed(qm::Bytes(64, 0x5a));
    return identity;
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
    });
    return 0;
}
