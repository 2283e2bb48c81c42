/*
 * Fetches balances, unspent outputs and fee rates, broadcasts transactions, and runs whole
 * payments from checks to broadcast. Each answer is read by a plain parsing function that does no
 * network work, and the coroutines only fetch and hand the text over. Bitcoin-style calls go
 * through a list of base URLs first and turn to BlockCypher when that fails and a coin name was
 * given; Dogecoin payments use BlockCypher alone. A payment checks its input, reads the outputs of
 * the user's own address, gets a fee rate, signs, then broadcasts, and an exception at one step
 * stops the later ones.
 */
#include "chain/bitcoin_service.h"

#include "chain/bitcoin_wire.h"
#include "config/config.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace qm {

namespace {

const QString geenSaldo = QStringLiteral("no balance in that answer");
const QString nietsBevestigd = QStringLiteral("nothing confirmed on this address to spend yet");

// An address or coin as one path segment: the wallet's own texts never change, anything else
// cannot step out of its place in the path.
QString segment(const QString &text)
{
    // Percent-encoding leaves only letters, digits and - . _ ~ as they are, so a slash becomes %2F
    // and a question mark %3F. The result is plain ASCII, which is why Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Keeps the order of the bases and puts no separator in between, so the path must bring its own
// leading slash.
QStringList metPad(const QStringList &bases, const QString &path)
{
    QStringList out;
    for (const QString &base : bases)
        out.append(base + path);
    return out;
}

bool isTxid(const QString &text)
{
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex64.match(text).hasMatch();
}

// One spendable output from the members a service names; "unreadable answer" when they are not
// a transaction id, an output index and an amount.
Utxo stukje(const Json &element, const char *txidKey, const char *voutKey, const char *valueKey)
{
    const auto txid = element.find(txidKey);
    const auto vout = element.find(voutKey);
    const auto value = element.find(valueKey);
    // The presence checks come first because the iterators are dereferenced right below.
    if (txid == element.end() || vout == element.end() || value == element.end() || !txid->is_string())
        throw BitcoinException(onleesbaar);
    const QString id = QString::fromStdString(txid->get<std::string>());
    const std::optional<BigInt> index = heelGetal(*vout);
    const std::optional<BigInt> amount = heelGetal(*value);
    // The index is bounded before it is narrowed to 32 bits: 4294967295 still fits, 4294967296 is
    // refused. A changed index would point at another output of the same transaction.
    if (!isTxid(id) || !index || *index > std::numeric_limits<std::uint32_t>::max() || !amount)
        throw BitcoinException(onleesbaar);
    return Utxo{id, static_cast<std::uint32_t>(*index), *amount};
}

Koppen tekstKoppen()
{
    return Koppen{{QStringLiteral("Content-Type"), QStringLiteral("text/plain")}};
}

// Takes the version bytes from the coin type but the bech32 prefix from the caller, so the user's
// own address and the accepted destinations share one prefix. Coin type 2 with prefix "ltc" gives
// 48, 50 and "ltc".
BitcoinNet netVan(std::uint32_t coinType, const QString &prefix)
{
    std::optional<BitcoinNet> net = BitcoinNet::forCoinType(coinType);
    if (!net)
        throw BitcoinException(QStringLiteral("coin type ") + QString::number(coinType)
                               + QStringLiteral(" is not a Bitcoin-family chain here"));
    net->hrp = prefix;
    return *net;
}

} // namespace

// Trailing slashes of the configured base are dropped because the paths here start with one: a
// base ending in "/" plus "/v1/" would otherwise give "//v1/". Strict mode makes a malformed URL
// invalid instead of quietly repairing it.
QUrl blockcypherUrl(const QString &path)
{
    QString base = Config::current().blockCypherBaseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path, QUrl::StrictMode);
}

// ================= answers =================

// The rate of a fee-estimates document: the first present of the targets 6, 3 and 1 blocks.
std::int64_t kostenUit(const Json &doc)
{
    if (!doc.is_object())
        return standaardKostenPerByte;
    // The order is the preference: a faster target is used only when the slower ones are absent.
    // With just "3": 8.2 and "1": 20 in the document, the result is 9.
    static const char *const targets[] = {"6", "3", "1"};
    for (const char *target : targets) {
        const auto it = doc.find(target);
        if (it == doc.end())
            continue;
        // A target that is present but unusable ends the search with the standard rate; the next
        // target is not tried.
        if (!it->is_number())
            return standaardKostenPerByte;
        const double rate = it->get<double>();
        // Must come before the conversion below, since casting a NaN or an infinity to an integer
        // is undefined.
        if (!std::isfinite(rate) || rate <= 0)
            return standaardKostenPerByte;
        // Rounded up so the rate never falls under the estimate, then held within 1 to 500: 0.2
        // gives 1, 12.1 gives 13, 900 gives 500. The cap bounds what an outsized estimate can cost
        // the user.
        return static_cast<std::int64_t>(std::clamp(std::ceil(rate), 1.0, 500.0));
    }
    return standaardKostenPerByte;
}

