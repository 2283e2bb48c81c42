// The HTTP reader of the onion transport: an answer read from a tunnelled socket until the peer
// closes, cut into status line, head and body, the chunked coding undone, the body read as
// UTF-8 as the callers read it; and the text of a SOCKS5 reply code. The input is the raw answer.

#include "fuzz_help.h"

#include "net/onion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};

    probeer([&] {
        const HttpAntwoord antwoord = _ontleedAntwoord(in.qbytes());
        const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t *>(antwoord.body.constData()),
                                                 std::size_t(antwoord.body.size()));
        const Bytes plain = _zonderChunks(body, antwoord.chunked);
        QString::fromUtf8(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size()));
    });
    // The body alone, as if the head had said "chunked".
    probeer([&] { _zonderChunks(in.bytes(), true); });
    if (size > 0)
        probeer([&] { _socksFout(data[0]); });
    return 0;
}
