/*
 * Builds the raw bytes of two fixed transaction shapes, a SOL transfer and an SPL token transfer,
 * and signs a finished message. Both builders check key lengths, then append the account keys, the
 * blockhash and the instructions. Instructions name accounts by position in the key list, so the
 * order of the appends and the literal index bytes must change together.
 */
#include "chain/solana_wire.h"

#include "chain/bitcoin_wire.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace qm {

namespace {

void appendPart(Bytes &out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

void need32(ByteView key, const char *what)
{
    // Keys go into a message without a length prefix, so one of another size would shift
    // everything after it.
    if (key.size() != 32)
        throw ArgumentError(QStringLiteral("%1 is 32 bytes").arg(QLatin1String(what)));
}

const Bytes &tokenProgram()
{
    // Decoded on the first call and kept, so the returned reference stays valid afterwards.
    static const Bytes bytes = base58Decode(QString::fromLatin1(kTokenProgramId));
    return bytes;
}

const Bytes &associatedTokenProgram()
{
    static const Bytes bytes = base58Decode(QString::fromLatin1(kAssociatedTokenProgramId));
    return bytes;
}

struct WirePkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

} // namespace

const Bytes &_systeemProgramma()
{
    static const Bytes zeros(32, 0);
    return zeros;
}

Bytes _solanaKlein64(const BigInt &value)
{
    // The shared helper refuses an amount with Bitcoin's exception; it is rethrown with the same
    // text as a Solana error.
    try {
        return _klein64(value);
    } catch (const BitcoinException &e) {
        throw SolanaException(e.text());
    }
}

Bytes solanaTransferBericht(ByteView blockhash, const BigInt &lamports, ByteView recipient, ByteView sender)
{
    need32(blockhash, "a blockhash");
    need32(recipient, "a recipient");
    need32(sender, "a sender");
    const Bytes amount = _solanaKlein64(lamports);
    // One signer, no read-only signers, one read-only non-signer (the system program, hence last),
    // then the count of three keys.
    Bytes m{1, 0, 1, 3};
    appendPart(m, sender);
    appendPart(m, recipient);
    appendPart(m, _systeemProgramma());
    appendPart(m, blockhash);
    // One instruction: program at index 2, accounts 0 (sender) and 1 (recipient), 12 data bytes,
    // being transfer number 2 in four little-endian bytes and the amount. Total: 4 + 96 + 32 + 10
    // + 8 = 150.
    appendPart(m, Bytes{1, 2, 2, 0, 1, 12, 2, 0, 0, 0});
    appendPart(m, amount);
    return m;
}

Bytes splTransferBericht(const BigInt &amount, ByteView blockhash, int decimals, ByteView mint,
                         ByteView recipientWallet, ByteView recipientTokenAccount, ByteView senderKey,
                         ByteView senderTokenAccount)
{
    need32(blockhash, "a blockhash");
    need32(mint, "a mint");
    need32(recipientWallet, "a recipient");
    need32(recipientTokenAccount, "a token account");
    need32(senderKey, "a sender");
    need32(senderTokenAccount, "a token account");
    const Bytes units = _solanaKlein64(amount);
    // Of the eight keys the last five (3 to 7) are read-only; the sender and both token accounts
    // are written to, so they come first.
    Bytes m{1, 0, 5, 8};
    appendPart(m, senderKey);
    appendPart(m, senderTokenAccount);
    appendPart(m, recipientTokenAccount);
    appendPart(m, recipientWallet);
    appendPart(m, mint);
    appendPart(m, _systeemProgramma());
    appendPart(m, tokenProgram());
    appendPart(m, associatedTokenProgram());
    appendPart(m, blockhash);
    // Two instructions: CreateIdempotent (associated token program), TransferChecked (token program).
    appendPart(m, Bytes{2, 7, 6, 0, 2, 3, 4, 5, 6, 1, 1});
    // Program 6 on source 1, mint 4, destination 2 and owner 0. The data length 10 covers tag 12,
    // the 8 amount bytes and the decimals byte appended below.
    appendPart(m, Bytes{6, 4, 1, 4, 2, 0, 10, 12});
    appendPart(m, units);
    m.push_back(std::uint8_t(decimals & 0xff));
    return m;
}

QString solanaTeken(ByteView message, ByteView privateSeed32)
{
    if (privateSeed32.size() != 32)
        throw ArgumentError(QStringLiteral("an Ed25519 private key is 32 bytes"));
    std::unique_ptr<EVP_PKEY, WirePkeyFree> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateSeed32.data(), privateSeed32.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    Bytes signature(64);
    std::size_t size = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the message is signed in a single
    // call.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1 || size != 64)
        throw std::runtime_error("Ed25519 signing failed");
    QByteArray wire;
    wire.reserve(qsizetype(1 + 64 + message.size()));
    wire.append(char(1));
    wire.append(reinterpret_cast<const char *>(signature.data()), 64);
    wire.append(reinterpret_cast<const char *>(message.data()), qsizetype(message.size()));
    return QString::fromLatin1(wire.toBase64());
}

} // namespace qm
