/*
 * Turns a password and a payload into a sealed document and back. Sealing stretches the password
 * with a salt into a 32-byte key, encrypts under it, and keeps salt, nonce and ciphertext together
 * in one SealedVault; opening repeats the stretch with the stored salt and parameters and lets the
 * GCM tag decide whether the key was right. The asynchronous forms run the same synchronous
 * functions through offThread and carry a worker's exception back to the awaiting caller.
 * Parameters read from a document are checked before the vault is handed out. The two text
 * functions at the end skip scrypt and use the caller's key directly with the same GCM helpers.
 */
#include "crypto/vault.h"

#include "base/json_grens.h"
#include "platform/random_source.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

namespace qm {

namespace {

// gcmSeal adds this many bytes and gcmOpen splits off the same number, so another value would make
// data sealed earlier unreadable.
constexpr std::size_t kVaultTagSize = 16;
constexpr std::size_t kSaltSize = 32;
// Used only when a nonce is drawn; opening tells OpenSSL the length of the nonce it was given.
constexpr std::size_t kNonceSize = 12;

QString tr(const char *text) { return QString::fromUtf8(text); }

// The bytes of a secret text, without a copy that would outlive it.
ByteView viewOf(const std::string &text)
{
    // The view borrows the string's bytes, so the string must outlive each use of the view.
    return ByteView(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

VaultException unreadable() { return VaultException(tr("this vault file cannot be read")); }

// Frees the OpenSSL context on each way out, including a throw. It must not be copied, because two
// copies would free the same context.
struct VaultCipher {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~VaultCipher() { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-GCM, no associated data, the 16-byte tag appended. Any failure of OpenSSL is a
// programming fault here (bad key size is checked by callers).
Bytes gcmSeal(ByteView key, ByteView nonce, ByteView plain)
{
    VaultCipher c;
    if (!c.ctx || key.size() != 32 || nonce.empty())
        throw Error(tr("AES-GCM is not available"));
    int len = 0;
    // GCM ciphertext is as long as the plaintext, so 5 bytes of text give 21 bytes with the tag at
    // offset 5.
    Bytes out(plain.size() + kVaultTagSize);
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce supplied, since OpenSSL reads as many nonce bytes as were set. The chain stops at
    // the first call that fails.
    bool ok = EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
        && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) == 1
        && EVP_EncryptUpdate(c.ctx, out.data(), &len, plain.data(), int(plain.size())) == 1;
    int tail = 0;
    // The final call adds no bytes in GCM but completes the tag, so the tag can be fetched only
    // after it.
    ok = ok && EVP_EncryptFinal_ex(c.ctx, out.data() + len, &tail) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(kVaultTagSize), out.data() + plain.size()) == 1;
    if (!ok)
        throw Error(tr("AES-GCM sealing failed"));
    return out;
}

// None when the tag does not verify (or the input cannot be GCM at all).
std::optional<SecretBytes> gcmOpen(ByteView key, ByteView nonce, ByteView sealed)
{
    // Exactly 16 bytes is still valid input: an empty ciphertext followed by its tag.
    if (key.size() != 32 || nonce.empty() || sealed.size() < kVaultTagSize)
        return std::nullopt;
    VaultCipher c;
    if (!c.ctx)
        return std::nullopt;
    const std::size_t bodySize = sealed.size() - kVaultTagSize;
    // Holds decrypted bytes that are not yet authenticated; they leave this function only after
    // the final call has verified the tag.
    SecretBytes plain{Bytes(bodySize)};
    // A copy, because OpenSSL's control call takes a non-const pointer and the view is read-only.
    Bytes tag(sealed.end() - kVaultTagSize, sealed.end());
    int len = 0;
    int tail = 0;
    // The expected tag has to be set before the final call, which does the comparison and fails on
    // a mismatch.
    bool ok = EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce.data()) == 1
        && EVP_DecryptUpdate(c.ctx, plain.data(), &len, sealed.data(), int(bodySize)) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kVaultTagSize), tag.data()) == 1
        && EVP_DecryptFinal_ex(c.ctx, plain.data() + len, &tail) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

QString toBase64(ByteView bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toBase64());
}

std::optional<Bytes> fromBase64(const QString &text)
{
    // Standard alphabet only; Latin-1 keeps a stray non-ASCII character from becoming valid.
    for (QChar ch : text) {
        if (ch.unicode() > 0x7f)
            return std::nullopt;
    }
    // Without the abort flag Qt skips characters outside the alphabet and would decode a damaged
    // text into other bytes.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return Bytes(result.decoded.begin(), result.decoded.end());
}

SecretString utf8Text(const SecretBytes &plain)
{
    // The explicit size keeps zero bytes inside the text, where a plain C string would end early.
    return SecretString(std::string(reinterpret_cast<const char *>(plain.data()), plain.size()));
}

// Gives the text shown in the unknown key derivation message: a string without its quotes,
// anything else as JSON, so the number 7 reads 7.
std::string jsonValueText(const nlohmann::json &value)
{
    if (value.is_null())
        return "null";
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

// A JSON number cut to its integer part; none for anything else or a value out of range.
std::optional<std::int64_t> integerOf(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        // A larger unsigned value would turn negative in the conversion to a signed one.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // 16384.9 becomes 16384. The 9.0e18 bound lies just under 2^63 (about 9.22e18), which
        // keeps the cast below defined; infinities and NaN are refused with it.
        const double d = std::trunc(value.get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Work handed to a worker thread comes back as a value or as the exception it threw (QtConcurrent
// passes on only QException types by itself).
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    // Call it once, after the work has finished: it moves the value out, and relies on either the
    // value or the error having been set.
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Runs `work` on the thread pool. Callers build `work` in a variable of its own and await the
// future in a statement of its own: GCC 12 mishandles temporaries with destructors inside a
// co_await expression.
template <typename T, typename F>
QFuture<Outcome<T>> offThread(F work)
{
    // The lambda is mutable so that `work` may itself be mutable and change or move from its
    // captures.
    return QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome<T> out;
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
}

} // namespace

bool SealedVault::saneParameters(std::int64_t n, std::int64_t r, std::int64_t p)
{
    // A power of two shares no bit with the number below it: 16384 & 16383 is 0, while 12 & 11 is
    // 8 and is refused.
    if (n < 2 || n > (std::int64_t(1) << 20) || (n & (n - 1)) != 0)
        return false;
    if (r < 1 || r > 32 || p < 1 || p > 16)
        return false;
    // The bounds above keep this product at 2^32 or less, so it cannot overflow. At n = 2^20 the
    // largest r that passes is 8, which gives exactly 2^30.
    return 128 * n * r <= (std::int64_t(1) << 30);
}

std::size_t _utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        if ((b & 0xc0) == 0x80)
            continue; // a continuation byte belongs to the character before it
        // A lead byte from 0xf0 starts a four-byte character above U+FFFF, which takes a surrogate
        // pair in UTF-16. So "é" (two bytes) counts 1 and an emoji of four bytes counts 2. The
        // input is taken to be valid UTF-8.
        units += b >= 0xf0 ? 2 : 1;
    }
    return units;
}

bool _isStrictUtf8(ByteView bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t minimum = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xe0) == 0xc0) {
            // `minimum` is the smallest code point that needs this many bytes; the bytes C0 80
            // decode to 0, below 0x80, and are refused as overlong.
            extra = 1, cp = b & 0x1f, minimum = 0x80;
        } else if ((b & 0xf0) == 0xe0) {
            extra = 2, cp = b & 0x0f, minimum = 0x800;
        } else if ((b & 0xf8) == 0xf0) {
            extra = 3, cp = b & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte, so a three-byte lead at index 0 of
        // a two-byte text stops here before anything is read past the end.
        if (i + extra >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t c = bytes[i + k];
            if ((c & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3f);
        }
        // The surrogate range needs its own test because its encodings are otherwise well formed:
        // ED A0 80 decodes to 0xD800.
        if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

SecretBytes _stretch(ByteView password, ByteView salt, std::int64_t n, std::int64_t r, std::int64_t p,
                     std::size_t length)
{
    // Negative values must stop here, since the casts to unsigned below would turn them into huge
    // ones.
    if (n < 2 || r < 1 || p < 1)
        throw ArgumentError(tr("scrypt parameters out of range"));
    SecretBytes key{Bytes(length)};
    // The memory limit follows the parameters (bounded by the callers): OpenSSL's own default of
    // 32 MiB is just above what the vault needs and below what RFC 7914's larger vectors need.
    const std::uint64_t maxmem = std::uint64_t(128) * std::uint64_t(r) * (std::uint64_t(n) + std::uint64_t(p) + 2)
        + (std::uint64_t(1) << 20);
    // An empty view may carry a null pointer; this byte gives OpenSSL a valid address while the
    // length passed stays 0.
    static const unsigned char empty = 0;
    const int ok = EVP_PBE_scrypt(password.empty() ? reinterpret_cast<const char *>(&empty)
                                                   : reinterpret_cast<const char *>(password.data()),
                                  password.size(), salt.empty() ? &empty : salt.data(), salt.size(),
                                  std::uint64_t(n), std::uint64_t(r), std::uint64_t(p), maxmem, key.data(), length);
    // OpenSSL's own refusals end here, such as an n that is not a power of two, which the first
    // check lets through.
    if (ok != 1)
        throw ArgumentError(tr("scrypt parameters out of range"));
    return key;
}

SealedVault SealedVault::_sealWith(const SecretString &payload, const SecretString &password, Bytes salt,
                                   Bytes nonce)
{
    // A new vault's _n, _r and _p default to these same constants, so the document records the
    // parameters the key was really made with. Changing one without the other would make new
    // vaults impossible to open.
    const SecretBytes key = _stretch(viewOf(password.str()), salt, kSealN, kSealR, kSealP);
    SealedVault vault;
    vault._data = gcmSeal(key, nonce, viewOf(payload.str()));
    // The salt and nonce may be moved only now, after the stretch and the encryption have read
    // them.
    vault._salt = std::move(salt);
    vault._nonce = std::move(nonce);
    return vault;
}

SealedVault SealedVault::seal(const SecretString &payload, const SecretString &password)
{
    if (_utf16Length(password.str()) < 8)
        throw VaultException(tr("a password of at least 8 characters"));
    auto &random = RandomSource::current();
    Bytes salt = random.bytes(kSaltSize);
    Bytes nonce = random.bytes(kNonceSize);
    return _sealWith(payload, password, std::move(salt), std::move(nonce));
}

QCoro::Task<SealedVault> SealedVault::sealAsync(SecretString payload, SecretString password)
{
    // In a coroutine this throw is stored in the task and reaches the caller when the task is
    // awaited.
    if (_utf16Length(password.str()) < 8)
        throw VaultException(tr("a password of at least 8 characters"));
    // The random source belongs to the calling thread (tests replace it there).
    auto &random = RandomSource::current();
    Bytes salt = random.bytes(kSaltSize);
    Bytes nonce = random.bytes(kNonceSize);
    auto work = [payload = std::move(payload), password = std::move(password), salt = std::move(salt),
                 nonce = std::move(nonce)]() mutable { return _sealWith(payload, password, salt, nonce); };
    auto future = offThread<SealedVault>(std::move(work));
    Outcome<SealedVault> out = co_await future;
    co_return out.take();
}

SecretString SealedVault::open(const SecretString &password) const
{
    SecretBytes key;
    // Turns a parameter refusal into the vault's own error, so callers need not handle
    // ArgumentError for a bad document.
    try {
        key = _stretch(viewOf(password.str()), _salt, _n, _r, _p);
    } catch (const ArgumentError &) {
        throw unreadable();
    }
    auto plain = gcmOpen(key, _nonce, _data);
    if (!plain || !_isStrictUtf8(*plain))
        throw VaultException(tr("wrong password"));
    return utf8Text(*plain);
}

QCoro::Task<SecretString> SealedVault::openAsync(SecretString password) const
{
    // The closure owns a copy of the vault, and no member is read after the await, so this object
    // may go away while the worker runs.
    auto work = [vault = *this, password = std::move(password)] { return vault.open(password); };
    auto future = offThread<SecretString>(std::move(work));
    Outcome<SecretString> out = co_await future;
    co_return out.take();
}

QString SealedVault::toJson() const
{
    // The ordered type keeps the keys in insertion order; the plain json type would sort them by
    // name.
    nlohmann::ordered_json doc;
    doc["v"] = _v;
    doc["kdf"] = "scrypt";
    doc["n"] = _n;
    doc["r"] = _r;
    doc["p"] = _p;
    doc["salt"] = toBase64(_salt).toStdString();
    doc["nonce"] = toBase64(_nonce).toStdString();
    doc["data"] = toBase64(_data).toStdString();
    return QString::fromStdString(doc.dump());
}

SealedVault SealedVault::fromJson(const QString &text)
{
    // A vault file may come from anywhere (a restore): its nesting is bounded like any outside JSON.
    const auto doc = leesJsonBegrensd<nlohmann::json>(text.toStdString());
    if (doc.is_discarded() || !doc.is_object())
        throw unreadable();
    const auto kdf = doc.find("kdf");
    if (kdf == doc.end() || !kdf->is_string() || kdf->get<std::string>() != "scrypt") {
        const std::string shown = kdf == doc.end() ? std::string("null") : jsonValueText(*kdf);
        throw VaultException(tr("unknown key derivation: ") + QString::fromStdString(shown));
    }
    // The field must be present, a string and valid base64. Its length is not judged here: data
    // shorter than a tag is turned down by gcmOpen when the vault is opened.
    auto bytesOf = [&](const char *name) {
        const auto it = doc.find(name);
        if (it == doc.end() || !it->is_string())
            throw unreadable();
        auto bytes = fromBase64(QString::fromStdString(it->get<std::string>()));
        if (!bytes)
            throw unreadable();
        return std::move(*bytes);
    };
    auto integer = [&](const char *name) {
        const auto it = doc.find(name);
        if (it == doc.end())
            throw unreadable();
        auto value = integerOf(*it);
        if (!value)
            throw unreadable();
        return *value;
    };
    SealedVault vault;
    vault._salt = bytesOf("salt");
    vault._nonce = bytesOf("nonce");
    vault._data = bytesOf("data");
    vault._n = integer("n");
    vault._r = integer("r");
    vault._p = integer("p");
    // A document without a version, or with null, counts as version 1. Another integer is kept as
    // it stands, and toJson writes it back.
    const auto v = doc.find("v");
    if (v == doc.end() || v->is_null()) {
        vault._v = 1;
    } else {
        auto value = integerOf(*v);
        if (!value)
            throw unreadable();
        vault._v = *value;
    }
    // Has to run before the vault is returned, because open passes the stored values on to scrypt
    // without checking their upper bounds.
    if (!saneParameters(vault._n, vault._r, vault._p))
        throw unreadable();
    return vault;
}

QString verzegelMetSleutel(const QString &text, ByteView key)
{
    if (key.size() != 32)
        throw ArgumentError(tr("a sealing key is 32 bytes"));
    // A fresh nonce for each call is essential: GCM loses both secrecy and authenticity when a
    // nonce repeats under one key. It is not secret and travels in the text.
    const Bytes nonce = RandomSource::current().bytes(kNonceSize);
    QByteArray utf8 = text.toUtf8();
    const Bytes sealed = gcmSeal(key, nonce, ByteView(reinterpret_cast<const std::uint8_t *>(utf8.constData()),
                                                      std::size_t(utf8.size())));
    wipe(utf8.data(), std::size_t(utf8.size()));
    // The dot is not in the base64 alphabet, so openMetSleutel can split the text without
    // ambiguity.
    return toBase64(nonce) + QLatin1Char('.') + toBase64(sealed);
}

QString openMetSleutel(const QString &sealed, ByteView key)
{
    if (key.size() != 32)
        throw ArgumentError(tr("a sealing key is 32 bytes"));
    const QStringList pieces = sealed.split(QLatin1Char('.'));
    if (pieces.size() != 2)
        throw VaultException(tr("this is not a sealed value"));
    // A lone "." gets this far as two empty pieces that decode to no bytes; gcmOpen then refuses
    // the empty nonce.
    auto nonce = fromBase64(pieces[0]);
    auto body = fromBase64(pieces[1]);
    if (!nonce || !body)
        throw FormatError(tr("not a base64 text"));
    auto plain = gcmOpen(key, *nonce, *body);
    if (!plain || !_isStrictUtf8(*plain))
        throw VaultException(tr("the wrong key, or tampered bytes"));
    return QString::fromUtf8(reinterpret_cast<const char *>(plain->data()), qsizetype(plain->size()));
}

} // namespace qm
