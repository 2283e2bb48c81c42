#pragma once
// The cover-traffic holder: the chat screen makes one at its first send and stops it when the
// screen closes. It sends nothing; no cover messages go out, so nothing on the chain tells a
// real message from a made-up one, and nothing pays for made-up ones either.

namespace qm {

class CoverTraffic {
public:
    CoverTraffic() = default;

    // Clears the holder's one field; a stopped holder stays stopped.
    void stop() { _running = false; }
    bool running() const { return _running; }

private:
    bool _running = true;
};

} // namespace qm