// The balance is a difference, not a field of its own: 70000 funded minus 20000 spent gives 50000.
// Only the sums under chain_stats count.
BigInt esploraSaldo(const QString &answer)
{
    const Json doc = ApiService::leesJson(answer.toUtf8(), QStringLiteral("the service's answer"));
    if (!doc.is_object())
        throw ChainServiceError(onleesbaar);
    const auto stats = doc.find("chain_stats");
    if (stats == doc.end() || !stats->is_object())
        throw ChainServiceError(geenSaldo);
    // Both sums must be there: a balance read from half an answer would be shown as real.
    const auto funded = stats->find("funded_txo_sum");
    const auto spent = stats->find("spent_txo_sum");
    if (funded == stats->end() || spent == stats->end())
        throw ChainServiceError(geenSaldo);
    const std::optional<BigInt> in = heelGetal(*funded);
    const std::optional<BigInt> out = heelGetal(*spent);
    // More spent than funded is refused as unreadable; the subtraction would otherwise give a
    // negative balance.
    if (!in || !out || *out > *in)
        throw ChainServiceError(geenSaldo);
    return *in - *out;
}

BigInt blockcypherSaldo(const QString &answer)
{
    const Json doc = zachtJson(answer);
    if (!doc.is_object())
        throw ChainServiceError(onleesbaar);
    // Looked at before the balance, so the service's own error text reaches the caller instead of
    // the general "no balance" message.
    if (const auto error = doc.find("error"); error != doc.end())
        throw ChainServiceError(ApiService::jsonTekst(*error));
    const auto balance = doc.find("balance");
    // A missing balance and one that is not a whole number both end up empty here and share one
    // refusal. A balance of 0 is a valid answer and passes.
    const std::optional<BigInt> value = balance == doc.end() ? std::nullopt : heelGetal(*balance);
    if (!value)
        throw ChainServiceError(geenSaldo);
    return *value;
}

// Keeps confirmed outputs only. Entries without a clear confirmed flag are skipped, but a
// confirmed entry with unreadable members throws and rejects the whole list.
std::vector<Utxo> esploraStukjes(const QString &answer)
{
    const Json doc = ApiService::leesJson(answer.toUtf8(), QStringLiteral("the service's answer"));
    if (!doc.is_array())
        throw BitcoinException(onleesbaar);
    std::vector<Utxo> out;
    for (const Json &element : doc) {
        if (!element.is_object())
            continue;
        const auto status = element.find("status");
        if (status == element.end() || !status->is_object())
            continue;
        const auto confirmed = status->find("confirmed");
        if (confirmed == status->end() || !confirmed->is_boolean() || !confirmed->get<bool>())
            continue;
        out.push_back(stukje(element, "txid", "vout", "value"));
    }
    return out;
}

std::vector<Utxo> blockcypherStukjesUit(const QString &answer)
{
    const Json doc = zachtJson(answer);
    if (!doc.is_object())
        throw BitcoinException(onleesbaar);
    std::vector<Utxo> out;
    const auto refs = doc.find("txrefs");
    // No list of outputs counts as an empty address, not as an error; the payment functions turn
    // that into their "nothing confirmed" refusal.
    if (refs == doc.end() || !refs->is_array())
        return out;
    for (const Json &element : *refs) {
        if (!element.is_object())
            continue;
        const auto confirmations = element.find("confirmations");
        // A missing count is taken as 0, so such an entry is skipped as unconfirmed. One
        // confirmation is enough.
        const std::optional<BigInt> count =
            confirmations == element.end() ? std::optional<BigInt>(0) : heelGetal(*confirmations);
        if (!count || *count < 1)
            continue;
        out.push_back(stukje(element, "tx_hash", "tx_output_n", "value"));
    }
    return out;
}

// Falls back to the standard fee when the answer has no positive whole number. There is no upper
// bound here; dogeBetaal compares the result with its own limit.
BigInt blockcypherKostenUit(const QString &answer)
{
    const Json doc = zachtJson(answer);
    if (doc.is_object()) {
        const auto fee = doc.find("medium_fee_per_kb");
        if (fee != doc.end() && fee->is_number() && fee->get<double>() > 0) {
            if (const std::optional<BigInt> whole = heelGetal(*fee))
                return *whole;
        }
    }
    return BigInt(standaardKostenPerKb);
}

