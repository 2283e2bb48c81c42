#pragma once
// The device pass under "quenmark_pass", never in the clear: with the system's data protection
// where there is one (the blob as data protection gives it in the preferences), else in the
// desktop's keyring (Sleutelbos) where one answers, readable at start as the route needs it; else
// sealed (AES-256-GCM) in the preferences under a key derived from the wallet seed with a domain of
// its own, so it can be read only once the wallet is open. A plain value found under the key (from
// an older version) is taken once and removed; a pass sealed under the seed moves into the keyring
// once one answers. Either way it is stored again in protected form as soon as that is possible.

#include "base/bytes.h"
#include "crypto/hex.h"

#include <QString>

#include <optional>

namespace qm::device_pass {

// "quenmark/wallet/device-pass/v1".
inline constexpr char kDomain[] = "quenmark/wallet/device-pass/v1";

// What the preferences hold, read with the seed when there is one (null while locked): the pass,
// the empty text when there is none, none when it is sealed and the seed is not at hand.
// A plain value is removed from the preferences and reported through `wasPlain`.
std::optional<SecretString> lees(const SecretBytes *seed, bool *wasPlain = nullptr);

// Stores the pass in protected form; false (nothing stored) when neither data protection nor the
// seed is at hand. An empty pass removes the key.
bool bewaar(const SecretString &pass, const SecretBytes *seed);

// Whether a pass is stored in any form.
bool opgeslagen();

} // namespace qm::device_pass
