#pragma once
// Solana on the network: JSON-RPC calls to a chain's nodes (its endpoint list, in turn, Tor first)
// for the SOL balance, the token holdings of an owner and a token's name, the recent blockhash,
// the simulation of a signed transfer and its sending, and the whole SPL payment.
//
// Failures that reach the user are ChainServiceError with the node's or our own text
// ("unreadable answer", "no blockhash in that answer", ...); a balance that cannot be read is an
// error, never 0.

#include "chain/chain_rpc.h"
#include "chain/solana.h"
#include "crypto/hex.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// "getBalance": lamports at "result"."value".
QCoro::Task<BigInt> solanaBalance(QString address, QStringList urls);
// "getLatestBlockhash" (finalized): the 32 bytes of "result"."value"."blockhash".
QCoro::Task<Bytes> solanaBlokhash(QStringList urls);
// "simulateTransaction" with signature check: none when the node would take it, else its refusal
// as text ("unreadable answer" when the answer is not a JSON object).
QCoro::Task<std::optional<QString>> solanaProbeer(QString transaction, QStringList urls);
// "sendTransaction": the signature text the node returns.
QCoro::Task<QString> solanaVerstuur(QString transaction, QStringList urls);
// "getTokenAccountsByOwner" (SPL Token program, jsonParsed): the holdings above 0.
QCoro::Task<std::vector<SplBezit>> splBezittingen(QString owner, QStringList urls);
// The token's name and symbol from its metadata account; none for anything else. Never fails.
QCoro::Task<std::optional<TokenNaam>> splNaam(QString mint, QStringList urls);

// An SPL payment from account `index`: both associated token accounts, a fresh blockhash, the
// transfer (creating the recipient's token account when it is missing), a simulation, then the send.
QCoro::Task<QString> splVerstuur(std::uint32_t index, BigInt amount, int decimals, QString mint, QString destination,
                                 QStringList urls, SecretBytes seed);

// ---- the readers of the nodes' answers (pure; public for the tests and the fuzz targets) ----

// A decimal amount text (white space around it allowed) as base units; 0 for anything else or
// for more digits than 256 bits have. A leading zero is no octal prefix.
BigInt bedragVan(const QString &text);
// The lamports at "result"."value"; ChainServiceError when they are missing.
BigInt saldoUit(const QString &answer);
// The 32 bytes of "result"."value"."blockhash"; ChainServiceError otherwise.
Bytes blokhashUit(const QString &answer);
// A simulation's refusal as text, none when the node would take the transaction.
std::optional<QString> weigeringUit(const QString &answer);
// The signature of a send; ChainServiceError for anything but a text.
QString handtekeningUit(const QString &answer);
// The token holdings above 0 of a jsonParsed "getTokenAccountsByOwner" answer.
std::vector<SplBezit> bezitUit(const QString &answer);
// The name and symbol of a metadata account in a "getAccountInfo" answer, or none.
std::optional<TokenNaam> naamUit(const QString &answer);

} // namespace qm