QString esploraTxid(const QString &answer)
{
    const QString id = answer.trimmed();
    if (isTxid(id))
        return id;
    // Any text that is not a transaction id is thrown as the message, so a service's reason for
    // refusing the transaction can reach the user.
    throw BitcoinException(id.isEmpty() ? QStringLiteral("no answer") : id);
}

QString blockcypherTxid(const QString &answer)
{
    const Json doc = zachtJson(answer);
    if (!doc.is_object())
        throw BitcoinException(onleesbaar);
    if (const auto error = doc.find("error"); error != doc.end())
        throw BitcoinException(ApiService::jsonTekst(*error));
    const auto tx = doc.find("tx");
    if (tx != doc.end() && tx->is_object()) {
        const auto hash = tx->find("hash");
        if (hash != tx->end() && !hash->is_null())
            return ApiService::jsonTekst(*hash);
    }
    // Neither an error nor a transaction hash: the whole document becomes the message, so nothing
    // is reported as sent without an id.
    throw BitcoinException(ApiService::jsonTekst(doc));
}

namespace {

QString blockcypherPushVerzoek(const QString &hex)
{
    Json request = Json::object();
    request["tx"] = hex.toStdString();
    return QString::fromStdString(request.dump());
}

// Only the coin is encoded here. The rest is appended as it is, so callers must encode the
// variable parts themselves; "doge" with "/txs/push" gives "/v1/doge/main/txs/push".
QUrl blockcypherAdres(const QString &coin, const QString &rest)
{
    return blockcypherUrl(QStringLiteral("/v1/") + segment(coin) + QStringLiteral("/main") + rest);
}

} // namespace

// ================= reads =================

QCoro::Task<BigInt> bitcoinBalance(QString address, std::optional<QString> blockcypherCoin, QStringList baseUrls)
{
    QString answer;
    // The flag carries the decision out of the handler, because C++ does not allow co_await inside
    // a catch block. bitcoinStukjes and bitcoinVerstuur use the same pattern.
    bool naarBlockcypher = false;
    try {
        answer = co_await langsDeWegen(metPad(baseUrls, QStringLiteral("/address/") + segment(address)));
    } catch (const std::exception &) {
        if (!blockcypherCoin)
            throw;
        naarBlockcypher = true;
    }
    if (naarBlockcypher) {
        BigInt balance = co_await blockcypherBalance(address, *blockcypherCoin);
        co_return balance;
    }
    // Parsed outside the try block: an answer that arrives but cannot be read throws to the caller
    // and does not lead to BlockCypher.
    co_return esploraSaldo(answer);
}

// The parameters are taken by value because the coroutine can be suspended while the caller's own
// strings go away.
QCoro::Task<BigInt> blockcypherBalance(QString address, QString coin)
{
    const QUrl url = blockcypherAdres(coin, QStringLiteral("/addrs/") + segment(address) + QStringLiteral("/balance"));
    const QString answer = co_await tunnelHttp(url);
    co_return blockcypherSaldo(answer);
}

QCoro::Task<std::vector<Utxo>> bitcoinStukjes(QString address, QStringList baseUrls,
                                               std::optional<QString> blockcypherCoin)
{
    QString answer;
    bool naarBlockcypher = false;
    try {
        answer = co_await langsDeWegen(
            metPad(baseUrls, QStringLiteral("/address/") + segment(address) + QStringLiteral("/utxo")));
    } catch (const std::exception &) {
        if (!blockcypherCoin)
            throw;
        naarBlockcypher = true;
    }
    if (naarBlockcypher) {
        std::vector<Utxo> viaBlockcypher = co_await blockcypherStukjes(address, *blockcypherCoin);
        co_return viaBlockcypher;
    }
    co_return esploraStukjes(answer);
}

QCoro::Task<std::vector<Utxo>> blockcypherStukjes(QString address, QString coin)
{
    // A single request without paging, so at most 200 entries are asked for.
    const QUrl url = blockcypherAdres(coin, QStringLiteral("/addrs/") + segment(address)
                                                + QStringLiteral("?unspentOnly=true&includeScript=true&limit=200"));
    const QString answer = co_await tunnelHttp(url);
    co_return blockcypherStukjesUit(answer);
}

QCoro::Task<std::int64_t> bitcoinKostenPerByte(QStringList baseUrls)
{
    Json doc;
    try {
        const QString answer = co_await langsDeWegen(metPad(baseUrls, QStringLiteral("/fee-estimates")));
        doc = zachtJson(answer);
    } catch (const std::exception &) {
        // A failed request does not stop a payment; it goes on at the standard rate. Unlike
        // co_await, co_return is allowed in a handler.
        co_return standaardKostenPerByte;
    }
    co_return kostenUit(doc);
}

