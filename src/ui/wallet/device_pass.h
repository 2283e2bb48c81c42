#pragma once
// The device pass under "quenmark_pass", never left in the clear once it can be kept protected:
// with the system's data protection where there is one (the blob as data protection gives it in
// the preferences), else in the desktop's keyring (Sleutelbos) where one answers, readable at
// start as the route needs it; else sealed (AES-256-GCM) in the preferences under a key derived
// from the wallet seed with a domain of its own, so it can be read only once the wallet is open.
// A plain value found under the key (from an older version) is stored protected and only then
// removed: until that is possible (no keyring, wallet locked) it stays where it is. A pass sealed
// under the seed moves into the keyring once one answers.
//
// Every step may wait for the keyring; the seed is taken by value, as the wallet may lock meanwhile.
//
// FORGET TOR ON THIS DEVICE leaves a mark in the preferences until the user sets Tor up again:
// meanwhile no pass is read from any store or stored in one, so neither a start nor an unlock
// nor a preparation of its own brings one back, and a pass a keyring kept is taken out of it
// whenever the device forgets again (at every start while the mark stands).

#include "base/bytes.h"
#include "crypto/hex.h"
#include "platform/preferences.h"

#include <QString>
#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace qm::device_pass {

// "quenmark/wallet/device-pass/v1".
inline constexpr char kDomain[] = "quenmark/wallet/device-pass/v1";

// The mark that the user had this device forget Tor (a boolean, true while it stands).
inline const QString kVergetenKey = QStringLiteral("quenmark_tor_vergeten");

// The mark stands: Tor stays forgotten until the user sets it up again.
bool vergeten();

// What forgetting left of the pass.
enum class Rest {
    // Gone from every store.
    niets,
    // The keyring did not answer: it may still hold the pass.
    bosZwijgt,
    // The keyring answered and kept the pass.
    bosHoudtVast,
};

// Who has the pass forgotten. The user's FORGET TOR ends every set-up begun before it; the tidying
// of a panel's start, while the mark stands, ends none: the user may be setting Tor up again then.
enum class Door {
    gebruiker,
    opruimen,
};

// Forgets the pass on disk: its removal from the preferences, the mark and `samen` (the onion
// address's removal) reach the disk in one write. A write that did not reach the disk throws its
// PreferencesError, and nothing has changed. Nothing is written when the mark stands already and
// none of those keys is left.
QCoro::Task<> vergeet(Preferences::Changes samen, Door door);
// How many times the user's forgetting has been begun in this process: a set-up that began before
// the last one keeps nothing of what it fetched.
std::uint64_t vergeetRonde();

// Asks the keyring to let go of the pass, once it is forgotten on disk: what is left.
QCoro::Task<Rest> uitHetBos();

// The stored pass, read with the seed when there is one (none while locked): the pass, the empty
// text when there is none or Tor is forgotten, none when it is sealed and the seed is not at hand.
QCoro::Task<std::optional<SecretString>> lees(std::optional<SecretBytes> seed);

// Stores the pass in protected form; false (nothing changed) when neither data protection, the
// keyring nor the seed is at hand, for an empty pass, and while Tor is forgotten (also when it is
// forgotten while this step waits). A write of the preferences that did not reach the disk throws
// its PreferencesError.
QCoro::Task<bool> bewaar(SecretString pass, std::optional<SecretBytes> seed);

// Whether a pass is stored in protected form (a plain value does not count).
QCoro::Task<bool> opgeslagen();

// Where a pass is kept on this device: "protection" (the system's data protection), "keyring"
// (the desktop's keyring) or "seed" (sealed under the wallet seed: readable only once the wallet
// is open).
QCoro::Task<QString> plek();

// The wallet's seed as these steps take it: a copy, none while locked.
std::optional<SecretBytes> zaadVan(const SecretBytes *seed);

} // namespace qm::device_pass
