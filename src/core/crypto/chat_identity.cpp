/*
 * Derives chat identities from a wallet seed and converts their public keys to and from id text.
 * Each identity takes two neighbouring child keys of one HD branch, and the factories differ only
 * in which pair they pick before meeting in derive(). On the text side, decode() accepts the long
 * hex form and the compact base64 form, and both end in MetaAddress::decode, which judges the keys
 * themselves.
 */
#include "crypto/chat_identity.h"

#include "crypto/hd.h"
#include "crypto/sealed.h"

#include <QByteArray>

namespace qm {

namespace {
const QString kLongPrefix = QStringLiteral("qmkid1");
const QString kCompactPrefix = QStringLiteral("qmkid:");
const QString kChatBranch = QStringLiteral("m/44'/7979'/0'/3/");

ChatIdentity derive(const HdNode &master, std::int64_t spendIndex, std::int64_t viewIndex)
{
    // The own identity uses children 0 and 1, slot 1 uses 2 and 3, and slot 8 uses 16 and 17, so
    // the pairs never overlap. Changing this numbering would give existing users other ids.
    HdNode spend = master.derivePath(kChatBranch + QString::number(spendIndex));
    HdNode view = master.derivePath(kChatBranch + QString::number(viewIndex));
    return ChatIdentity(StealthKeys(spend.key(), view.key()));
}

void checkSlot(std::int64_t n)
{
    // Slot 0 would map to children 0 and 1, which are the own identity's keys.
    if (n < 1)
        throw ArgumentError(QStringLiteral("bestelnummer begint bij een"));
}
} // namespace

// _public is computed from _keys, which works because _keys is declared first in the class and
// members are initialised in that order.
ChatIdentity::ChatIdentity(StealthKeys keys) : _keys(std::move(keys)), _public(_keys.metaAddress()) {}

ChatIdentity ChatIdentity::fromSeed(ByteView seed)
{
    return fromMaster(HdNode::fromSeed(seed));
}

ChatIdentity ChatIdentity::fromMaster(const HdNode &master)
{
    return derive(master, 0, 1);
}

ChatIdentity ChatIdentity::voorBestelling(ByteView seed, std::int64_t n)
{
    checkSlot(n);
    return voorBestellingFromMaster(HdNode::fromSeed(seed), n);
}

ChatIdentity ChatIdentity::voorBestellingFromMaster(const HdNode &master, std::int64_t n)
{
    checkSlot(n);
    return derive(master, 2 * n, 2 * n + 1);
}

ChatIdentity ChatIdentity::voorWinkel(ByteView seed)
{
    return voorBestelling(seed, kWinkel);
}

QString ChatIdentity::idOf(const MetaAddress &address)
{
    return kLongPrefix + bytesToHex(address.spend()) + bytesToHex(address.view());
}

QString ChatIdentity::id() const
{
    return idOf(_public);
}

QString ChatIdentity::compact() const
{
    // 66 bytes divide evenly by 3, so they give exactly 88 base64 characters and no padding.
    const Bytes both = _public.erc6538Bytes();
    const QByteArray text = QByteArray(reinterpret_cast<const char *>(both.data()), qsizetype(both.size()))
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return kCompactPrefix + QString::fromLatin1(text);
}

QString ChatIdentity::shortId() const
{
    const QString full = id();
    return full.left(13) + QChar(0x2026) + full.right(6);
}

MetaAddress ChatIdentity::decode(const QString &input)
{
    const QString text = input.trimmed();
    // This prefix is matched in its exact case and the body is not lower-cased, since case carries
    // data in base64.
    if (text.startsWith(kCompactPrefix)) {
        QString body = text.mid(kCompactPrefix.size());
        while (body.size() % 4 != 0)
            body += QLatin1Char('=');
        // Both alphabets are read: the URL-safe one we write and the standard one ("+", "/").
        body.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
        // toLatin1() cannot represent every character, so the check runs on the original text
        // rather than on the converted bytes.
        bool ascii = true;
        for (QChar c : body)
            ascii = ascii && c.unicode() < 0x80;
        auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::Base64Encoding
                                                                           | QByteArray::AbortOnBase64DecodingErrors);
        if (!ascii || !decoded)
            throw SealedException(QStringLiteral("that code cannot be read as a chat id"));
        if (decoded.decoded.size() != 66)
            throw SealedException(QStringLiteral("that code is not a chat id"));
        const Bytes keys(decoded.decoded.begin(), decoded.decoded.end());
        try {
            // The 66 bytes are rewritten as the hex text of a meta-address, so that both id forms
            // go through the same key checks.
            return MetaAddress::decode(QStringLiteral("qmkm1") + bytesToHex(keys));
        } catch (const std::exception &) {
            throw SealedException(QStringLiteral("that code cannot be read as a chat id"));
        }
    }
    // Hex has no meaningful case, so a long id typed in capitals is accepted as well.
    const QString lower = text.toLower();
    if (lower.startsWith(kLongPrefix)) {
        try {
            return MetaAddress::decode(QStringLiteral("qmkm1") + lower.mid(kLongPrefix.size()));
        } catch (const StealthException &e) {
            throw SealedException(e.text());
        }
    }
    throw SealedException(QStringLiteral("that is not a chat id (expected qmkid1…)"));
}

QString ChatIdentity::canonical(const QString &text)
{
    // Different spellings of one id, compact or long, come out as the same text and can then be
    // compared as strings.
    return idOf(decode(text));
}

} // namespace qm