QCoro::Task<BigInt> blockcypherKosten(QString coin)
{
    // The empty rest addresses the coin's chain itself, whose document holds the fee field that
    // blockcypherKostenUit reads.
    const QUrl url = blockcypherAdres(coin, QString());
    QString answer;
    try {
        answer = co_await tunnelHttp(url);
    } catch (const std::exception &) {
        co_return BigInt(standaardKostenPerKb);
    }
    co_return blockcypherKostenUit(answer);
}

// ================= broadcast =================

QCoro::Task<QString> bitcoinVerstuur(QString hex, QStringList baseUrls, std::optional<QString> blockcypherCoin)
{
    QString answer;
    bool naarBlockcypher = false;
    try {
        answer = co_await langsDeWegen(metPad(baseUrls, QStringLiteral("/tx")), hex, tekstKoppen());
    } catch (const std::exception &) {
        // A refusal by every esplora service (an error status included) is offered to BlockCypher.
        if (!blockcypherCoin)
            throw;
        naarBlockcypher = true;
    }
    if (naarBlockcypher) {
        // The same signed bytes are offered again. They have the same id and spend the same
        // outputs, so a transaction that did get through earlier cannot pay twice.
        QString id = co_await blockcypherVerstuur(hex, *blockcypherCoin);
        co_return id;
    }
    co_return esploraTxid(answer);
}

QCoro::Task<QString> blockcypherVerstuur(QString hex, QString coin)
{
    const QUrl url = blockcypherAdres(coin, QStringLiteral("/txs/push"));
    const QString answer = co_await tunnelHttp(url, blockcypherPushVerzoek(hex));
    co_return blockcypherTxid(answer);
}

// ================= payments =================

QCoro::Task<QString> bitcoinBetaal(BigInt amount, std::uint32_t coinType, QString prefix, std::uint32_t index,
                                   QString destination, std::optional<QString> blockcypherCoin, QStringList baseUrls,
                                   SecretBytes seed)
{
    const BitcoinNet net = netVan(coinType, prefix);
    // The address whose outputs are spent. The same seed, coin type and index go to
    // bitcoinBetaling below, so the signing key belongs to these outputs.
    const QString own = segwitAddress(seed, coinType, prefix, index);
    // Everything that can be refused without the network is refused before the first request.
    scriptVoorAdres(destination, net);
    // The limit itself is allowed: 546 passes, 545 is refused.
    if (amount < stofGrens())
        throw BitcoinException(QStringLiteral("below ") + QString::fromStdString(stofGrens().str())
                               + QStringLiteral(" sats the network will not pass it on"));
    checkAmount64(amount);

    const std::vector<Utxo> utxos = co_await bitcoinStukjes(own, baseUrls, blockcypherCoin);
    if (utxos.empty())
        throw BitcoinException(nietsBevestigd);
    // Asked only once there is something to spend, so an empty address costs no fee request.
    const std::int64_t feeRate = co_await bitcoinKostenPerByte(baseUrls);
    const Betaling betaling = bitcoinBetaling(amount, coinType, net, index, destination, utxos, BigInt(feeRate), seed);
    QString id = co_await bitcoinVerstuur(betaling.hex, baseUrls, blockcypherCoin);
    co_return id;
}

QCoro::Task<QString> dogeBetaal(BigInt amount, std::uint32_t coinType, std::uint32_t index, QString coin,
                                QString destination, SecretBytes seed)
{
    const BitcoinNet net = BitcoinNet::dogecoin();
    const QString own = legacyAddress(seed, coinType, index, net.pubkeyHashVersion);
    // Called only for its refusals; the script is dropped here, and dogeBetaling receives the
    // destination text again.
    scriptVoorAdres(destination, net);
    checkAmount64(amount);

    const std::vector<Utxo> utxos = co_await blockcypherStukjes(own, coin);
    if (utxos.empty())
        throw BitcoinException(nietsBevestigd);
    const BigInt feePerKb = co_await blockcypherKosten(coin);
    // Stops before anything is signed when the service's fee is too high. A fee equal to the limit
    // still passes.
    if (feePerKb > dogeKostenGrensPerKb)
        throw BitcoinException(QStringLiteral("the fee service asks ") + QString::fromStdString(feePerKb.str())
                               + QStringLiteral(" per kB, more than the ") + QString::number(dogeKostenGrensPerKb)
                               + QStringLiteral(" this wallet pays; nothing was sent"));
    const Betaling betaling = dogeBetaling(amount, coinType, index, destination, utxos, feePerKb, seed);
    QString id = co_await blockcypherVerstuur(betaling.hex, coin);
    co_return id;
}

} // namespace qm
