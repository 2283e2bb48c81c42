#pragma once
// The address that signed a text claim, worked out from the signature alone, as the server does:
// keccak256("\x19Ethereum Signed Message:\n" + length + text), then r, s and v (27 or 28).

#include "crypto/hex.h"
#include "crypto/keccak.h"
#include "crypto/wallet_key.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm::test {

inline std::optional<QString> claimSigner(const QString &text, const QString &signature)
{
    const QByteArray message = text.toUtf8();
    const QByteArray prefixed = "\x19" "Ethereum Signed Message:\n" + QByteArray::number(message.size()) + message;
    const Hash256 hash = keccak256Raw(ByteView(reinterpret_cast<const std::uint8_t *>(prefixed.constData()),
                                               static_cast<std::size_t>(prefixed.size())));
    if (!signature.startsWith(QLatin1String("0x")) || signature.size() != 132)
        return std::nullopt;
    const Bytes raw = hexToBytes(signature.mid(2));
    const BigInt r = bytesToBigInt(ByteView(raw.data(), 32));
    const BigInt s = bytesToBigInt(ByteView(raw.data() + 32, 32));
    const int v = raw[64];
    if (v != 27 && v != 28)
        return std::nullopt;
    return _recoverAddress(ByteView(hash.data(), hash.size()), r, s, v - 27);
}

} // namespace qm::test
