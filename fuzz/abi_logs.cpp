// ABI answers and logs from a node: eth_call answers (strings, the registry's meta-address),
// eth_getLogs entries (ERC-5564 announcements, the stealth book's announcements, NFT transfers),
// history records, pool payloads and Solana metadata accounts; the games' answers (players,
// listings, six-word reads) and company logs. One input is read in each way that
// fits it: as a hex answer, as JSON (one log, or a list of logs), and as raw bytes.

#include "fuzz_help.h"

#include "base/json_grens.h"
#include "chain/nfts.h"
#include "chain/solana.h"
#include "crypto/abi.h"
#include "crypto/erc5564.h"
#include "crypto/stealth.h"
#include "spel/spel_book.h"
#include "spel/spel_keten.h"
#include "spel/spel_keten5.h"
#include "wallet/activity.h"
#include "wallet/erc5564_book.h"
#include "wallet/pool_book.h"
#include "wallet/stealth_book.h"

namespace {

const qm::StealthKeys &sleutels()
{
    static const qm::StealthKeys keys = qm::StealthKeys::fromKey(qm::Bytes(32, 0x11));
    return keys;
}

const QString eigenaar = QStringLiteral("0x000000000000000000000000000000000000dead");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const QString text = in.qtekst();

    // eth_call answers.
    probeer([&] { Erc5564::decodeMetaAddressResult(text); });
    probeer([&] { NftBook::_leesTekst(text); });
    probeer([&] { _readString(text); });
    probeer([&] { SpelKeten::speler(text); });
    probeer([&] { SpelKeten::aanbod(1, text); });
    probeer([&] { SpelKeten::uints(text, 6); });
    probeer([&] { SpelKeten::bytes32(text); });
    probeer([&] { SpelKeten5::speler(text); });
    probeer([&] { SpelKeten5::faciliteit(1, text); });
    probeer([&] { SpelKeten5::soort(text); });

    // Logs and records as JSON.
    const Json doc = leesJsonBegrensd<Json>(in.tekst());
    if (!doc.is_discarded()) {
        std::vector<Json> logs;
        if (doc.is_array())
            logs.assign(doc.begin(), doc.end());
        else
            logs.push_back(doc);
        for (const Json &log : logs) {
            probeer([&] { Erc5564::parseLog(nlohmann::json(log)); });
            probeer([&] { StealthBook::_readAnnouncement(log); });
            probeer([&] { Entry::fromJson(log).amount(18); });
            probeer([&] { Erc5564Book::_getal(log); });
            probeer([&] { Erc5564::_hexInt(nlohmann::json(log)); });
            probeer([&] { Erc5564Vondst::fromJson(log); });
            probeer([&] { SpelKeten::stadUitLog(log, eigenaar); });
            probeer([&] { SpelBook::_getal(log); });
            probeer([&] { SpelBook::_getalStrikt(log); });
            probeer([&] { SpelKeten5::stadUitAntwoord(log, QStringLiteral("gent-1")); });
        }
        probeer([&] { NftBook::uitLogs(logs, eigenaar); });
        probeer([&] { StealthBook::_recogniseAll(logs, sleutels()); });
    }

    // Raw bytes: a pool transaction's payload, a Solana metadata account, ABI words.
    probeer([&] { PoolBook::memosIn(in.bytes()); });
    probeer([&] { leesMetadata(in.bytes()); });
    for (const std::int64_t offset : {0, 32, 64})
        probeer([&] { Erc5564::_int(in.bytes(), offset); });
    return 0;
}
