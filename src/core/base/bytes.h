#pragma once
// The byte types of the whole system: plain byte strings and the secret buffers that wipe
// themselves. Everything above the bottom layer takes its bytes from here.

#include "base/error.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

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
