/*
 * Turns a seed, a list of unspent outputs and a destination into a signed transaction in hex. Both
 * payment functions derive the key, turn the address into a script, choose inputs, fix the
 * outputs, sign each input and serialise the whole. bitcoinBetaling does this with segwit inputs
 * and BIP-143 digests, dogeBetaling with legacy inputs and the older digest. The outputs must be
 * final before the first digest, since each signature commits to them. Version, sequence and lock
 * time stand both in the digest and in the serialised bytes, and must be changed in both places
 * together.
 */
#include "chain/bitcoin.h"

#include "crypto/qm_address.h"
#include "crypto/wallet_key.h"

#include <QRegularExpression>

#include <secp256k1.h>

#include <algorithm>
#include <array>

namespace qm {

namespace {

void append(Bytes &out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

// Measured by encoding, so the size estimates follow the real serialisation: 1 byte below 253, 3
// bytes up to 65535.
std::size_t viLength(std::uint64_t value) { return varint(value).size(); }

// The base58 versions of all three chains: P2PKH 0, 30, 48 and P2SH 5, 22, 50.
bool isFamilyVersion(std::uint8_t version)
{
    static constexpr std::array<std::uint8_t, 6> kAll{0, 30, 48, 5, 22, 50};
    return std::find(kAll.begin(), kAll.end(), version) != kAll.end();
}

QString otherChainText(const BitcoinNet &net)
{
    // Dogecoin has no bech32 prefix to name, hence the neutral wording.
    return QStringLiteral("that address belongs to another chain than ")
        + (net.hrp.isEmpty() ? QStringLiteral("this one") : net.hrp.toLower());
}

// The reversed txid and the 4-byte output index.
Bytes outpoint(const Utxo &utxo)
{
    // Transactions carry the id in the reverse of the byte order in which it is shown. Both the
    // text and the decoded bytes are measured, so that only 64 characters giving 32 bytes pass.
    Bytes out = omgekeerd(utxo.txid);
    if (out.size() != 32 || utxo.txid.size() != 64)
        throw BitcoinException(QStringLiteral("that is not a transaction id: ") + utxo.txid);
    append(out, _klein(utxo.vout, 4));
    return out;
}

void appendOutputs(Bytes &out, const std::vector<Uitgang> &outputs)
{
    // Shared by both transaction forms and the legacy digest, which must agree byte for byte.
    append(out, varint(outputs.size()));
    for (const auto &o : outputs) {
        append(out, _klein64(o.value));
        append(out, varint(o.script.size()));
        append(out, o.script);
    }
}

// The outputs sorted by value, largest first.
std::vector<Utxo> largestFirst(const std::vector<Utxo> &utxos)
{
    std::vector<Utxo> sorted = utxos;
    // Stable, so equal values keep the caller's order and the same list gives the same choice.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Utxo &a, const Utxo &b) { return a.value > b.value; });
    return sorted;
}

} // namespace

// ---- chains -----------------------------------------------------------------------------------------

BitcoinNet BitcoinNet::bitcoin() { return {QStringLiteral("bc"), 0, 5}; }
BitcoinNet BitcoinNet::litecoin() { return {QStringLiteral("ltc"), 48, 50}; }
// The empty prefix makes scriptVoorAdres skip the segwit branch and read the address as base58.
BitcoinNet BitcoinNet::dogecoin() { return {QString(), 30, 22}; }

std::optional<BitcoinNet> BitcoinNet::forCoinType(std::uint32_t coinType)
{
    // These are the SLIP-44 coin numbers, the same ones that stand in the derivation paths.
    switch (coinType) {
    case 0: return bitcoin();
    case 2: return litecoin();
    case 3: return dogecoin();
    default: return std::nullopt;
    }
}

const BigInt &stofGrens()
{
    // In satoshis. It serves both as the smallest payment bitcoinBetaling accepts and as the
    // smallest change kiesStukjes makes.
    static const BigInt value = 546;
    return value;
}

const BigInt &dogeStofGrens()
{
    // In units of 1e-8 coin, so 0.01 DOGE.
    static const BigInt value = 1000000;
    return value;
}

// ---- keys and addresses --------------------------------------------------------------------------

HdNode segwitNode(ByteView seed, std::uint32_t coinType, std::uint32_t index)
{
    // The BIP-84 path, with purpose, coin and account hardened: coin type 2 and index 5 give
    // m/84'/2'/0'/0/5.
    return HdNode::fromSeed(seed).derivePath(QStringLiteral("m/84'/%1'/0'/0/%2").arg(coinType).arg(index));
}

HdNode legacyNode(ByteView seed, std::uint32_t coinType, std::uint32_t index)
{
    // The BIP-44 path. Its purpose differs from segwitNode's, so the same seed and index give
    // another key.
    return HdNode::fromSeed(seed).derivePath(QStringLiteral("m/44'/%1'/0'/0/%2").arg(coinType).arg(index));
}

QString segwitAddress(ByteView seed, std::uint32_t coinType, const QString &hrp, std::uint32_t index)
{
    return _bech32Segwit(hrp, hash160(segwitNode(seed, coinType, index).publicKey()));
}

QString legacyAddress(ByteView seed, std::uint32_t coinType, std::uint32_t index, std::uint8_t version)
{
    return base58Check(version, hash160(legacyNode(seed, coinType, index).publicKey()));
}

std::vector<std::uint8_t> _naar5bit(ByteView bytes)
{
    std::vector<std::uint8_t> out;
    // Padded with zero bits at the end: 20 bytes are 160 bits and fill 32 values exactly, 32 bytes
    // are 256 bits and take 52 values with 4 bits of padding.
    bech32::convertBits(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 8, 5, true, out);
    return out;
}

Bytes _naarBytes(const std::vector<std::uint8_t> &values)
{
    // A value above 31 does not fit in 5 bits and is refused before the regrouping.
    for (auto v : values)
        if (v > 31)
            throw BitcoinException(QStringLiteral("that is not an address"));
    Bytes out;
    // No padding is added on the way back, so leftover bits that form no valid end count as
    // damage.
    if (!bech32::convertBits(values, 5, 8, false, out))
        throw BitcoinException(QStringLiteral("that address is damaged"));
    return out;
}

QString _bech32Segwit(const QString &hrp, ByteView program)
{
    // The witness version is a 5-bit value of its own and goes ahead of the regrouped program, not
    // through the conversion.
    std::vector<std::uint8_t> values{0};
    const auto five = _naar5bit(program);
    values.insert(values.end(), five.begin(), five.end());
    return QString::fromStdString(bech32::encode(hrp.toStdString(), values, bech32::kBech32Const));
}

Bytes _segwitScript(const QString &text, const QString &hrp)
{
    // The last "1" is the separator: the data part's alphabet has no "1", while a prefix might.
    const qsizetype sep = text.lastIndexOf(u'1');
    if (sep <= 0)
        throw BitcoinException(QStringLiteral("that is not an address"));
    if (text.left(sep) != hrp)
        throw BitcoinException(QStringLiteral("that address is not a ") + hrp + QStringLiteral(" address"));
    std::vector<std::uint8_t> values;
    const std::string_view charset(bech32::kCharset);
    for (qsizetype i = sep + 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Checked before the narrowing to char, which would otherwise cut U+0171 down to 0x71 and
        // read it as "q".
        const auto at = c < 128 ? charset.find(char(c)) : std::string_view::npos;
        if (at == std::string_view::npos)
            throw BitcoinException(QStringLiteral("that is not an address"));
        values.push_back(std::uint8_t(at));
    }
    // One version value and six checksum values are the least there can be; the slice further down
    // relies on it.
    if (values.size() < 7)
        throw BitcoinException(QStringLiteral("that is not an address"));
    std::vector<std::uint8_t> all = bech32::hrpExpand(hrp.toStdString());
    all.insert(all.end(), values.begin(), values.end());
    // Version 0 is checked with the Bech32 constant, later versions with Bech32m (BIP-350). The
    // checksum comes before the version test, so a mistyped bc1p address is reported as mistyped.
    const std::uint32_t expected = values[0] == 0 ? bech32::kBech32Const : bech32::kBech32mConst;
    if (bech32::polymod(all) != expected)
        throw BitcoinException(QStringLiteral("that address does not check out -- one character is off"));
    if (values[0] != 0)
        throw BitcoinException(QStringLiteral("only bc1q addresses for now, not bc1p (taproot)"));
    // Leaves out the version in front and the six checksum values at the end.
    const Bytes program = _naarBytes(std::vector<std::uint8_t>(values.begin() + 1, values.end() - 6));
    // Version 0 knows two programs: a 20-byte key hash and a 32-byte script hash.
    if (program.size() != 20 && program.size() != 32)
        throw BitcoinException(QStringLiteral("that address has the wrong length"));
    // OP_0, then a push of the program, whose length byte is also the push opcode.
    Bytes script{0x00, std::uint8_t(program.size())};
    append(script, program);
    return script;
}

Bytes _legacyScript(const QString &text, const BitcoinNet &net)
{
    const Bytes raw = base58Decode(text);
    // One version byte, a 20-byte hash and 4 checksum bytes.
    if (raw.size() != 25)
        throw BitcoinException(QStringLiteral("that is not an address"));
    // The checksum is the first four bytes of the double SHA-256 over version and hash.
    const Bytes check = dubbelSha(ByteView(raw).first(21));
    if (!std::equal(check.begin(), check.begin() + 4, raw.begin() + 21))
        throw BitcoinException(QStringLiteral("that address does not check out -- one character is off"));
    const std::uint8_t version = raw[0];
    const ByteView hash = ByteView(raw).subspan(1, 20);
    if (version == net.pubkeyHashVersion) {
        // OP_DUP OP_HASH160 and a 20-byte push; OP_EQUALVERIFY and OP_CHECKSIG follow the hash.
        Bytes script{0x76, 0xa9, 0x14};
        append(script, hash);
        script.push_back(0x88);
        script.push_back(0xac);
        return script;
    }
    // Each chain has one script version here: on Litecoin 50 passes, while 5 falls through to the
    // other-chain error.
    if (version == net.scriptHashVersion) {
        // OP_HASH160 and a 20-byte push, closed by OP_EQUAL.
        Bytes script{0xa9, 0x14};
        append(script, hash);
        script.push_back(0x87);
        return script;
    }
    // Another family chain's versions would pay the same hash on this chain, where nobody holds it.
    if (isFamilyVersion(version))
        throw BitcoinException(otherChainText(net));
    throw BitcoinException(QStringLiteral("that address is of a kind we do not send to"));
}

Bytes scriptVoorAdres(const QString &destination, const BitcoinNet &net)
{
    // Two forms are kept because bech32 is compared in lower case while base58 is case-sensitive:
    // lowering a legacy address would change what it decodes to.
    const QString trimmed = destination.trimmed();
    const QString text = trimmed.toLower();
    const QString hrp = net.hrp.toLower();
    // The chain's own prefix must be tried first, since the pattern below matches "bc" and "ltc"
    // too.
    if (!hrp.isEmpty() && text.startsWith(hrp + u'1'))
        return _segwitScript(text, hrp);
    static const QRegularExpression otherPrefix(QStringLiteral("^(bc|ltc|tb|bcrt)1"));
    if (otherPrefix.match(text).hasMatch())
        throw BitcoinException(otherChainText(net));
    return _legacyScript(trimmed, net);
}

Bytes p2wpkhScript(ByteView publicKey33)
{
    // Version 0 and a 20-byte push of the key's hash. Segwit wants the compressed 33-byte key.
    Bytes script{0x00, 0x14};
    append(script, hash160(publicKey33));
    return script;
}

Bytes p2pkhScript(ByteView publicKey33)
{
    Bytes script{0x76, 0xa9, 0x14};
    append(script, hash160(publicKey33));
    script.push_back(0x88);
    script.push_back(0xac);
    return script;
}

// ---- sizes and coin selection ---------------------------------------------------------------------

namespace {
std::int64_t outputBytes(const std::vector<Uitgang> &outputs)
{
    // Counts the output count as well. A P2WPKH output takes 1 + 8 + 22 = 31 bytes, a P2PKH output
    // 34.
    std::int64_t sum = std::int64_t(viLength(outputs.size()));
    for (const auto &o : outputs)
        sum += std::int64_t(viLength(o.script.size()) + 8 + o.script.size());
    return sum;
}
} // namespace

std::int64_t virtueleGrootte(std::size_t inputs, const std::vector<Uitgang> &outputs)
{
    const auto n = std::int64_t(inputs);
    // An input without its witness is 41 bytes: outpoint 36, empty script length 1, sequence 4.
    // The lone 4 is the version; the lock time is added in the next step.
    const std::int64_t base = std::int64_t(viLength(inputs)) + 4 + 41 * n + outputBytes(outputs);
    // Base bytes weigh 4, witness bytes 1, and the 3 rounds up. Each witness is at most 108 bytes:
    // item count, two lengths, a 72-byte signature and a 33-byte key; the 2 is marker and flag.
    // One input with two P2WPKH outputs has a base of 109, so (452 + 108 + 2 + 3) / 4 = 141.
    return (4 * (base + 4) + 108 * n + 2 + 3) / 4;
}

std::int64_t oudeGrootte(std::size_t inputs, const std::vector<Uitgang> &outputs)
{
    // A legacy input is at most 148 bytes: outpoint 36, script length 1, script 107, sequence 4.
    // One input with two P2PKH outputs gives 4 + 1 + 148 + 69 + 4 = 226.
    return 4 + std::int64_t(viLength(inputs)) + 148 * std::int64_t(inputs) + outputBytes(outputs) + 4;
}

namespace {
// Largest outputs first until the payment and its fee are covered: with change when the change
// clears the dust limit, else without (the rest goes to the miner). `feeFor` prices a transaction
// of n inputs and the given outputs.
template <typename FeeFor>
Keuze kiesMet(const BigInt &amount, const std::vector<Utxo> &utxos, ByteView destinationScript,
              ByteView changeScript, FeeFor feeFor, const BigInt &dust, const QString &shortText)
{
    checkAmount64(amount);
    const Uitgang payment{Bytes(destinationScript.begin(), destinationScript.end()), amount};
    // The value stays 0 because only the script's length counts towards the size.
    const Uitgang change{Bytes(changeScript.begin(), changeScript.end()), 0};
    Keuze keuze;
    BigInt total = 0;
    for (const Utxo &u : largestFirst(utxos)) {
        keuze.gekozen.push_back(u);
        total += u.value;
        // Priced again each round, since every added input makes the transaction larger.
        const BigInt fee2 = feeFor(keuze.gekozen.size(), std::vector<Uitgang>{payment, change});
        // At 10 sats per virtual byte, paying 100000 between P2WPKH scripts from one output of
        // 102000: the fee is 1410, the bar 100000 + 1410 + 546 = 101956, so 590 comes back as
        // change.
        if (total >= amount + fee2 + dust) {
            keuze.fee = fee2;
            keuze.change = total - amount - fee2;
            return keuze;
        }
        // Tried before another input is added. With 101500 in the same example change does not
        // fit, but one output costs 1100, so the payment goes out with a fee of 1500.
        const BigInt fee1 = feeFor(keuze.gekozen.size(), std::vector<Uitgang>{payment});
        if (total >= amount + fee1) {
            keuze.fee = total - amount;
            keuze.change = 0;
            return keuze;
        }
    }
    // Reached when all outputs together fall short, and also for an empty list.
    throw BitcoinException(shortText);
}
} // namespace

Keuze kiesStukjes(const BigInt &amount, const std::vector<Utxo> &utxos, ByteView destinationScript,
                  const BigInt &feeRate, ByteView changeScript)
{
    const auto feeFor = [&feeRate](std::size_t inputs, const std::vector<Uitgang> &outputs) -> BigInt {
        // The rate is per virtual byte, so witness bytes count for a quarter.
        return feeRate * virtueleGrootte(inputs, outputs);
    };
    return kiesMet(amount, utxos, destinationScript, changeScript, feeFor, stofGrens(),
                   QStringLiteral("not enough here to cover that amount plus the miner fee"));
}

Keuze kiesOudeStukjes(const BigInt &amount, const std::vector<Utxo> &utxos, ByteView destinationScript,
                      const BigInt &feePerKb, ByteView changeScript)
{
    const auto feeFor = [&feePerKb](std::size_t inputs, const std::vector<Uitgang> &outputs) -> BigInt {
        // The rate is per 1000 bytes, multiplied before the truncating division: 226 bytes at
        // 1000000 cost 226000.
        return BigInt(oudeGrootte(inputs, outputs)) * feePerKb / 1000;
    };
    return kiesMet(amount, utxos, destinationScript, changeScript, feeFor, dogeStofGrens(),
                   QStringLiteral("not enough here to cover that amount plus the fee"));
}

// ---- digests, signatures, serialisation -------------------------------------------------------------

Bytes _hashPrevouts(const std::vector<Utxo> &inputs)
{
    Bytes data;
    for (const auto &u : inputs)
        append(data, outpoint(u));
    return dubbelSha(data);
}

Bytes _hashOutputs(const std::vector<Uitgang> &outputs)
{
    // Unlike appendOutputs this leaves out the output count, as BIP-143 hashes only the outputs
    // themselves.
    Bytes data;
    for (const auto &o : outputs) {
        append(data, _klein64(o.value));
        append(data, varint(o.script.size()));
        append(data, o.script);
    }
    return dubbelSha(data);
}

Bytes bip143Digest(const Bip143Velden &v)
{
    // BIP-143 fixes this order. The spent value is part of it, so a wrong amount in the Utxo makes
    // the signature invalid.
    Bytes pre;
    append(pre, _klein(v.version, 4));
    append(pre, v.hashPrevouts);
    append(pre, v.hashSequence);
    append(pre, v.outpoint);
    append(pre, varint(v.scriptCode.size()));
    append(pre, v.scriptCode);
    append(pre, _klein64(v.value));
    append(pre, _klein(v.sequence, 4));
    append(pre, v.hashOutputs);
    append(pre, _klein(v.lockTime, 4));
    append(pre, _klein(v.sighashType, 4));
    return dubbelSha(pre);
}

namespace {
// The preimage fields every input of one transaction shares; the caller sets outpoint and value.
Bip143Velden bip143Gedeeld(const std::vector<Utxo> &inputs, ByteView scriptCode, const std::vector<Uitgang> &outputs)
{
    // Must be the sequence bouwTransactie writes, or the signatures fail. 0xfffffffd also marks
    // the payment as replaceable (BIP-125).
    Bytes sequences;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        append(sequences, _klein(0xfffffffd, 4));
    // Version, sequence, lock time and sighash type keep the struct's defaults, which have to
    // agree with bouwTransactie: version 2, sequence 0xfffffffd, lock time 0.
    Bip143Velden v;
    v.hashPrevouts = _hashPrevouts(inputs);
    v.hashSequence = dubbelSha(sequences);
    v.scriptCode.assign(scriptCode.begin(), scriptCode.end());
    v.hashOutputs = _hashOutputs(outputs);
    return v;
}
} // namespace

Bytes bip143Hash(std::size_t position, const std::vector<Utxo> &inputs, ByteView scriptCode,
                 const std::vector<Uitgang> &outputs, const BigInt &value)
{
    if (position >= inputs.size())
        throw ArgumentError(QStringLiteral("no input at that position"));
    // Builds the shared hashes anew on each call; bitcoinBetaling builds them once for all its
    // inputs instead.
    Bip143Velden v = bip143Gedeeld(inputs, scriptCode, outputs);
    v.outpoint = outpoint(inputs[position]);
    v.value = value;
    return bip143Digest(v);
}

Bytes legacyHash(std::size_t position, const std::vector<Utxo> &inputs, ByteView spentScript,
                 const std::vector<Uitgang> &outputs)
{
    if (position >= inputs.size())
        throw ArgumentError(QStringLiteral("no input at that position"));
    // The legacy digest covers the transaction itself, with version 1 and sequence 0xffffffff as
    // in bouwOudeTransactie.
    Bytes data = _klein(1, 4);
    append(data, varint(inputs.size()));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        append(data, outpoint(inputs[i]));
        // Only the input being signed carries the script it spends; the others get an empty one.
        // That makes the digest different for each position.
        if (i == position) {
            append(data, varint(spentScript.size()));
            append(data, spentScript);
        } else {
            data.push_back(0);
        }
        append(data, _klein(0xffffffff, 4));
    }
    appendOutputs(data, outputs);
    append(data, _klein(0, 4));
    // SIGHASH_ALL as four bytes; the signature itself carries it as one.
    append(data, _klein(1, 4));
    return dubbelSha(data);
}

Bytes derHandtekening(ByteView digest32, ByteView privateKey32)
{
    // Checked first because libsecp256k1 gets bare pointers and reads 32 bytes from each.
    if (digest32.size() != 32 || !isValidPrivateKey(privateKey32) || privateKey32.size() != 32)
        throw ArgumentError(QStringLiteral("a signature needs a 32-byte digest and a valid 32-byte key"));
    secp256k1_ecdsa_signature sig;
    // No extra entropy: the nonce is RFC 6979's, so the same digest and key give the same bytes.
    if (!secp256k1_ecdsa_sign(secp256k1Context(), &sig, digest32.data(), privateKey32.data(), nullptr, nullptr))
        throw SigningError(QStringLiteral("the signature could not be made"));
    std::array<std::uint8_t, 64> compact{};
    secp256k1_ecdsa_signature_serialize_compact(secp256k1Context(), compact.data(), &sig);
    const BigInt r = _getal(ByteView(compact).first(32));
    BigInt s = _getal(ByteView(compact).subspan(32));
    const BigInt &n = secp256k1Order();
    // Both s and n - s verify; nodes relay only the lower one, so that a signature has a single
    // accepted form.
    if (s > n - s)
        s = n - s;
    Bytes out = _der(r, s);
    // The SIGHASH_ALL byte follows the DER bytes and matches the type in both digests.
    out.push_back(0x01);
    wipe(compact.data(), compact.size());
    return out;
}

Bytes bouwTransactie(const std::vector<Bytes> &signatures, const std::vector<Utxo> &inputs, ByteView publicKey33,
                     const std::vector<Uitgang> &outputs)
{
    if (signatures.size() != inputs.size())
        throw ArgumentError(QStringLiteral("one signature per input"));
    Bytes tx = _klein(2, 4);
    // A zero marker where the input count would stand, then flag 1, announce that witnesses follow
    // the outputs.
    tx.push_back(0x00);
    tx.push_back(0x01);
    append(tx, varint(inputs.size()));
    for (const auto &u : inputs) {
        append(tx, outpoint(u));
        // An empty input script: signature and key go in the witness.
        tx.push_back(0x00);
        append(tx, _klein(0xfffffffd, 4));
    }
    appendOutputs(tx, outputs);
    // Witnesses stand in input order without a count of their own, so signatures must come in the
    // order of the inputs. Each has two items, signature and key.
    for (const auto &sig : signatures) {
        tx.push_back(0x02);
        append(tx, varint(sig.size()));
        append(tx, sig);
        append(tx, varint(publicKey33.size()));
        append(tx, publicKey33);
    }
    append(tx, _klein(0, 4));
    return tx;
}

Bytes bouwOudeTransactie(const std::vector<Bytes> &inputScripts, const std::vector<Utxo> &inputs,
                         const std::vector<Uitgang> &outputs)
{
    if (inputScripts.size() != inputs.size())
        throw ArgumentError(QStringLiteral("one input script per input"));
    // Version 1 here and sequence 0xffffffff below are what legacyHash signed.
    Bytes tx = _klein(1, 4);
    append(tx, varint(inputs.size()));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        append(tx, outpoint(inputs[i]));
        append(tx, varint(inputScripts[i].size()));
        append(tx, inputScripts[i]);
        append(tx, _klein(0xffffffff, 4));
    }
    appendOutputs(tx, outputs);
    append(tx, _klein(0, 4));
    return tx;
}

