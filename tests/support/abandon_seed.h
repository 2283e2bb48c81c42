#pragma once
// The seed of BIP-39's best-known test phrase ("abandon" eleven times, then "about", no
// passphrase), whose addresses on every chain are published in the BIPs' and wallets' vectors.

#include "crypto/mnemonic.h"

#include <string>

namespace qm::test {

inline const SecretBytes &abandonSeed()
{
    static const SecretBytes seed = mnemonicToSeed(SecretString(std::string(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")));
    return seed;
}

} // namespace qm::test
