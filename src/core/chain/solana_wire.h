#pragma once
// Solana transfer messages (legacy message format) of SOL and of SPL tokens, and the signed
// transaction as the JSON-RPC nodes take it. Pure computation; the blockhash comes from the node.

#include "chain/solana.h"
#include "crypto/hex.h"

#include <QString>

namespace qm {

// The system program id as bytes (32 zero bytes).
const Bytes &_systeemProgramma();

// An amount as 8 little-endian bytes. Amounts travel as unsigned 64-bit numbers: below 0 or 2^64
// and above are refused (SolanaException) rather than cut to their low bytes.
Bytes _solanaKlein64(const BigInt &value);

// The 150-byte message of a SOL transfer from `sender` to `recipient` (keys and blockhash 32 bytes
// each; ArgumentError otherwise).
Bytes solanaTransferBericht(ByteView blockhash, const BigInt &lamports, ByteView recipient, ByteView sender);

// The 320-byte message of an SPL transfer: CreateIdempotent of the recipient's associated token
// account (paid by the sender), then TransferChecked of `amount` base units at `decimals`.
Bytes splTransferBericht(const BigInt &amount, ByteView blockhash, int decimals, ByteView mint,
                         ByteView recipientWallet, ByteView recipientTokenAccount, ByteView senderKey,
                         ByteView senderTokenAccount);

// Base64 of the signed transaction: one signature (Ed25519 of the message), then the message.
QString solanaTeken(ByteView message, ByteView privateSeed32);

} // namespace qm
