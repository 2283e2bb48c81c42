// Hex and numbers from outside: hex texts and hex quantities, decimal amounts, the number readers
// of the chain feed and the chain screens, ABI answer words, typed amounts. The input is one text.

#include "fuzz_help.h"

#include "app/chain_feed.h"
#include "base/json_grens.h"
#include "chain/chain_format.h"
#include "chain/chain_rpc.h"
#include "crypto/abi.h"
#include "crypto/units.h"
#include "wallet/pool_note.h"

#include <QStringView>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const QString text = in.qtekst();

    probeer([&] { readHexNumber(text); });
    probeer([&] { readHexNumber(withoutHexPrefix(text)); });
    probeer([&] { hexToBytes(in.tekst()); });
    probeer([&] { hexToBytes(text); });
    probeer([&] { hexToBytesExact(text, 32, QStringLiteral("32 bytes of hex")); });
    probeer([&] { hexToBytesExact(text, 20, QStringLiteral("20 bytes of hex")); });

    // Decimal digits, bounded as the readers of outside texts bound them.
    probeer([&] {
        if (allDecimalDigits(text) && text.size() <= kMaxDecimalDigits)
            readDecimal(text);
    });
    // Typed amounts in several token decimals, and the amount written back.
    for (const std::int64_t decimals : {0, 6, 18, 77, 255, -1, 256}) {
        probeer([&] {
            const BigInt units = parseUnits(text, decimals);
            formatUnits(units, decimals, 4);
            formatUnits(-units, decimals, 40);
        });
    }
    probeer([&] { unitsFromQmk(text); });

    // The chain feed's numbers: a text as a big integer, and as a JSON text member.
    probeer([&] { ChainFeed::_groot(text); });
    probeer([&] { ChainFeed::_int(Json(in.tekst())); });
    probeer([&] { ChainFeed::_str(Json(in.tekst())); });
    // The chain screens' numbers.
    probeer([&] { chainHex(nlohmann::json(in.tekst())); });
    probeer([&] { chainQmk(nlohmann::json(in.tekst())); });

    // An eth_call answer read as a number, a clamped integer and an ABI string.
    probeer([&] { _readBig(text); });
    probeer([&] { _readInt(text); });
    probeer([&] { _readString(text); });

    // The same readers on JSON numbers of every kind the text may spell.
    const Json number = leesJsonBegrensd<Json>(in.tekst());
    if (!number.is_discarded()) {
        probeer([&] { ChainFeed::_int(number); });
        probeer([&] { chainHex(nlohmann::json(number)); });
        probeer([&] { heelGetal(number); });
        probeer([&] {
            if (number.is_number_float())
                heelGetal64(number.get<double>());
        });
    }
    return 0;
}
