#pragma once
// The Bitcoin family on the network: balances, confirmed unspent outputs and fee rates read from
// esplora-style REST services (Bitcoin, Litecoin) and the BlockCypher API (Dogecoin, and
// Litecoin's fallback), the whole payment flow (key, destination, outputs, signatures, broadcast),
// and the broadcast itself. Every request goes through langsDeWegen / tunnelHttp: Tor first.
//
// Failures that reach the user are BitcoinException (payments, unspent outputs, broadcast) or
// ChainServiceError (balances, transport); a balance that cannot be read is an error, never 0.

#include "chain/bitcoin.h"
#include "chain/chain_rpc.h"
#include "crypto/hex.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace qm {

// The fee rate used when no estimate can be read (base units per virtual byte), and Dogecoin's
// fee per 1000 bytes without an estimate.
inline constexpr std::int64_t standaardKostenPerByte = 2;
inline constexpr std::int64_t standaardKostenPerKb = 1'000'000;
// The most a Dogecoin payment pays per 1000 bytes: a hundred times the usual rate. A fee service
// that asks more is not believed (as Bitcoin's rate stops at 500 per virtual byte): the payment is
// refused instead of handing the change to the miner.
inline constexpr std::int64_t dogeKostenGrensPerKb = 100'000'000;

// Confirmed balance over esplora ("/address/<address>": chain_stats funded minus spent); when every
// request fails and a BlockCypher coin is given, blockcypherBalance.
QCoro::Task<BigInt> bitcoinBalance(QString address, std::optional<QString> blockcypherCoin, QStringList baseUrls);
// "/v1/<coin>/main/addrs/<address>/balance": "balance".
QCoro::Task<BigInt> blockcypherBalance(QString address, QString coin);

// Confirmed unspent outputs over esplora ("/address/<address>/utxo"), BlockCypher on failure when
// a coin is given.
QCoro::Task<std::vector<Utxo>> bitcoinStukjes(QString address, QStringList baseUrls,
                                               std::optional<QString> blockcypherCoin);
QCoro::Task<std::vector<Utxo>> blockcypherStukjes(QString address, QString coin);

// Base units per virtual byte from "/fee-estimates" (target 6, else 3, else 1 block), from 1 to
// 500; 2 when nothing can be read. Never fails.
QCoro::Task<std::int64_t> bitcoinKostenPerByte(QStringList baseUrls);
// "medium_fee_per_kb" of "/v1/<coin>/main", 1,000,000 when nothing can be read. Never fails.
QCoro::Task<BigInt> blockcypherKosten(QString coin);

// Bitcoin or Litecoin: pays `amount` from the segwit address of account `index` to `destination`
// (only this chain's address forms), change back to the same address; returns the transaction id.
QCoro::Task<QString> bitcoinBetaal(BigInt amount, std::uint32_t coinType, QString prefix, std::uint32_t index,
                                   QString destination, std::optional<QString> blockcypherCoin, QStringList baseUrls,
                                   SecretBytes seed);
// Dogecoin over BlockCypher: legacy key, legacy signatures.
QCoro::Task<QString> dogeBetaal(BigInt amount, std::uint32_t coinType, std::uint32_t index, QString coin,
                                QString destination, SecretBytes seed);

// POSTs the raw transaction (hex) to "<base>/tx" as text/plain; on failure of every request, to
// BlockCypher when a coin is given. The answer must be a 64-digit hex transaction id.
QCoro::Task<QString> bitcoinVerstuur(QString hex, QStringList baseUrls, std::optional<QString> blockcypherCoin);
// POSTs {"tx": hex} to "/v1/<coin>/main/txs/push"; the id is "tx"."hash".
QCoro::Task<QString> blockcypherVerstuur(QString hex, QString coin);

// The BlockCypher address of a path ("/v1/..."), on the base address of the settings.
QUrl blockcypherUrl(const QString &path);

// ---- the readers of the services' answers (pure; public for the tests and the fuzz targets) ----
// An answer out of shape is refused with ChainServiceError (balances) or BitcoinException.

// The rate of a fee-estimates document (targets 6, 3, 1), from 1 to 500; 2 when none reads.
std::int64_t kostenUit(const Json &doc);
// esplora's "/address/<address>": chain_stats funded minus spent, both required.
BigInt esploraSaldo(const QString &answer);
// BlockCypher's balance; its "error" as the refusal.
BigInt blockcypherSaldo(const QString &answer);
// The confirmed outputs of esplora's "/utxo" list and of BlockCypher's "txrefs".
std::vector<Utxo> esploraStukjes(const QString &answer);
std::vector<Utxo> blockcypherStukjesUit(const QString &answer);
// "medium_fee_per_kb", 1,000,000 when it does not read.
BigInt blockcypherKostenUit(const QString &answer);
// The transaction id of a broadcast: esplora's 64 hex digits, BlockCypher's "tx"."hash".
QString esploraTxid(const QString &answer);
QString blockcypherTxid(const QString &answer);

} // namespace qm