// ---- whole payments -----------------------------------------------------------------------------------

Betaling bitcoinBetaling(const BigInt &amount, std::uint32_t coinType, const BitcoinNet &net, std::uint32_t index,
                         const QString &destination, const std::vector<Utxo> &utxos, const BigInt &feeRate,
                         ByteView seed)
{
    const HdNode node = segwitNode(seed, coinType, index);
    const Bytes publicKey = node.publicKey();
    // Change returns to the address being spent from.
    const Bytes changeScript = p2wpkhScript(publicKey);
    const Bytes destinationScript = scriptVoorAdres(destination, net);
    if (amount < stofGrens())
        throw BitcoinException(QStringLiteral("below 546 sats the network will not pass it on"));
    checkAmount64(amount);
    // Asked before the selection, which would report an empty list as too little money.
    if (utxos.empty())
        throw BitcoinException(QStringLiteral("nothing confirmed on this address to spend yet"));

    Betaling b;
    b.keuze = kiesStukjes(amount, utxos, destinationScript, feeRate, changeScript);
    b.outputs.push_back({destinationScript, amount});
    // Without change there is no second output, which is also what the selection priced.
    if (b.keuze.change > 0)
        b.outputs.push_back({changeScript, b.keuze.change});

    // BIP-143's script code of a P2WPKH input is the P2PKH script of its key.
    const Bytes scriptCode = p2pkhScript(publicKey);
    // The prevouts, sequences and outputs hashes are the same for every input: hashed once.
    Bip143Velden velden = bip143Gedeeld(b.keuze.gekozen, scriptCode, b.outputs);
    std::vector<Bytes> signatures;
    // One key signs every input, so all the given outputs must belong to the address at `index`.
    for (const Utxo &input : b.keuze.gekozen) {
        velden.outpoint = outpoint(input);
        velden.value = input.value;
        signatures.push_back(derHandtekening(bip143Digest(velden), node.key()));
    }
    b.hex = hexVan(bouwTransactie(signatures, b.keuze.gekozen, publicKey, b.outputs));
    return b;
}

