// JSON answers of nodes and chain services: JSON-RPC answers of the own chain, evmd and other EVM
// chains (result, error, the freeze state), the Bitcoin family's REST services, Solana's nodes and
// the price service. The input is one answer text, handed to every reader.

#include "fuzz_help.h"

#include "base/json_grens.h"
#include "chain/bitcoin_service.h"
#include "chain/chain_rpc.h"
#include "chain/koers.h"
#include "chain/solana_service.h"
#include "services/api_service.h"
#include "services/bevriezing.h"

#include <stdexcept>

namespace {

void vriesToestand(const nlohmann::json &status)
{
    const qm::Bevriezing state = qm::Bevriezing::uitStatus(status);
    state.isFrozen();
    state.tijdTeGaan();
    state.melding();
    state.stortenDicht();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};
    const QString text = in.qtekst();

    // A document is read whole or not at all: the parser ends at a NUL byte, and what lies behind
    // one was never looked at.
    if (in.tekst().find('\0') != std::string_view::npos && !leesJsonBegrensd<Json>(in.tekst()).is_discarded())
        throw std::logic_error("a document with a NUL byte in it was read");

    // JSON-RPC.
    probeer([&] { ChainRpc::_uit(text); });
    probeer([&] { ApiService::rpcUitkomst(text); });
    probeer([&] { ApiService::leesJson(in.qbytes(), QStringLiteral("the answer")); });
    probeer([&] { ketenFoutVoorMensen(text); });
    const Json doc = zachtJson(text);
    if (!doc.is_discarded()) {
        probeer([&] { ApiService::isRuzaKeten(doc); });
        probeer([&] { ApiService::foutBericht(doc); });
        probeer([&] { ApiService::jsonTekst(doc); });
        probeer([&] { heelGetal(doc); });
        probeer([&] { vriesToestand(nlohmann::json(doc)); });
        // The circuit a request gets from its parameters.
        for (const char *method : {"eth_sendRawTransaction", "eth_getTransactionReceipt", "eth_getBalance"})
            probeer([&] { ApiService::automatischeKring(QString::fromLatin1(method), doc, QStringLiteral("zout")); });
        probeer([&] { kostenUit(doc); });
    }

    // The Bitcoin family's services.
    probeer([&] { esploraSaldo(text); });
    probeer([&] { blockcypherSaldo(text); });
    probeer([&] { esploraStukjes(text); });
    probeer([&] { blockcypherStukjesUit(text); });
    probeer([&] { blockcypherKostenUit(text); });
    probeer([&] { esploraTxid(text); });
    probeer([&] { blockcypherTxid(text); });

    // Solana.
    probeer([&] { bedragVan(text); });
    probeer([&] { saldoUit(text); });
    probeer([&] { blokhashUit(text); });
    probeer([&] { weigeringUit(text); });
    probeer([&] { handtekeningUit(text); });
    probeer([&] { bezitUit(text); });
    probeer([&] { naamUit(text); });

    // The price service.
    probeer([&] {
        const Koers koers = koersUit(text);
        koers.verschil();
        koers.hoogste();
        koers.laagste();
    });
    return 0;
}
