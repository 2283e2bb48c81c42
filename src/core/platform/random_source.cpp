/*
 * Draws random bytes from OpenSSL unless an Override has put another source in place, and throws
 * when OpenSSL cannot deliver.
 */
#include "platform/random_source.h"

#include <openssl/rand.h>

namespace qm {

namespace {
class SystemRandom final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> out) override
    {
        if (out.empty())
            return;
        if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
            throw Error(QStringLiteral("the system has no secure random source"));
    }
};

// Null means no override, so current() falls back to system(); the pointer does not own its
// source.
RandomSource *g_randomSource = nullptr;
} // namespace

Bytes RandomSource::bytes(std::size_t n)
{
    Bytes out(n);
    fill(out);
    return out;
}

SecretBytes RandomSource::secretBytes(std::size_t n)
{
    SecretBytes out{Bytes(n)};
    // The draw goes straight into the wrapped buffer, so no separate plain Bytes holds the secret.
    fill(std::span<std::uint8_t>(out.data(), out.size()));
    return out;
}

RandomSource &RandomSource::system()
{
    static SystemRandom source;
    return source;
}

RandomSource &RandomSource::current()
{
    return g_randomSource ? *g_randomSource : system();
}

RandomSource::Override::Override(RandomSource &source) : _previous(g_randomSource)
{
    g_randomSource = &source;
}

RandomSource::Override::~Override()
{
    // Nested overrides must end in reverse order, or a source already replaced comes back.
    g_randomSource = _previous;
}

} // namespace qm
