#pragma once
// Freeze notices. The own chain can be frozen at a halt block, after which balances move to the
// evmd chain through the claim. This turns what the node says about the freeze into the texts
// the user reads: a chain error, the wallet banner, the refusal of pool deposits.

#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace qm {

// The freeze state, read from the node's status map (its "qm_status" answer). Nothing is kept:
// it is made afresh from the current status whenever it is needed.
class Bevriezing {
public:
    static Bevriezing uitStatus(const nlohmann::json &status);

    // The block at which the chain freezes; none when no freeze is planned.
    std::optional<std::int64_t> haltHeight() const { return _haltHeight; }
    // The chain's height as the node reported it (0 when missing or unreadable).
    std::int64_t height() const { return _height; }
    // The node's own "frozen" flag.
    bool frozen() const { return _frozen; }
    // The time one block takes.
    std::chrono::seconds blockTime() const { return _blockTime; }

    // A halt is planned and not reached: not frozen and the height is below the halt.
    bool beforeHalt() const;
    // A halt is planned and reached: the frozen flag, or a height at or past the halt.
    bool isFrozen() const;

    // The time until the halt (2 s a block); none without a halt height.
    std::optional<std::chrono::seconds> tijdTeGaan() const;
    // The wallet panel's banner; none without a halt height.
    std::optional<QString> melding() const;
    // The refusal of pool deposits; none means deposits are open.
    std::optional<QString> stortenDicht() const;

private:
    Bevriezing() = default;

    std::optional<std::int64_t> _haltHeight;
    std::int64_t _height = 0;
    bool _frozen = false;
    std::chrono::seconds _blockTime{2};
};

// A chain's JSON-RPC error text for people: the node's freeze refusal ("keten bevroren op blok N")
// becomes a plain sentence; any other text comes back unchanged.
QString ketenFoutVoorMensen(const QString &message);

// A rough time text: "under a minute", "about 20 min", "about 3 h 05 min", "about 2 days".
QString tijdTekst(std::chrono::milliseconds d);

} // namespace qm
