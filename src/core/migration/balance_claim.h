#pragma once
// The balance claim: when the own chain is frozen, every balance at the halt block moves to the
// evmd chain (chain id 79793) through a claim contract. A published snapshot document holds a
// Merkle tree over (old address, amount) pairs whose root the contract keeps; the claim gives the
// contract the key's 64-byte public key, the amount and the proof, and the contract pays the
// amount to the key's plain Ethereum address on evmd, once per old address.
//
// Here: the snapshot document and its proofs, the claim contract's calls, the check that gathers
// everything the user needs before claiming (`controleerClaim`) and the signed claim transaction
// (`stuurClaim`). Every chain call goes through the JSON-RPC function the caller gives (the claim
// card gives ApiService::ruzaRpc).

#include "crypto/hex.h"
#include "crypto/wallet_key.h"
#include "wallet/evm_send.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace qm {

// A claim that is not ready to be sent, or a chain that changed under it.
QM_DECLARE_ERROR(ClaimStateError);

// One snapshot entry: the old own-chain address, its balance in wei and its Merkle proof.
struct ClaimEntry {
    QString old;        // "0x" + 40 lower-case hex digits
    BigInt amount;
    QStringList proof;  // "0x" + 64 hex digits each, from the leaf up

    bool operator==(const ClaimEntry &other) const = default;
};

// The parsed snapshot document. Refusals are FormatError with the document's own texts.
class ClaimSnapshot {
public:
    // {"format": "quenmark-balanceclaim-v1", "domain": "quenmark/address/v1", "dryRun": false,
    //  "root": "0x…", "entries": [{"old", "amount", "proof"}], "total", "source"}. Amounts and the
    // total are decimal text, integers of any size, or "0x" hex text.
    static ClaimSnapshot parse(const QString &text);

    // "0x" + 64 lower-case hex digits.
    const QString &root() const { return _root; }
    // Old address (lower case) -> entry.
    const std::map<QString, ClaimEntry> &entries() const { return _entries; }

    // The key's entry with its proof checked, or none when the key had no balance. A proof that
    // does not lead to the root raises FormatError "the proof for <old> does not match the root".
    std::optional<ClaimEntry> voor(const WalletKey &key) const;
    std::optional<ClaimEntry> voor(ByteView publicKey64) const;
    // The root the contract answered (any case, with or without "0x", leading zeros dropped)
    // is this snapshot's root.
    bool hoortBij(const QString &rootText) const;

private:
    QString _root;
    std::map<QString, ClaimEntry> _entries;
};

// The claim contract's selectors ("0x" + 8 hex digits), computed once.
class BalanceClaimAbi {
public:
    BalanceClaimAbi() = delete;
    static const QString &claim();    // claim(bytes,uint256,bytes32[])
    static const QString &claimed();  // claimed(address)
    static const QString &root();     // root()
    static const QString &token();    // token()

    // claim(publicKey, amount, proof). ArgumentError "a public key here is 64 bytes, not N" and
    // "a proof step is 32 bytes".
    static QString claimCall(ByteView publicKey64, const BigInt &amount, const QStringList &proof);
};

// keccak256(keccak256(abi.encode(address, uint256))). ArgumentError "not an address: <text>" for
// a text that is not 20 bytes of hex (an optional "0x" first), "not a uint256" for an amount out of
// range.
Bytes claimLeaf(const QString &oldAddress, const BigInt &amount);
// The proof leads from the leaf to `root` (each step hashes the smaller 32 bytes first).
bool verifyClaimProof(const QString &root, const QString &oldAddress, const BigInt &amount,
                      const QStringList &proof);
// The own-chain address of a public key: "0x" + the last 20 bytes of keccak256("quenmark/address/v1"
// || key). ArgumentError for a key that is not 64 bytes.
QString oldAddressOf(ByteView publicKey64);
// The key's plain Ethereum address on evmd: "0x" + the last 20 bytes of keccak256(key).
QString newAddressOf(ByteView publicKey64);

// What a check found (a value).
class ClaimStand {
public:
    ClaimStand(QString contract, QString newAddress, QString oldAddress, std::optional<QString> error,
               std::optional<ClaimEntry> entry = std::nullopt, QString calldata = {}, std::int64_t gasLimiet = 0,
               BigInt gasPrijs = 0, BigInt gasSaldo = 0);

    // The claim contract this stand was read from ("0x" + 40 lower-case hex digits): the claim
    // goes there and nowhere else.
    const QString &contract() const { return _contract; }
    const QString &newAddress() const { return _newAddress; }
    const QString &oldAddress() const { return _oldAddress; }
    // Why the claim cannot go ahead now; none when it can.
    const std::optional<QString> &error() const { return _error; }
    const std::optional<ClaimEntry> &entry() const { return _entry; }
    // "0x" + hex of the claim call.
    const QString &calldata() const { return _calldata; }
    std::int64_t gasLimiet() const { return _gasLimiet; }
    const BigInt &gasPrijs() const { return _gasPrijs; }
    // The new address's coin on evmd.
    const BigInt &gasSaldo() const { return _gasSaldo; }

    BigInt gasKosten() const { return _gasPrijs * _gasLimiet; }
    // The new address can pay its own gas.
    bool zelfBetalen() const { return _gasLimiet >= 1 && _gasSaldo >= gasKosten(); }

private:
    QString _contract;
    QString _newAddress;
    QString _oldAddress;
    std::optional<QString> _error;
    std::optional<ClaimEntry> _entry;
    QString _calldata;
    std::int64_t _gasLimiet;
    BigInt _gasPrijs;
    BigInt _gasSaldo;
};

inline constexpr std::int64_t claimKetenId = 79793;

// Checks the claim of `key` against the contract on evmd and the snapshot. Chain-side reasons not
// to claim (wrong chain, no contract, other root, no entry, already claimed, contract short of
// funds, the chain refusing the claim's gas estimate) come back as the stand's error; a contract
// text that is not an address raises FormatError; failures of `rpc` pass through.
QCoro::Task<ClaimStand> controleerClaim(QString contract, WalletKey key, RpcFunctie rpc, ClaimSnapshot snapshot);

// Signs and sends the claim of a ready stand of this key (no error, an entry, gas it can pay) to
// the contract the stand was read from. Returns the transaction hash; a send whose answer was lost
// but that reached the chain still returns its hash (zendRauw).
QCoro::Task<QString> stuurClaim(WalletKey key, RpcFunctie rpc, ClaimStand stand);

// The verdict of a sent claim: 15 receipt requests, `wacht` apart (2 s in the field). true: paid;
// false: the chain reverted it; none: no block yet.
QCoro::Task<std::optional<bool>> wachtOpClaim(RpcFunctie rpc, QString hash,
                                              std::chrono::milliseconds wacht = std::chrono::seconds(2));

} // namespace qm
