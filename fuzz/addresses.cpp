// Addresses and ids from outside (typed, pasted, scanned, or sent by a peer): own-chain addresses
// in both forms, bech32, private (stealth) addresses in both forms, chat ids, the Bitcoin family's
// destinations, Solana addresses and the names derived from them, onion names. The input is one
// text.

#include "fuzz_help.h"

#include "chain/bitcoin.h"
#include "chain/bitcoin_wire.h"
#include "chain/solana.h"
#include "crypto/abi.h"
#include "crypto/chat_identity.h"
#include "crypto/erc5564.h"
#include "crypto/qm_address.h"
#include "crypto/stealth.h"
#include "net/onion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const QString text = in.qtekst();

    // Own-chain addresses.
    probeer([&] { encodeAddress(decodeAddress(text)); });
    probeer([&] { toDisplayAddress(text); });
    probeer([&] { shortAddress(text); });
    probeer([&] { toWireAddress(text); });
    probeer([&] { Erc::word(text); });
    probeer([&] { Erc5564::_addressWord(text); });
    probeer([&] { woordVan(text); });
    probeer([&] {
        if (const auto decoded = bech32::decode(in.tekst())) {
            std::vector<std::uint8_t> bytes;
            bech32::convertBits(decoded->values, 5, 8, false, bytes);
            bech32::encode(decoded->hrp, decoded->values, decoded->constant);
        }
    });

    // Private addresses and chat ids; what reads is written back.
    probeer([&] { MetaAddress::decode(text).encodeErc5564(); });
    probeer([&] { MetaAddress::fromErc5564(text).encode(); });
    probeer([&] { ChatIdentity::decode(text).encode(); });
    probeer([&] { ChatIdentity::canonical(text); });

    // The Bitcoin family: the destinations of each chain, base58 on its own.
    for (const std::uint32_t coinType : {0u, 2u, 3u})
        probeer([&] { scriptVoorAdres(text, *BitcoinNet::forCoinType(coinType)); });
    probeer([&] { base58Decode(text); });

    // Solana: an address, and the accounts derived from it as a mint or a program.
    probeer([&] { solanaAdresBytes(text); });
    probeer([&] { metadataAdres(text); });
    probeer([&] { afgeleidAdres({asBytes("seed")}, text); });

    probeer([&] { isOnionNaam(text); });
    return 0;
}
