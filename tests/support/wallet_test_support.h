#pragma once
// Shared by the vault, vault storage and wallet tests: a fixed random source, a fake data
// protector, and the independent vault implementation in fixtures/vault_interop.py.

#include "counting_random.h"
#include "interop_python.h"
#include "platform/dpapi.h"
#include "platform/random_source.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace qm::test {

// A reversible stand-in for the system's data protection: "P1:" + base64 of the text, given back
// as base64 again (as the real one gives base64 of a blob). Switches make it fail in each way the
// vault storage must survive.
class FakeDpapi final : public Dpapi {
public:
    bool available = true;
    bool failSluit = false;        // protecting fails
    bool changeReadBack = false;   // unprotecting gives a different text
    std::set<QString> refused;     // protected texts that do not unprotect (another account)
    int calls = 0;

    bool beschikbaar() override { return available; }
    std::optional<QString> sluit(const QString &text) override
    {
        ++calls;
        if (!available || failSluit)
            return std::nullopt;
        return QString::fromLatin1(("P1:" + text.toUtf8()).toBase64());
    }
    std::optional<QString> open(const QString &text) override
    {
        ++calls;
        if (!available || refused.count(text))
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || !decoded.decoded.startsWith("P1:"))
            return std::nullopt;
        QString plain = QString::fromUtf8(decoded.decoded.mid(3));
        if (changeReadBack)
            plain += QStringLiteral(" ");
        return plain;
    }
};

struct InteropResult {
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

// Runs fixtures/vault_interop.py with the arguments, `input` on stdin.
inline InteropResult runInterop(const QStringList &args, const QByteArray &input)
{
    InteropResult result;
    auto python = interopPython();
    if (!python) {
        result.err = "no python3 with the cryptography package (scripts/install-deps installs python3-cryptography)";
        return result;
    }
    QProcess process;
    process.start(*python, QStringList{QStringLiteral(QM_SOURCE_DIR "/tests/core/crypto/fixtures/vault_interop.py")} + args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

} // namespace qm::test
