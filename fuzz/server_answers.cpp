// JSON answers of the server and the relay: the chain snapshot and the node network's health as
// the chain feed reads them, the statistics and notifications of the shell, and the balance-claim
// snapshot document. The input is one answer text.

#include "fuzz_help.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "base/json_grens.h"
#include "migration/balance_claim.h"
#include "services/api_service.h"

namespace {

// Every reader of the feed, on the documents it holds.
void leesFeed(const qm::ChainFeed &feed)
{
    feed.status();
    feed.chainId();
    feed.height();
    feed.minGasPrice();
    feed.tip();
    feed.stateRoot();
    feed.latestTimestamp();
    feed.gasUsed();
    feed.transactions();
    feed.pending();
    feed.freeWorkBits();
    feed.freeLane();
    feed.potTellerVanaf();
    feed.potTelt();
    const qm::Bevriezing state = feed.bevriezing();
    state.melding();
    state.stortenDicht();
    feed.blocks();
    feed.accounts();
    feed.nodesTotal();
    feed.nodesOnline();
    feed.healthy();
    feed.nodes();
    feed.findings();
    feed.byzantineTolerant();
}

// A public key whose old address the claim snapshot seeds name, so that the proof check runs.
const qm::Bytes &claimSleutel()
{
    static const qm::Bytes key(64, 0x42);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const QString text = in.qtekst();

    probeer([&] {
        const Json doc = ApiService::leesJson(in.qbytes(), QStringLiteral("the server's answer"));
        // The same document as snapshot and as health: each reader looks for its own members.
        ChainFeed feed(nullptr);
        feed._neemDocumenten(doc, doc);
        leesFeed(feed);
        OrvaneProvider::statsInOrde(doc);
        OrvaneProvider::tsTekst(doc);
        if (doc.is_array()) {
            for (const Json &notification : doc)
                OrvaneProvider::tsTekst(notification);
        }
    });

    probeer([&] {
        const ClaimSnapshot snapshot = ClaimSnapshot::parse(text);
        snapshot.hoortBij(snapshot.root());
        snapshot.voor(claimSleutel());
    });
    return 0;
}
