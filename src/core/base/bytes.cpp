#include "base/bytes.h"

#include <openssl/crypto.h>

namespace qm {

void wipe(void *data, std::size_t size) noexcept
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

// ---- secret buffers ----------------------------------------------------------------------------

void SecretBytes::clear() noexcept
{
    // The whole capacity: a shrunk vector may still hold secret bytes beyond its size. Growing to
    // the capacity never reallocates and makes every byte of it ours to overwrite.
    _bytes.resize(_bytes.capacity());
    wipe(_bytes.data(), _bytes.size());
    _bytes.clear();
}

SecretBytes &SecretBytes::operator=(const SecretBytes &other)
{
    if (this != &other) {
        Bytes copy(other._bytes);
        clear();
        _bytes = std::move(copy);
    }
    return *this;
}

SecretBytes &SecretBytes::operator=(SecretBytes &&other) noexcept
{
    if (this != &other) {
        clear();
        _bytes = std::move(other._bytes);
        other._bytes.clear();
    }
    return *this;
}

void SecretString::clear() noexcept
{
    // The whole capacity, including a short string kept inside the object itself.
    _text.resize(_text.capacity());
    wipe(_text.data(), _text.size());
    _text.clear();
}

SecretString &SecretString::operator=(const SecretString &other)
{
    if (this != &other) {
        std::string copy(other._text);
        clear();
        _text = std::move(copy);
    }
    return *this;
}

SecretString &SecretString::operator=(SecretString &&other) noexcept
{
    if (this != &other) {
        clear();
        _text = std::move(other._text);
        // A short string is copied by a move, so the source still holds it.
        other.clear();
    }
    return *this;
}

} // namespace qm
