// The double ratchet's readers: a ratchet message from a peer (header counters and key, body), a
// stored ratchet state, and a message taken by a state, which walks the counters of both. The
// input is a stored state, a line break, then a message; either may be missing or anything.

#include "fuzz_help.h"

#include "chat/ratchet.h"

namespace {

// A state that waits for its first message, the same for every input.
const qm::Ratchet &wachtend()
{
    static const qm::Ratchet state =
        qm::Ratchet::receiving(qm::SecretBytes(qm::Bytes(32, 0x01)), qm::SecretBytes(qm::Bytes(32, 0x02)));
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const auto delen2 = delen(in.tekst(), '\n', 2);
    const QString staatTekst = qtekst(delen2[0]);
    const QString berichtTekst = delen2.size() > 1 ? qtekst(delen2[1]) : in.qtekst();

    std::optional<RatchetMessage> bericht;
    probeer([&] {
        bericht = RatchetMessage::decode(berichtTekst);
        if (bericht)
            RatchetMessage::decode(bericht->encode());
    });
    probeer([&] { RatchetMessage::decode(in.qtekst()); });

    std::optional<Ratchet> staat;
    probeer([&] {
        staat = Ratchet::decode(staatTekst);
        if (staat)
            Ratchet::decode(staat->encode());
    });

    if (bericht) {
        probeer([&] {
            Ratchet state = wachtend();
            state.decrypt(*bericht);
        });
        if (staat) {
            probeer([&] {
                Ratchet state = *staat;
                state.decrypt(*bericht);
                state.encode();
            });
        }
    }
    if (staat) {
        probeer([&] {
            Ratchet state = *staat;
            state.encrypt(QStringLiteral("hallo"));
        });
    }
    return 0;
}
