#pragma once
// The sealed vault: the wallet's secrets (recovery phrase and imported keys, as one payload text)
// sealed under the user's password. scrypt (RFC 7914) stretches the password into a 256-bit key,
// AES-256-GCM encrypts the payload, and the result is a small JSON document that the vault
// storage keeps. The same module seals short texts under a 32-byte key that the caller derives
// itself, as a one-line text (the pool book keeps its notes that way).
//
// scrypt with the vault's parameters takes 16 MiB and tens of milliseconds: the asynchronous forms
// run it on a worker thread with copied inputs, so the interface never freezes while it runs.

#include "crypto/hex.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>

namespace qm {

// The error of the vault and of the wallet: one user text.
QM_DECLARE_ERROR(VaultException);

class SealedVault {
public:
    // The parameters every new vault is sealed with.
    static constexpr std::int64_t kSealN = 16384;
    static constexpr std::int64_t kSealR = 8;
    static constexpr std::int64_t kSealP = 1;

    // The bounds a stored document must keep, so that a damaged or hostile document cannot make
    // scrypt exhaust memory or time: N a power of two from 2 to 2^20, r from 1 to 32, p from 1 to
    // 16, and scrypt's working memory (128 * N * r bytes) at most 1 GiB.
    static bool saneParameters(std::int64_t n, std::int64_t r, std::int64_t p);

    // An empty vault; only as a placeholder for containers and futures.
    SealedVault() = default;

    // Refuses a password under 8 characters (counted as UTF-16 code units, as the screens count)
    // with "a password of at least 8 characters"; draws a 32-byte salt and a 12-byte nonce from
    // RandomSource::current().
    static SealedVault seal(const SecretString &payload, const SecretString &password);
    // The same, with scrypt and the encryption on a worker thread. The password check and the
    // random draws happen on the calling thread, before anything leaves it.
    static QCoro::Task<SealedVault> sealAsync(SecretString payload, SecretString password);

    // The payload. A tag that does not verify or a plaintext that is not strict UTF-8 raises
    // "wrong password" (also a changed document). Uses the stored n, r and p.
    SecretString open(const SecretString &password) const;
    // The same on a worker thread; the result is identical.
    QCoro::Task<SecretString> openAsync(SecretString password) const;

    // The vault document: {"v","kdf","n","r","p","salt","nonce","data"} in that order, compact,
    // standard base64 with padding.
    QString toJson() const;
    // "unknown key derivation: <kdf>" (the word null when absent) or "this vault file cannot be
    // read" for any other fault, including parameters outside saneParameters.
    static SealedVault fromJson(const QString &text);

    const Bytes &salt() const { return _salt; }
    const Bytes &nonce() const { return _nonce; }
    // Ciphertext followed by the 16-byte tag.
    const Bytes &data() const { return _data; }
    std::int64_t n() const { return _n; }
    std::int64_t r() const { return _r; }
    std::int64_t p() const { return _p; }
    std::int64_t v() const { return _v; }

    bool operator==(const SealedVault &other) const = default;

    // The sealing step itself, with the salt and nonce given (seal draws them).
    static SealedVault _sealWith(const SecretString &payload, const SecretString &password, Bytes salt,
                                 Bytes nonce);

private:
    Bytes _salt;
    Bytes _nonce;
    Bytes _data;
    std::int64_t _n = kSealN;
    std::int64_t _r = kSealR;
    std::int64_t _p = kSealP;
    std::int64_t _v = 1;
};

// scrypt (RFC 7914) over the bytes of the password, giving `length` bytes (32 for the vault).
// Parameters that scrypt itself refuses raise ArgumentError.
SecretBytes _stretch(ByteView password, ByteView salt, std::int64_t n, std::int64_t r, std::int64_t p,
                     std::size_t length = 32);

// base64(nonce) + "." + base64(ciphertext and tag): the text sealed with AES-256-GCM under a
// 32-byte key (anything else raises ArgumentError) and a fresh 12-byte nonce.
QString verzegelMetSleutel(const QString &text, ByteView key);
// "this is not a sealed value" when the text does not split at "." into exactly two pieces; a
// piece that is not base64 raises FormatError; "the wrong key, or tampered bytes" when the tag
// does not verify or the plaintext is not strict UTF-8.
QString openMetSleutel(const QString &sealed, ByteView key);

// Password length as the screens count it: UTF-16 code units of the UTF-8 text.
std::size_t _utf16Length(std::string_view utf8);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool _isStrictUtf8(ByteView bytes);

} // namespace qm
