#pragma once
// The way one own-chain call may go. Every call of the own-chain router names its route: there is
// no default, so a call that an action over Tor causes (a refresh, a scan, a note, a receipt
// check) cannot slip into the open by leaving it out. An action hands the route it was begun
// under to everything it causes.

#include <cstdint>

namespace qm {

class Route {
public:
    enum Soort : std::uint8_t {
        // The router's choice: the local node, the node's onion service, the relay (Tor alone
        // while the user's Tor-only switch is on). What a plain view of the wallet uses.
        ordinary,
        // Through Tor and nowhere else: an action the user began over Tor, and every call it causes.
        torOnly,
    };
    // Implicit from its two names only: neither a bool nor a number reads as a route, and there is
    // no route by default.
    constexpr Route(Soort soort) : _soort(soort) {} // NOLINT(google-explicit-constructor)

    constexpr bool isTorOnly() const { return _soort == torOnly; }
    friend constexpr bool operator==(Route a, Route b) { return a._soort == b._soort; }

private:
    Soort _soort;
};

} // namespace qm
