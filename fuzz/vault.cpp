// Vault documents: the sealed vault as stored (or restored from a file), written back, opened when
// its scrypt parameters are cheap enough for a fuzz run, and the payload text inside a vault
// (a recovery phrase, or the JSON of phrase and imported keys). The input is one text.

#include "fuzz_help.h"

#include "crypto/vault.h"
#include "wallet/wallet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace qm;
    using namespace qm::fuzz;
    const Invoer in{data, size};

    probeer([&] {
        const SealedVault vault = SealedVault::fromJson(in.qtekst());
        SealedVault::fromJson(vault.toJson());
        // Any parameters the reader lets through cost at most 1 GiB; only small ones are tried.
        if (vault.n() * vault.r() * vault.p() <= 4096)
            vault.open(SecretString(std::string("a password")));
    });
    probeer([&] { Wallet::_leesKluis(SecretString(std::string(in.tekst()))); });
    return 0;
}