Betaling dogeBetaling(const BigInt &amount, std::uint32_t coinType, std::uint32_t index, const QString &destination,
                      const std::vector<Utxo> &utxos, const BigInt &feePerKb, ByteView seed)
{
    const HdNode node = legacyNode(seed, coinType, index);
    const Bytes publicKey = node.publicKey();
    const Bytes ownScript = p2pkhScript(publicKey);
    // The chain is fixed here; `coinType` only steers the key's derivation.
    const Bytes destinationScript = scriptVoorAdres(destination, BitcoinNet::dogecoin());
    checkAmount64(amount);
    if (utxos.empty())
        throw BitcoinException(QStringLiteral("nothing confirmed on this address to spend yet"));

    Betaling b;
    b.keuze = kiesOudeStukjes(amount, utxos, destinationScript, feePerKb, ownScript);
    b.outputs.push_back({destinationScript, amount});
    if (b.keuze.change > 0)
        b.outputs.push_back({ownScript, b.keuze.change});

    std::vector<Bytes> inputScripts;
    for (std::size_t j = 0; j < b.keuze.gekozen.size(); ++j) {
        // Hashed in full for each input, since the spent script moves along with the position.
        const Bytes sig = derHandtekening(legacyHash(j, b.keuze.gekozen, ownScript, b.outputs), node.key());
        // A bare length byte works as a push opcode up to 75; the signature is at most 72 bytes
        // and the key 33.
        Bytes script{std::uint8_t(sig.size())};
        append(script, sig);
        script.push_back(std::uint8_t(publicKey.size()));
        append(script, publicKey);
        inputScripts.push_back(std::move(script));
    }
    b.hex = hexVan(bouwOudeTransactie(inputScripts, b.keuze.gekozen, b.outputs));
    return b;
}

} // namespace qm
