#pragma once
// The python3 that the interop checks run their independent implementations with.

#include <QProcess>
#include <QString>

#include <optional>

namespace qm::test {

// A python3 that has hashlib.scrypt and the cryptography package (Debian's python3-cryptography,
// which scripts/install-deps installs); none when there is no such interpreter.
inline std::optional<QString> interopPython()
{
    static const std::optional<QString> found = [] () -> std::optional<QString> {
        for (const QString candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess probe;
            probe.start(candidate, {QStringLiteral("-c"),
                                    QStringLiteral("import hashlib; hashlib.scrypt; "
                                                   "from cryptography.hazmat.primitives.ciphers.aead import AESGCM")});
            if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        return std::nullopt;
    }();
    return found;
}

} // namespace qm::test
