/*
 * Talks to Solana nodes over JSON-RPC for balances, token holdings, token names and token
 * payments. The coroutines build a request body, pass it with the urls to langsDeWegen() and give
 * the answer text to a reader that turns it into a value. splVerstuur() chains them: local checks
 * and account derivation, then a blockhash, signing, a simulation and only after that the real
 * send. A missing balance, blockhash or signature raises ChainServiceError, while a token name
 * that cannot be found is simply none.
 */
#include "chain/solana_service.h"

#include "crypto/units.h"

#include "chain/bitcoin_wire.h"
#include "chain/solana_wire.h"

#include <QByteArray>

namespace qm {

namespace {

// The member at a path of object keys, or none when any step is missing or not an object.
const Json *bij(const Json &doc, std::initializer_list<const char *> path)
{
    // The result points into doc, so doc must outlive it. A member that is JSON null gives a
    // pointer to that null, not nullptr.
    const Json *at = &doc;
    for (const char *key : path) {
        if (!at->is_object())
            return nullptr;
        const auto it = at->find(key);
        if (it == at->end())
            return nullptr;
        at = &*it;
    }
    return at;
}

// The text of a node's error: its "message" when it is an object, else the error itself.
QString nodeFout(const Json &error)
{
    return ApiService::jsonTekst(error.is_object() ? error.value("message", Json()) : error);
}

// An answer that must be a JSON object without an "error": the node's message otherwise.
Json nodeAntwoord(const QString &text)
{
    const Json doc = zachtJson(text);
    if (!doc.is_object())
        throw ChainServiceError(onleesbaar);
    if (const auto error = doc.find("error"); error != doc.end())
        throw ChainServiceError(nodeFout(*error));
    return doc;
}

// ---- request bodies (kept out of the coroutines: GCC 12 cannot hold the
// initializer lists of these paths in a coroutine frame) ----

Json opties(bool simulatie)
{
    Json options = Json::object();
    // Serves both uses: transactions go out as base64 text, and naamUit() decodes account data
    // from base64.
    options["encoding"] = "base64";
    if (simulatie) {
        // Has the node check the signatures during the simulation too, so a wrongly signed
        // transaction shows up before it is sent.
        options["sigVerify"] = true;
        options["commitment"] = "processed";
    }
    return options;
}

QString saldoVerzoek(const QString &address)
{
    return ApiService::rpcBody(QStringLiteral("getBalance"), Json::array({address.toStdString()}));
}

QString blokhashVerzoek()
{
    Json options = Json::object();
    // A finalized block is not rolled back, so a fork cannot make its hash unknown to the chain.
    options["commitment"] = "finalized";
    return ApiService::rpcBody(QStringLiteral("getLatestBlockhash"), Json::array({options}));
}

QString transactieVerzoek(const QString &method, const QString &transaction, bool simulatie)
{
    return ApiService::rpcBody(method, Json::array({transaction.toStdString(), opties(simulatie)}));
}

QString bezitVerzoek(const QString &owner)
{
    Json program = Json::object();
    program["programId"] = kTokenProgramId;
    Json encoding = Json::object();
    // bezitUit() walks account.data.parsed.info, which is there only when the node parses the
    // accounts itself.
    encoding["encoding"] = "jsonParsed";
    return ApiService::rpcBody(QStringLiteral("getTokenAccountsByOwner"),
                               Json::array({owner.toStdString(), program, encoding}));
}

QString rekeningVerzoek(const QString &account)
{
    return ApiService::rpcBody(QStringLiteral("getAccountInfo"), Json::array({account.toStdString(), opties(false)}));
}

} // namespace

// ---- answers ----

// A decimal amount text as a big integer; 0 for anything that is not one.
BigInt bedragVan(const QString &text)
{
    // Decimal digits read as decimal: a leading zero is no octal prefix.
    QStringView digits = QStringView(text).trimmed();
    // A sign or a decimal point is no digit, so "-5" and "1.5" give 0, as does blank text.
    if (digits.isEmpty() || !allDecimalDigits(digits))
        return 0;
    // Stripped before the length test, so zeros in front do not count towards kMaxDecimalDigits.
    // "007" becomes "7", and "0" stays because one digit is kept.
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    if (digits.size() > kMaxDecimalDigits)
        return 0;
    return readDecimal(digits);
}

BigInt saldoUit(const QString &answer)
{
    const Json doc = nodeAntwoord(answer);
    const Json *value = bij(doc, {"result", "value"});
    const std::optional<BigInt> lamports = value ? heelGetal(*value) : std::nullopt;
    // A balance the node did not give is missing, never 0.
    if (!lamports)
        throw ChainServiceError(QStringLiteral("no balance in that answer"));
    return *lamports;
}

Bytes blokhashUit(const QString &answer)
{
    const Json doc = zachtJson(answer);
    const Json *hash = bij(doc, {"result", "value", "blockhash"});
    // Text that is not base58 and bytes of another length both fall through to the throw at the
    // end, so the caller gets 32 bytes or an error.
    if (hash && hash->is_string()) {
        try {
            Bytes bytes = base58Decode(QString::fromStdString(hash->get<std::string>()));
            if (bytes.size() == 32)
                return bytes;
        } catch (const Base58Exception &) {
        }
    }
    throw ChainServiceError(QStringLiteral("no blockhash in that answer"));
}

// A text is the reason for a refusal; none means that no error was reported. An unreadable answer
// counts as a refusal, so splVerstuur() does not send after it.
std::optional<QString> weigeringUit(const QString &answer)
{
    const Json doc = zachtJson(answer);
    if (!doc.is_object())
        return onleesbaar;
    if (const auto error = doc.find("error"); error != doc.end())
        return nodeFout(*error);
    const Json *err = bij(doc, {"result", "value", "err"});
    if (!err || err->is_null())
        return std::nullopt;
    return ApiService::jsonTekst(*err);
}

QString handtekeningUit(const QString &answer)
{
    const Json doc = nodeAntwoord(answer);
    // Only a signature text counts as sent: a missing result must not look like a sent payment.
    const auto result = doc.find("result");
    if (result == doc.end() || !result->is_string() || result->get<std::string>().empty())
        throw ChainServiceError(onleesbaar);
    return ApiService::jsonTekst(*result);
}

std::vector<SplBezit> bezitUit(const QString &answer)
{
    const Json doc = ApiService::leesJson(answer.toUtf8(), QStringLiteral("the node's answer"));
    std::vector<SplBezit> out;
    const Json *list = bij(doc, {"result", "value"});
    // No list gives no holdings. In the loop, an element out of shape is skipped and the others
    // are kept.
    if (!list || !list->is_array())
        return out;
    for (const Json &element : *list) {
        const Json *info = bij(element, {"account", "data", "parsed", "info"});
        if (!info || !info->is_object())
            continue;
        const Json *tokenAmount = bij(*info, {"tokenAmount"});
        if (!tokenAmount || !tokenAmount->is_object())
            continue;
        const Json *amount = bij(*tokenAmount, {"amount"});
        const BigInt value = amount ? bedragVan(ApiService::jsonTekst(*amount)) : BigInt(0);
        // A token account can stay open with amount 0; dropping it keeps the rule that a SplBezit
        // is never 0. An amount that bedragVan() cannot read is dropped the same way.
        if (value <= 0)
            continue;
        const Json *decimals = bij(*tokenAmount, {"decimals"});
        const std::optional<BigInt> places = decimals ? heelGetal(*decimals) : std::nullopt;
        const Json *mint = bij(*info, {"mint"});
        // The limit is tested before the cast to int: 6 decimals stay 6, while 300 become 0.
        out.push_back(SplBezit{mint ? ApiService::jsonTekst(*mint) : QStringLiteral("null"), value,
                               places && *places <= 255 ? static_cast<int>(*places) : 0});
    }
    return out;
}

std::optional<TokenNaam> naamUit(const QString &answer)
{
    const Json doc = zachtJson(answer);
    const Json *account = bij(doc, {"result", "value"});
    if (!account || !account->is_object())
        return std::nullopt;
    const Json *owner = bij(*account, {"owner"});
    const Json *data = bij(*account, {"data"});
    // Only an account owned by the metadata program is read, as other programs lay out their data
    // differently. data is an array with the encoded text first, and front() needs the test for
    // empty before it.
    if (!owner || !owner->is_string() || owner->get<std::string>() != kMetadataProgramId || !data || !data->is_array()
        || data->empty() || !data->front().is_string())
        return std::nullopt;
    // Decoding is strict: a bad character gives none instead of bytes with a gap in them.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data->front().get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const Bytes bytes(decoded.decoded.begin(), decoded.decoded.end());
    return leesMetadata(bytes);
}

QCoro::Task<BigInt> solanaBalance(QString address, QStringList urls)
{
    const QString answer = co_await langsDeWegen(urls, saldoVerzoek(address));
    co_return saldoUit(answer);
}

QCoro::Task<Bytes> solanaBlokhash(QStringList urls)
{
    const QString answer = co_await langsDeWegen(urls, blokhashVerzoek());
    co_return blokhashUit(answer);
}

QCoro::Task<std::optional<QString>> solanaProbeer(QString transaction, QStringList urls)
{
    // Only a trial run: the node executes the transaction without putting it on the chain. An
    // exception from langsDeWegen() passes through and is not turned into a refusal text.
    const QString body = transactieVerzoek(QStringLiteral("simulateTransaction"), transaction, true);
    const QString answer = co_await langsDeWegen(urls, body);
    co_return weigeringUit(answer);
}

QCoro::Task<QString> solanaVerstuur(QString transaction, QStringList urls)
{
    const QString body = transactieVerzoek(QStringLiteral("sendTransaction"), transaction, false);
    const QString answer = co_await langsDeWegen(urls, body);
    co_return handtekeningUit(answer);
}

QCoro::Task<std::vector<SplBezit>> splBezittingen(QString owner, QStringList urls)
{
    const QString answer = co_await langsDeWegen(urls, bezitVerzoek(owner));
    co_return bezitUit(answer);
}

// Each step has its own catch, so a bad mint, a failed request and an unreadable account come out
// as none and not as an exception.
QCoro::Task<std::optional<TokenNaam>> splNaam(QString mint, QStringList urls)
{
    std::optional<QString> meta;
    try {
        meta = metadataAdres(mint);
    } catch (...) {
    }
    if (!meta)
        co_return std::nullopt;
    QString answer;
    try {
        answer = co_await langsDeWegen(urls, rekeningVerzoek(*meta));
    } catch (...) {
        co_return std::nullopt;
    }
    try {
        co_return naamUit(answer);
    } catch (...) {
        co_return std::nullopt;
    }
}

// The parameters are taken by value because the coroutine suspends before it is done: seed is
// needed again for signing, after the blockhash has come.
QCoro::Task<QString> splVerstuur(std::uint32_t index, BigInt amount, int decimals, QString mint, QString destination,
                                 QStringList urls, SecretBytes seed)
{
    // Refused before anything is asked of the network: an amount that does not fit 64 bits, a
    // destination or mint that is not a Solana address.
    _solanaKlein64(amount);
    const Bytes senderKey = solanaPubkey(seed, index);
    const QString sender = base58Encode(senderKey);
    const Bytes recipientKey = solanaAdresBytes(destination);
    // Encoded again from the bytes, so white space around the typed destination does not reach
    // tokenRekening().
    const QString recipient = base58Encode(recipientKey);
    const Bytes mintKey = solanaAdresBytes(mint);

    // Tokens sit in a separate account per owner and mint, not at the wallet address. Both account
    // addresses are computed here without asking the node.
    const std::optional<QString> senderAccount = tokenRekening(sender, mint);
    const std::optional<QString> recipientAccount = tokenRekening(recipient, mint);
    if (!senderAccount || !recipientAccount)
        throw ChainServiceError(QStringLiteral("could not work out where these tokens live"));

    // A transaction is accepted only for a short time after its blockhash, so the hash is fetched
    // after the local checks and right before signing.
    const Bytes blockhash = co_await solanaBlokhash(urls);
    const Bytes message = splTransferBericht(amount, blockhash, decimals, mintKey, recipientKey,
                                             base58Decode(*recipientAccount), senderKey, base58Decode(*senderAccount));
    // The index must be the one senderKey was made from, or the signature would not match the
    // sender in the message.
    const QString transaction = solanaTeken(message, solanaPrivateKey(seed, index));
    const std::optional<QString> refusal = co_await solanaProbeer(transaction, urls);
    // Throwing here keeps a refused transaction from being sent. Both calls get the same signed
    // text, so what was tried is exactly what is sent.
    if (refusal)
        throw ChainServiceError(QStringLiteral("the chain would refuse this: ") + *refusal);
    QString signature = co_await solanaVerstuur(transaction, urls);
    co_return signature;
}

} // namespace qm
