#pragma once
// Bitcoin, Litecoin and Dogecoin: the user's keys and receiving addresses (all from the one wallet
// seed), destination text to output script, coin selection and size estimates, the BIP-143 and
// legacy signature digests, low-S DER signatures and the raw transaction bytes. Pure computation:
// the unspent outputs, the fee rate and the broadcast come from the chain services.

#include "chain/bitcoin_wire.h"
#include "crypto/hd.h"
#include "crypto/hex.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// What tells one Bitcoin-family chain's addresses from another's: its bech32 prefix (empty when it
// has none) and its base58 version bytes. A destination is accepted only in the selected chain's
// own forms, so coins cannot leave for another chain's address by mistake.
struct BitcoinNet {
    QString hrp;                        // "bc", "ltc"; empty: no native segwit addresses
    std::uint8_t pubkeyHashVersion = 0; // P2PKH
    std::uint8_t scriptHashVersion = 5; // P2SH

    static BitcoinNet bitcoin();  // "bc", 0, 5
    static BitcoinNet litecoin(); // "ltc", 48, 50
    static BitcoinNet dogecoin(); // none, 30, 22
    // By BIP-44 coin type: 0, 2, 3; none for any other.
    static std::optional<BitcoinNet> forCoinType(std::uint32_t coinType);
};

// One spendable output of the user's address.
struct Utxo {
    QString txid;          // 64 hex digits, in the order the services print them
    std::uint32_t vout = 0;
    BigInt value;          // base units
    bool operator==(const Utxo &) const = default;
};

// One output of a new transaction.
struct Uitgang {
    Bytes script;
    BigInt value;          // base units
    bool operator==(const Uitgang &) const = default;
};

// The outcome of kiesStukjes.
struct Keuze {
    std::vector<Utxo> gekozen; // in the order chosen
    BigInt fee;
    BigInt change;             // 0: no change output
};

// The dust limit of the witness chains (546) and of Dogecoin's change output (1,000,000).
const BigInt &stofGrens();
const BigInt &dogeStofGrens();

// ---- keys and addresses --------------------------------------------------------------------------

// m/84'/<coinType>'/0'/0/<index> and m/44'/<coinType>'/0'/0/<index>.
HdNode segwitNode(ByteView seed, std::uint32_t coinType, std::uint32_t index);
HdNode legacyNode(ByteView seed, std::uint32_t coinType, std::uint32_t index);

// bech32, witness version 0, program hash160 of the segwit node's public key.
QString segwitAddress(ByteView seed, std::uint32_t coinType, const QString &hrp, std::uint32_t index);
// base58check of the version byte and hash160 of the legacy node's public key.
QString legacyAddress(ByteView seed, std::uint32_t coinType, std::uint32_t index, std::uint8_t version);

// bech32 text of witness version 0 with the given program.
QString _bech32Segwit(const QString &hrp, ByteView program);
// Bytes regrouped into 5-bit values (padded on the right), and back (BitcoinException
// "that address is damaged" for bad left-over bits).
std::vector<std::uint8_t> _naar5bit(ByteView bytes);
Bytes _naarBytes(const std::vector<std::uint8_t> &values);

// The output script that pays to a destination typed by the user, on the chain `net`. White space
// around it is ignored and a bech32 text may be in any case. Refusals are BitcoinException with a
// user text (another chain's address, a damaged or unknown form, taproot); a character outside
// base58 raises Base58Exception.
Bytes scriptVoorAdres(const QString &destination, const BitcoinNet &net);
// Witness output script of a lower-case bech32 text under a lower-case prefix.
Bytes _segwitScript(const QString &text, const QString &hrp);
// P2PKH or P2SH script of a base58check text in one of `net`'s versions.
Bytes _legacyScript(const QString &text, const BitcoinNet &net);

// 00 14 hash160(key) and 76 A9 14 hash160(key) 88 AC.
Bytes p2wpkhScript(ByteView publicKey33);
Bytes p2pkhScript(ByteView publicKey33);

// ---- sizes and coin selection ---------------------------------------------------------------------

// Virtual size of a P2WPKH-only transaction (41 base bytes and 108 witness units an input).
std::int64_t virtueleGrootte(std::size_t inputs, const std::vector<Uitgang> &outputs);
// Size of a legacy P2PKH transaction (148 bytes an input).
std::int64_t oudeGrootte(std::size_t inputs, const std::vector<Uitgang> &outputs);

