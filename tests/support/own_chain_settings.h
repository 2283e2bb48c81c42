#pragma once
// Settings that reach an own-chain node stub on loopback with the stub's node key, and nothing
// else: the relay and the SOCKS port are port 9, where nothing answers. Tests add what they need
// (a health port, a relay of their own).

#include "config/config.h"

#include "own_chain_stub.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace qm::test {

// The key OwnChainStub accepts by default.
inline constexpr char stubNodeKey[] = "stub-node-key";

// Writes the stub's node key to `path` as a key file; false when the file cannot be opened.
inline bool writeStubNodeKey(const QString &path)
{
    QFile key(path);
    if (!key.open(QIODevice::WriteOnly))
        return false;
    key.write(QByteArray(stubNodeKey) + "\n");
    return true;
}

// The built-in settings pointed at `node`, its key read from `keyFile`.
inline Config stubNodeSettings(const OwnChainStub &node, const QString &keyFile)
{
    Config c = Config::defaults();
    c.localHost = QStringLiteral("127.0.0.1");
    c.nodePort = node.port();
    c.nodeKeyFile = keyFile;
    c.relayUrl = QStringLiteral("http://127.0.0.1:9");
    c.socksHost = QStringLiteral("127.0.0.1");
    c.socksPort = 9;
    return c;
}

} // namespace qm::test
