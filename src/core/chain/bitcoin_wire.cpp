/*
 * Turns numbers, hashes and keys into the exact byte sequences and texts used by Bitcoin-style
 * addresses, transactions and signatures. The hash functions all end in one OpenSSL call, and the
 * base58 check is built from them. Integers take two separate routes: little-endian for
 * transaction fields, where amounts pass a range check first, and big-endian DER for signature
 * values. The only state is two constant tables built on first use, so calls may come in any
 * order.
 */
#include "chain/bitcoin_wire.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace qm {

namespace {

// The buffer takes its size from the algorithm, and a digest of another length is refused as well
// as a failed call, so a partly filled or all-zero buffer never passes for a hash.
Bytes digest(const EVP_MD *md, ByteView data)
{
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) || size != out.size())
        throw std::runtime_error("hashing failed");
    return out;
}

const BigInt &twoTo64()
{
    static const BigInt value = BigInt(1) << 64;
    return value;
}

} // namespace

Bytes sha256(ByteView data) { return digest(EVP_sha256(), data); }

Bytes dubbelSha(ByteView data) { return sha256(sha256(data)); }

Bytes hash160(ByteView data) { return digest(EVP_ripemd160(), sha256(data)); }

QString base58Encode(ByteView bytes)
{
    // Leading zero bytes add nothing to the number's value, so they are counted apart and come
    // back as "1" characters. Example: 00 01 00 gives zeros = 1 and the number 256 = 4 * 58 + 24,
    // so digits holds {24, 4} and the text is "15R".
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;
    // Base-58 digits, least significant first, by repeated division of the big-endian number.
    std::vector<std::uint8_t> digits;
    // A byte needs log(256)/log(58), about 1.37, base58 digits; 138/100 rounds that up, so the
    // vector does not regrow.
    digits.reserve(bytes.size() * 138 / 100 + 1);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        int carry = bytes[i];
        for (auto &d : digits) {
            carry += 256 * d;
            d = std::uint8_t(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(std::uint8_t(carry % 58));
            carry /= 58;
        }
    }
    QString out(qsizetype(zeros), QLatin1Char('1'));
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out += QLatin1Char(kBase58Alphabet[*it]);
    return out;
}

Bytes base58Decode(const QString &text)
{
    static const auto index = [] {
        std::array<int, 128> table{};
        table.fill(-1);
        for (int i = 0; i < 58; ++i)
            table[std::size_t(kBase58Alphabet[i])] = i;
        return table;
    }();
    std::size_t zeros = 0;
    while (zeros < std::size_t(text.size()) && text[qsizetype(zeros)] == u'1')
        ++zeros;
    // Bytes, least significant first.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(text.size()) * 733 / 1000 + 1);
    for (qsizetype i = qsizetype(zeros); i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The bound is tested before the table is read, because the table has only 128 entries and
        // a QString character can be far larger.
        const int value = c < 128 ? index[c] : -1;
        if (value < 0)
            throw Base58Exception(QStringLiteral("that is not a base58 address"));
        // Multiplies the number so far by 58 and adds the new digit. For "15R": '5' gives {4},
        // then 'R' gives 24 + 58 * 4 = 256, stored as {0, 1}; reversed behind one zero byte that
        // is 00 01 00.
        int carry = value;
        for (auto &b : bytes) {
            carry += 58 * b;
            b = std::uint8_t(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(std::uint8_t(carry & 0xff));
            carry >>= 8;
        }
    }
    Bytes out(zeros, 0);
    out.insert(out.end(), bytes.rbegin(), bytes.rend());
    return out;
}

QString base58Check(std::uint8_t version, ByteView payload)
{
    Bytes data;
    data.reserve(payload.size() + 5);
    data.push_back(version);
    data.insert(data.end(), payload.begin(), payload.end());
    // The check covers the version byte too, so it has to be computed after that byte is in front
    // and before its own four bytes are appended.
    const Bytes check = dubbelSha(data);
    data.insert(data.end(), check.begin(), check.begin() + 4);
    return base58Encode(data);
}

Bytes varint(std::uint64_t value)
{
    // 253, 254 and 255 are the markers for the longer forms, so 253 itself already needs three
    // bytes: FD FD 00. 300 becomes FD 2C 01.
    if (value < 253)
        return {std::uint8_t(value)};
    Bytes out;
    if (value <= 0xffff) {
        out.push_back(0xfd);
        const Bytes tail = _klein(value, 2);
        out.insert(out.end(), tail.begin(), tail.end());
    } else if (value <= 0xffffffffULL) {
        out.push_back(0xfe);
        const Bytes tail = _klein(value, 4);
        out.insert(out.end(), tail.begin(), tail.end());
    } else {
        out.push_back(0xff);
        const Bytes tail = _klein(value, 8);
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

Bytes _klein(std::uint64_t value, int count)
{
    Bytes out(static_cast<std::size_t>(count));
    // Shifting a 64-bit value by 64 or more is undefined in C++, so bytes past the eighth are set
    // to zero instead.
    for (int i = 0; i < count; ++i)
        out[std::size_t(i)] = i < 8 ? std::uint8_t(value >> (8 * i)) : 0;
    return out;
}

void checkAmount64(const BigInt &value)
{
    if (value < 0)
        throw BitcoinException(QStringLiteral("an amount cannot be below zero"));
    if (value >= twoTo64())
        throw BitcoinException(QStringLiteral("that amount is too large: at most 18446744073709551615 base units fit"));
}

Bytes _klein64(const BigInt &value)
{
    checkAmount64(value);
    return _klein(value.convert_to<std::uint64_t>(), 8);
}

Bytes omgekeerd(const QString &hex)
{
    Bytes out = hexToBytes(hex);
    std::reverse(out.begin(), out.end());
    return out;
}

QString hexVan(ByteView bytes) { return bytesToHex(bytes); }

BigInt _getal(ByteView bytes) { return bytesToBigInt(bytes); }

Bytes _derGetal(const BigInt &value)
{
    Bytes body = bigToBytes(value);
    if (body.empty())
        body.push_back(0);
    // DER integers are signed: without the extra zero byte, 128 would read as negative. It is
    // written 02 02 00 80.
    if (body.front() & 0x80)
        body.insert(body.begin(), 0);
    Bytes out;
    out.reserve(body.size() + 2);
    out.push_back(0x02);
    out.push_back(std::uint8_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes _der(const BigInt &r, const BigInt &s)
{
    const Bytes a = _derGetal(r);
    const Bytes b = _derGetal(s);
    Bytes out;
    out.reserve(a.size() + b.size() + 2);
    out.push_back(0x30);
    // One length byte is enough only up to 127. With r and s of at most 256 bits each part takes
    // at most 2 + 33 bytes, so the sum stays within 70.
    out.push_back(std::uint8_t(a.size() + b.size()));
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace qm
