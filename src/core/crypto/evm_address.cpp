/*
 * Reads, checks and formats Ethereum-style addresses. Display functions pass unrecognised text
 * through, whereas readEvmAddress refuses it with an exception and hands back the lower-case form.
 * Both rest on hexDigitsOf for the shape of the text and on evmChecksumAddress for its capitals.
 */
#include "crypto/evm_address.h"

#include "crypto/keccak.h"
#include "crypto/qm_address.h"

namespace qm {

namespace {

// The 40 hex digits of "0x…" (any case, blanks around it ignored), or an empty view.
QStringView hexDigitsOf(QStringView text)
{
    // The result is a view into the caller's text, which has to outlive it.
    text = text.trimmed();
    if (text.size() != 42 || !text.startsWith(u"0x", Qt::CaseInsensitive))
        return {};
    const QStringView hex = text.mid(2);
    return isHexDigits(hex) ? hex : QStringView();
}

} // namespace

QString evmChecksumAddress(ByteView address20)
{
    const std::string lower = bytesToHexStd(address20);
    // The hash covers the lower-case digits as ASCII text, not the 20 address bytes.
    const Hash256 hash = keccak256Raw(ByteView(reinterpret_cast<const std::uint8_t *>(lower.data()), lower.size()));
    QString out = QStringLiteral("0x");
    out.reserve(2 + qsizetype(lower.size()));
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const char c = lower[i];
        // Takes the hash nibble at the digit's own position: digit 4 uses the high half of hash[2]
        // and digit 5 the low half. A letter with nibble 8 or more becomes a capital, so "c" with
        // 9 turns into "C", while decimal digits stay as they are.
        const int nibble = (hash[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0f;
        out += QChar(c >= 'a' && nibble >= 8 ? char(c - 'a' + 'A') : c);
    }
    return out;
}

QString toEvmDisplayAddress(const QString &text)
{
    const QStringView hex = hexDigitsOf(text);
    if (hex.isEmpty())
        return text;
    return evmChecksumAddress(hexToBytes(hex.toString()));
}

QString shortEvmAddress(const QString &text)
{
    // The capitals are worked out from the full address before it is cut, so the visible letters
    // match the long display form.
    return shortenAddressText(toEvmDisplayAddress(text));
}

QString ownChainFormRefusal()
{
    return QStringLiteral("that is an address of the Quen Mark chain (qmk1\u2026): on this chain the same key has "
                          "another address, 0x followed by 40 hex characters");
}

QString checksumRefusal()
{
    return QStringLiteral("that address does not match its checksum (its capital letters): a character is wrong \u2014 "
                          "copy it again");
}

QString readEvmAddress(const QString &typed, const QString &formRefusal)
{
    const QString text = typed.trimmed();
    // Tested first so that an own-chain address gets its specific explanation instead of the
    // general form refusal.
    if (text.startsWith(QLatin1String("qmk"), Qt::CaseInsensitive))
        throw AddressFormatException(ownChainFormRefusal());
    // "0x" as Ethereum writes it: "0X" is no address there.
    const QStringView hex = text.startsWith(QLatin1String("0x")) ? hexDigitsOf(text) : QStringView();
    if (hex.isEmpty())
        throw AddressFormatException(formRefusal);
    // Only mixed case carries a checksum to compare. The first two characters are skipped, leaving
    // just the digits.
    if (inEthereumCase(text) && text.mid(2) != QStringView(evmChecksumAddress(hexToBytes(hex.toString()))).mid(2))
        throw AddressFormatException(checksumRefusal());
    return QStringLiteral("0x") + hex.toString().toLower();
}

bool inEthereumCase(const QString &text)
{
    // The prefix is already cut off here; otherwise its small "x" would make an address in all
    // capitals look mixed. Text of any other shape gives an empty view and so false.
    const QStringView hex = hexDigitsOf(text);
    bool upper = false, lower = false;
    for (QChar c : hex) {
        upper |= c.unicode() >= u'A' && c.unicode() <= u'F';
        lower |= c.unicode() >= u'a' && c.unicode() <= u'f';
    }
    return upper && lower;
}

} // namespace qm
