#pragma once
// The developer gate. It answers two questions for the whole application with signed text claims
// ("orvane-dev|<address>|<unix seconds>[|purpose...]", signed by the current account as personal
// messages): may this wallet act as a developer, and with which signatures do server requests
// prove who sends them.
//
// - tekenClaims signs the three header claims ("api", "brein", "trader-instellingen") into the
//   claim state of ApiService, reusing them for 119 s for the same address;
// - vraagDev asks the server whether the current address is a developer and keeps the answer;
// - houdBij keeps that answer current while the wallet is unlocked (with up to five retries),
//   herinner shows a stored name before the server answers, vergeet forgets it all at lock.
//
// The developer name itself lives in ApiService (devNaam, devNaamN, zetDevNaam). The last name the
// server granted an address is stored under "devnaam_" + the address in lower case.
// All of it is process-wide and runs on the event loop's thread.

#include "services/api_service.h"

#include <QString>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace qm {

class Wallet;

enum class DevStand { onbekend, dev, geenDev };

// "DevStand.onbekend", "DevStand.dev", "DevStand.geenDev".
QString devStandTekst(DevStand stand);

// The gate's process-wide state.
struct DevGate {
    // The developer status.
    static inline DevStand _stand = DevStand::onbekend;
    // The address whose status the server last gave.
    static inline std::optional<QString> _bekendAdres;
    // A check started by houdBij is running.
    static inline bool _bezig = false;
    // Retries of houdBij since the last success or forget.
    static inline int _pogingen = 0;
    // The pause before retry k is (k + 1) times this step (5 s in the field; tests shorten it).
    static inline std::chrono::milliseconds _herhaalStap{5000};
    // Raised by vergeet: retries scheduled before it belong to an old series and do nothing.
    static inline std::uint64_t _reeks = 0;

    static constexpr int maxPogingen = 5;
    // Header claims younger than this are reused for the same address.
    static constexpr std::int64_t claimGeldig = 120;

    // "devnaam_" + the address in lower case.
    static QString _sleutel(const QString &adres);
    // Stores a non-empty name under the address's key, removes the key for an empty one;
    // preference failures are ignored.
    static void _onthoud(const QString &adres, const QString &naam);
    // Everything back to the start of a process (tests).
    static void _reset();
};

// The claim text: "orvane-dev|" + address + "|" + ts, then "|" + purpose when there is one.
QString devClaimTekst(const QString &adres, std::int64_t ts, const QString &doel = {});

// Signs the "api", "brein" and "trader-instellingen" header claims unless fresh ones exist for the
// current account. Does nothing without an account or while locked; a signing failure ends it
// silently, keeping what was stored before.
void tekenClaims(const Wallet &wallet);

// The server's developer check for the current account: the developer name, "" for none. Without
// an account or while locked, the name held, without a request. A failed check reaches the caller
// and changes nothing of the gate, nor does an answer that comes after vergeet.
QCoro::Task<QString> vraagDev(const Wallet &wallet, std::shared_ptr<ApiService> api);

// True exactly while the status is dev.
bool magHetBreinZien();

// Keeps the status current for the wallet's current account: one check at a time, none when the
// address is already known, up to five retries 5, 10, 15, 20 and 25 s after each failure.
void houdBij(Wallet &wallet, std::shared_ptr<ApiService> api);

// Takes the stored name of the current account as the status until the server answers (never
// after the server said no in this run). Never fails.
QCoro::Task<void> herinner(const Wallet &wallet);

// Forgets status, known address, retries, name and claims (claim address, api and brein
// signatures), so no request carries claim headers.
void vergeet();

} // namespace qm
