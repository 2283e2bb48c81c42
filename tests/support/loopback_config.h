#pragma once
// A configuration that reaches nothing outside this machine, for tests and benchmarks.

#include "config/config.h"

namespace qm::test {

// The defaults with every peer the program reaches on its own (the local node and its health
// service, the server, the SOCKS proxy, the relay) at `closed`, a loopback port where nothing
// answers (closedPort() gives one). A fixture lays the peers it starts over it.
inline Config closedLoopbackConfig(quint16 closed)
{
    Config c = Config::defaults();
    c.localHost = QStringLiteral("127.0.0.1");
    c.nodePort = closed;
    c.healthPort = closed;
    c.serverHost = QStringLiteral("127.0.0.1");
    c.serverPort = closed;
    c.socksHost = QStringLiteral("127.0.0.1");
    c.socksPort = closed;
    c.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed);
    return c;
}

} // namespace qm::test
