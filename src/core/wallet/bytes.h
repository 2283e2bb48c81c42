#pragma once
// The byte functions of the whole system: lower-case hex text and its parser, big-endian
// integers, and the secret buffers that wipe themselves.

#include "base/error.h"

#include <QString>
#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using BigInt = boost::multiprecision::cpp_int;

// A hex text that is not hex, a value that does not fit: programming or input faults.
QM_DECLARE_ERROR(FormatError);
QM_DECLARE_ERROR(RangeError);

// Overwrites memory so that a secret does not outlive its holder (OPENSSL_cleanse).
void wipe(void *data, std::size_t size) noexcept;

// Bytes that hold a secret (private key, seed, entropy). Wiped when destroyed or reassigned.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(Bytes bytes) : _bytes(std::move(bytes)) {}
    SecretBytes(ByteView bytes) : _bytes(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes &other) : _bytes(other._bytes) {}
    SecretBytes(SecretBytes &&other) noexcept : _bytes(std::move(other._bytes)) {}
    SecretBytes &operator=(const SecretBytes &other);
    SecretBytes &operator=(SecretBytes &&other) noexcept;
    ~SecretBytes() { clear(); }

    const std::uint8_t *data() const { return _bytes.data(); }
    std::uint8_t *data() { return _bytes.data(); }
    std::size_t size() const { return _bytes.size(); }
    bool empty() const { return _bytes.empty(); }
    ByteView view() const { return _bytes; }
    operator ByteView() const { return _bytes; }
    std::uint8_t operator[](std::size_t i) const { return _bytes[i]; }
    bool operator==(const SecretBytes &o) const { return _bytes == o._bytes; }
    void clear() noexcept;

private:
    Bytes _bytes;
};

// A secret text (recovery phrase, password) kept as UTF-8 and wiped when destroyed.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string text) : _text(std::move(text)) {}
    explicit SecretString(const QString &text) : _text(text.toStdString()) {}
    SecretString(const SecretString &other) : _text(other._text) {}
    SecretString(SecretString &&other) noexcept : _text(std::move(other._text)) { other.clear(); }
    SecretString &operator=(const SecretString &other);
    SecretString &operator=(SecretString &&other) noexcept;
    ~SecretString() { clear(); }

    const std::string &str() const { return _text; }
    QString toQString() const { return QString::fromStdString(_text); }
    bool empty() const { return _text.empty(); }
    std::size_t size() const { return _text.size(); }
    bool operator==(const SecretString &o) const { return _text == o._text; }
    void clear() noexcept;

private:
    std::string _text;
};

// Lower-case hex, two digits a byte, no "0x".
QString bytesToHex(ByteView bytes);
std::string bytesToHexStd(ByteView bytes);

// floor(length/2) bytes; upper and lower case accepted; an odd trailing character is dropped.
// A pair that is not hex raises FormatError. Callers that read outside input check the length
// they expect (see hexToBytesExact).
Bytes hexToBytes(const QString &hex);
Bytes hexToBytes(std::string_view hex);

// Outside input of a known size: an optional "0x" is removed and exactly `size` bytes of hex must
// follow, else FormatError with `what` in its text ("a private key is 32 bytes of hex").
Bytes hexToBytesExact(QString hex, std::size_t size, const QString &what);

// The value of one hex digit (0-9, a-f, A-F); -1 for any other character.
// `text` without one leading lower-case "0x" (the form JSON-RPC answers use); the rest is
// untouched.
inline QStringView withoutHexPrefix(QStringView text)
{
    return text.startsWith(u"0x") ? text.mid(2) : text;
}
int hexDigitValue(QChar c);
// Every character a hex digit (true for no characters: callers that need digits check the size).
bool isHexDigits(QStringView text);
// Hex digits (either case, no "0x") as an unsigned number; none when there are no digits or one
// character is not a hex digit. No length limit: callers bound the size they read.
std::optional<BigInt> readHexNumber(QStringView digits);

// Minimal big-endian bytes; zero gives no bytes.
Bytes bigToBytes(const BigInt &value);
// bigToBytes at the right end of 32 zero bytes; more than 32 bytes raises RangeError.
Bytes padTo32(const BigInt &value);
// Unsigned big-endian; no bytes give 0.
BigInt bytesToBigInt(ByteView bytes);
// Without leading zero bytes.
Bytes trimLeadingZeros(ByteView bytes);

inline Bytes concat(std::initializer_list<ByteView> parts)
{
    Bytes out;
    std::size_t n = 0;
    for (auto p : parts)
        n += p.size();
    out.reserve(n);
    for (auto p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes asBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

} // namespace qm