// Largest outputs first until the amount and the fee at `feeRate` (base units per virtual byte)
// are covered, with a change output when it stays above the dust limit. BitcoinException "not
// enough here to cover that amount plus the miner fee" when all of them do not reach; an amount
// below 0 or of 2^64 or more is refused first.
Keuze kiesStukjes(const BigInt &amount, const std::vector<Utxo> &utxos, ByteView destinationScript,
                  const BigInt &feeRate, ByteView changeScript);
// The same on Dogecoin's legacy sizes, the fee given per 1000 bytes and the Dogecoin dust limit for
// the change; "not enough here to cover that amount plus the fee".
Keuze kiesOudeStukjes(const BigInt &amount, const std::vector<Utxo> &utxos, ByteView destinationScript,
                      const BigInt &feePerKb, ByteView changeScript);

// ---- digests, signatures, serialisation -------------------------------------------------------------

// BIP-143 digest of input `position` (version 2, sequence FFFFFFFD, lock time 0, SIGHASH_ALL).
Bytes bip143Hash(std::size_t position, const std::vector<Utxo> &inputs, ByteView scriptCode,
                 const std::vector<Uitgang> &outputs, const BigInt &value);

// BIP-143's preimage fields in full, for the digest above and for checking it against the
// standard's own examples.
struct Bip143Velden {
    std::uint32_t version = 2;
    Bytes hashPrevouts;
    Bytes hashSequence;
    Bytes outpoint;        // reversed txid and 4-byte output index
    Bytes scriptCode;
    BigInt value;
    std::uint32_t sequence = 0xfffffffd;
    Bytes hashOutputs;
    std::uint32_t lockTime = 0;
    std::uint32_t sighashType = 1;
};
Bytes bip143Digest(const Bip143Velden &velden);
Bytes _hashPrevouts(const std::vector<Utxo> &inputs);
Bytes _hashOutputs(const std::vector<Uitgang> &outputs);

// Legacy digest of input `position` (version 1, sequence FFFFFFFF, lock time 0, SIGHASH_ALL):
// the spent script in that input, an empty script in every other.
Bytes legacyHash(std::size_t position, const std::vector<Utxo> &inputs, ByteView spentScript,
                 const std::vector<Uitgang> &outputs);

// ECDSA over the digest itself (RFC 6979 nonce), low S, DER, then the sighash byte 01.
Bytes derHandtekening(ByteView digest32, ByteView privateKey32);

// Raw witness transaction (version 2): one signature per input and the one public key.
Bytes bouwTransactie(const std::vector<Bytes> &signatures, const std::vector<Utxo> &inputs,
                     ByteView publicKey33, const std::vector<Uitgang> &outputs);
// Raw legacy transaction (version 1) with one input script per input.
Bytes bouwOudeTransactie(const std::vector<Bytes> &inputScripts, const std::vector<Utxo> &inputs,
                         const std::vector<Uitgang> &outputs);

// ---- whole payments, without the network --------------------------------------------------------------

// A signed payment ready to broadcast.
struct Betaling {
    QString hex;                  // raw transaction
    Keuze keuze;                  // inputs, fee, change
    std::vector<Uitgang> outputs; // payment, then change when there is any
};

// Bitcoin or Litecoin: the segwit key of `index`, the destination on `net`, at least the dust
// limit, inputs chosen by kiesStukjes at `feeRate`, each input signed over BIP-143. Refusals are
// BitcoinException ("below 546 sats ...", "nothing confirmed on this address to spend yet", ...).
Betaling bitcoinBetaling(const BigInt &amount, std::uint32_t coinType, const BitcoinNet &net, std::uint32_t index,
                         const QString &destination, const std::vector<Utxo> &utxos, const BigInt &feeRate,
                         ByteView seed);
// Dogecoin: the legacy key of `index`, P2PKH change, the fee per 1000 bytes, legacy signatures.
Betaling dogeBetaling(const BigInt &amount, std::uint32_t coinType, std::uint32_t index,
                      const QString &destination, const std::vector<Utxo> &utxos, const BigInt &feePerKb,
                      ByteView seed);

} // namespace qm
