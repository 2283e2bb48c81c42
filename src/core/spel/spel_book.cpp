/*
 * Carries a player's action from calldata to a mined transaction and refuses as early as it can.
 * Sending runs through zend: it checks the chain, bounds the fee, weighs the balance, takes the
 * nonce, signs, broadcasts and waits for the receipt. Chain access goes through the injected rpc
 * function, and figures that decide about money are read by _getalStrikt, which throws where
 * _getal would give 0. The coroutine methods share ownership of the book while they run, so it has
 * to be created by maak. A matching city list is remembered in gecontroleerd, while the chain id
 * is asked again for each send.
 */
#include "spel/spel_book.h"

#include "chain/teken_grenzen.h"
#include "config/config.h"
#include "crypto/units.h"
#include "services/api_service.h"
#include "wallet/wallet.h"

#include <QPointer>

#include <exception>

namespace qm {

namespace {

using Json = SpelKeten::Json;

// The text can say that nothing was sent because _getalStrikt reads only figures that are needed
// before the broadcast.
SpelException geenGetal()
{
    return SpelException(QStringLiteral("the chain answered something that is not a number — nothing was sent"));
}

std::int64_t alsGeheel(const BigInt &value) { return SpelKeten::_klein(value); }

// JSON-RPC quantities carry no leading zeros, while whole bytes may give one: 10 is 0a and goes
// out as 0xa, 256 is 0100 and goes out as 0x100. Zero is handled apart because it must keep one
// digit.
QString bookHexGetal(const BigInt &value)
{
    if (value == 0)
        return QStringLiteral("0x0");
    QString digits = bytesToHex(bigToBytes(value));
    if (digits.startsWith(u'0'))
        digits.remove(0, 1);
    return QStringLiteral("0x") + digits;
}

// Prefers the text of the app's own Error; other exceptions give what(), read as UTF-8. _schat
// looks the result up in the refusal tables.
QString foutTekstVan(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const Error *>(&e))
        return error->text();
    return QString::fromUtf8(e.what());
}

// A free function with parameters by value, so the coroutine's frame owns them while the call is
// in flight. A coroutine lambda would reach its captures through the lambda object, which may be
// gone by then.
QCoro::Task<Json> ruzaRoep(QPointer<ApiService> api, QString method, Json params, Route route)
{
    if (!api)
        throw SpelException(QStringLiteral("the connection to the chain is closed — nothing was sent"));
    Json answer = co_await api->ruzaRpc(std::move(method), std::move(params), route);
    co_return answer;
}

// Lets an answer through only if it is the expected hash. The node may use either letter case, but
// verwacht must already be lower case; it is also what is returned, so the caller sees one
// spelling.
QCoro::Task<Json> controleerHash(QCoro::Task<Json> zending, QString verwacht)
{
    Json answer = co_await std::move(zending);
    const QString tekst = ApiService::jsonTekst(answer);
    if (!answer.is_string() || tekst.toLower() != verwacht)
        throw FormatError(QStringLiteral("the chain answered the send with ") + tekst.left(80)
                          + QStringLiteral(" instead of its hash"));
    co_return Json(verwacht.toStdString());
}

// The price ceiling of evmd (chain/teken_grenzen.h), refused as the games refuse.
void spelGasBinnenPlafond(const BigInt &gasPrice, std::int64_t gasLimit)
{
    try {
        eisGasBinnenPlafond(SpelBook::ketenId, gasPrice, gasLimit, kEigenMunt);
    } catch (const TekenGrensError &e) {
        throw SpelException(e.text());
    }
}

// The broadcast as zendRauw sees it: only the hash of the signed bytes counts as an answer. Any
// other answer (null, another hash, a stray text) is treated as lost, so zendRauw asks the chain
// for the transaction by its own hash.
RpcFunctie alleenEigenHash(RpcFunctie rpc, QString verwacht)
{
    // This lambda is no coroutine itself: it hands copies to controleerHash, which keeps them.
    // Other methods pass through untouched, so the same function serves to look the transaction
    // up.
    return [rpc = std::move(rpc), verwacht = std::move(verwacht)](QString method, Json params) -> QCoro::Task<Json> {
        if (method != QLatin1String("eth_sendRawTransaction"))
            return rpc(std::move(method), std::move(params));
        return controleerHash(rpc(std::move(method), std::move(params)), verwacht);
    };
}

} // namespace

// ---- signer ---------------------------------------------------------------------------------------

SpelTekenaar SpelTekenaar::van(Wallet *wallet)
{
    // Holds the wallet weakly and asks it at the time of the call. An account switch therefore
    // shows up in adres, and a destroyed wallet gives no address and makes teken throw.
    QPointer<Wallet> guard(wallet);
    SpelTekenaar out;
    out.adres = [guard]() -> std::optional<QString> {
        if (!guard)
            return std::nullopt;
        const auto account = guard->current();
        if (!account)
            return std::nullopt;
        return account->key().ethereumAddress().toLower();
    };
    out.teken = [guard](const LegacyTx &tx) -> QString {
        if (!guard)
            throw VaultException(QStringLiteral("the wallet is locked"));
        return guard->signTransaction(tx);
    };
    return out;
}

SpelTekenaar SpelTekenaar::van(const WalletKey &key)
{
    // This signer copies the key and needs no wallet, so its address cannot change between the
    // balance check and the signature.
    SpelTekenaar out;
    out.adres = [key]() -> std::optional<QString> { return key.ethereumAddress().toLower(); };
    out.teken = [key](const LegacyTx &tx) { return key.signTransaction(tx); };
    return out;
}

// ---- book -----------------------------------------------------------------------------------------

std::shared_ptr<SpelBook> SpelBook::maak(RpcFunctie rpc)
{
    // The methods call shared_from_this, which works only when a shared pointer already owns the
    // book.
    return std::shared_ptr<SpelBook>(new SpelBook(std::move(rpc)));
}

RpcFunctie SpelBook::ruzaVan(ApiService *api, Route route)
{
    QPointer<ApiService> guard(api);
    // The function may outlive the service, so it keeps a QPointer that ruzaRoep tests when it is
    // called.
    return [guard, route](QString method, Json params) {
        return ruzaRoep(guard, std::move(method), std::move(params), route);
    };
}

// The lenient reader: 0x1f gives 31, while a bare "0x", empty text and text that is no number give
// 0. Malformed hex after 0x still throws. It suits places where a false 0 is caught afterwards, as
// in the chain id comparison.
BigInt SpelBook::_getal(const Json &answer)
{
    if (answer.is_number_integer())
        return answer.is_number_unsigned() ? BigInt(answer.get<std::uint64_t>()) : BigInt(answer.get<std::int64_t>());
    const QString text = ApiService::jsonTekst(answer);
    if (text.startsWith(QLatin1String("0x"))) {
        const QStringView digits = QStringView(text).mid(2);
        if (digits.isEmpty())
            return 0;
        const auto value = readHexNumber(digits);
        if (!value)
            throw FormatError(QStringLiteral("not a hex number: ") + text.left(80));
        return *value;
    }
    if (!text.isEmpty() && text.size() <= kMaxDecimalDigits && allDecimalDigits(text))
        return readDecimal(text);
    return 0;
}

// The strict reader for gas, price, balance and nonce. A null or stray answer throws, because read
// as 0 it would pass for a free transaction or a first nonce.
BigInt SpelBook::_getalStrikt(const Json &answer)
{
    // Unsigned is tested first because is_number_integer is true for it too, and a value above
    // 2^63 - 1 would not fit the signed read.
    if (answer.is_number_unsigned())
        return BigInt(answer.get<std::uint64_t>());
    if (answer.is_number_integer()) {
        const auto value = answer.get<std::int64_t>();
        if (value < 0)
            throw geenGetal();
        return BigInt(value);
    }
    if (!answer.is_string())
        throw geenGetal();
    const QString text = QString::fromStdString(answer.get<std::string>());
    if (text.startsWith(QLatin1String("0x"))) {
        const auto value = readHexNumber(QStringView(text).mid(2));
        if (!value)
            throw geenGetal();
        return *value;
    }
    if (text.isEmpty() || text.size() > kMaxDecimalDigits || !allDecimalDigits(text))
        throw geenGetal();
    return readDecimal(text);
}

QCoro::Task<void> SpelBook::controleer()
{
    auto zelf = shared_from_this();
    // Asked on each call, even after the city list has matched, since that result says nothing
    // about which chain the route answers for now.
    const Json idAnswer = co_await rpc(QStringLiteral("eth_chainId"), Json::array());
    const BigInt id = _getal(idAnswer);
    if (id != ketenId)
        throw SpelException(QStringLiteral("this route answers as chain ") + QString::fromStdString(id.str())
                            + QStringLiteral(", not ") + QString::number(ketenId)
                            + QStringLiteral(" — nothing was sent"));
    if (gecontroleerd)
        co_return;
    const QString answer = co_await _lees(SpelKeten::spel, SpelKeten::cityRoot());
    const QString root = SpelKeten::bytes32(answer);
    if (root != Config::current().spelStadWortel.toLower())
        throw SpelException(QStringLiteral("the game on chain uses another city list than this app — update the app"));
    // Set last, so a failed read or a differing root is tried again at the next send.
    gecontroleerd = true;
}

QCoro::Task<QString> spelEthCall(RpcFunctie rpc, QString to, QString data)
{
    Json call = Json::object();
    call["to"] = to.toStdString();
    call["data"] = data.toStdString();
    Json params = Json::array();
    params.push_back(std::move(call));
    params.push_back("latest");
    const Json answer = co_await rpc(QStringLiteral("eth_call"), std::move(params));
    co_return ApiService::jsonTekst(answer);
}

QCoro::Task<QString> SpelBook::_lees(QString to, QString data)
{
    // Keeps the book alive while the coroutine is suspended, even if its last outside owner lets
    // go meanwhile.
    auto zelf = shared_from_this();
    QString answer = co_await spelEthCall(rpc, std::move(to), std::move(data));
    co_return answer;
}

QCoro::Task<BigInt> SpelBook::_schat(QString from, QString to, BigInt value, QString data, SpelFoutTabel fout)
{
    auto zelf = shared_from_this();
    Json call = Json::object();
    call["from"] = from.toStdString();
    call["to"] = to.toStdString();
    call["value"] = bookHexGetal(value).toStdString();
    call["data"] = data.toStdString();
    Json params = Json::array();
    params.push_back(std::move(call));
    Json estimate;
    std::optional<QString> refusal;
    // The estimate doubles as a trial run: a call that would revert makes the node answer with an
    // error, which becomes the refusal before anything is signed or paid.
    try {
        estimate = co_await rpc(QStringLiteral("eth_estimateGas"), std::move(params));
    } catch (const std::exception &e) {
        const QString t = foutTekstVan(e);
        std::optional<QString> tekst;
        // The caller's table goes first so that it can word an error its own way, then the general
        // game table, then the raw text.
        if (fout)
            tekst = fout(t);
        if (!tekst)
            tekst = SpelKeten::foutTekst(t);
        refusal = tekst ? *tekst : QStringLiteral("the chain would refuse this: ") + t;
    }
    if (refusal)
        throw SpelException(*refusal);
    // Adds a quarter and 5000 as room for state that changes before the block: 100000 becomes
    // 130000.
    const BigInt gas = _getalStrikt(estimate) * 5 / 4 + 5000;
    co_return gas;
}

std::int64_t SpelBook::gasGrensVan(const QString &data)
{
    // approve(address,uint256): one allowance written, about 46000.
    if (data.startsWith(QLatin1String("0x095ea7b3"), Qt::CaseInsensitive))
        return goedkeurGasGrens;
    return zetGasGrens;
}

QCoro::Task<QString> SpelBook::zend(QString from, QString data, QString to, SpelTekenaar signer, SpelFoutTabel fout,
                                    std::optional<std::int64_t> gas, BigInt waarde)
{
    auto zelf = shared_from_this();
    // Comes first, so that no price, balance or nonce is taken from a wrong chain.
    co_await controleer();
    const BigInt value = waarde;

    const Json priceAnswer = co_await rpc(QStringLiteral("eth_gasPrice"), Json::array());
    const BigInt gasPrice = _getalStrikt(priceAnswer);

    std::int64_t gasLimit = 0;
    // A limit given by the caller skips the estimate and with it the early refusal: a revert then
    // shows only in the receipt, after the fee is spent.
    if (gas) {
        gasLimit = *gas;
    } else {
        const BigInt estimated = co_await _schat(from, to, value, data, fout);
        // The node's estimate is bounded by what the action can take before any fee is reckoned from it.
        try {
            eisGasLimietBinnen(estimated, gasGrensVan(data), gasPrice, kEigenMunt);
        } catch (const TekenGrensError &e) {
            throw SpelException(e.text());
        }
        gasLimit = alsGeheel(estimated);
    }
    // The route's price is bounded before the balance is weighed against it.
    spelGasBinnenPlafond(gasPrice, gasLimit);

    Json balanceParams = Json::array({from.toStdString(), "latest"});
    const Json balanceAnswer = co_await rpc(QStringLiteral("eth_getBalance"), std::move(balanceParams));
    const BigInt balance = _getalStrikt(balanceAnswer);
    // The fee is counted at the full limit: 130000 gas at 2000000000 wei without value needs
    // 260000000000000 wei, which _qmk shows as 0.0002.
    const BigInt need = BigInt(gasLimit) * gasPrice + value;
    if (balance < need)
        throw SpelException(QStringLiteral("you have ") + _qmk(balance) + QStringLiteral(" QUEN; this needs ")
                            + _qmk(need) + QStringLiteral(" including the fee — nothing was sent"));

    // "pending" also counts transactions that still wait for a block, so a second send does not
    // reuse the nonce of the first.
    Json nonceParams = Json::array({from.toStdString(), "pending"});
    const Json nonceAnswer = co_await rpc(QStringLiteral("eth_getTransactionCount"), std::move(nonceParams));
    const std::int64_t nonce = alsGeheel(_getalStrikt(nonceAnswer));

    // The balance and the nonce are `from`'s: a signer that would sign with another account (the
    // user switched accounts meanwhile) must not sign at all.
    const std::optional<QString> signerAddress = signer.adres ? signer.adres() : std::nullopt;
    if (signerAddress && signerAddress->toLower() != from.toLower())
        throw SpelException(QStringLiteral("the wallet's account changed — nothing was sent"));

    LegacyTx tx;
    tx.chainId = ketenId;
    tx.nonce = nonce;
    tx.to = to;
    tx.value = value;
    tx.gasLimit = gasLimit;
    tx.gasPrice = gasPrice;
    QString digits = data;
    if (digits.startsWith(QLatin1String("0x")))
        digits.remove(0, 2);
    // Two digits make one byte, so an odd count or a stray character is refused before anything is
    // signed.
    if (digits.size() % 2 != 0 || !isHexDigits(digits))
        throw SpelException(QStringLiteral("the calldata is not whole bytes of hex — nothing was sent"));
    tx.data = hexToBytes(digits);
    // Asked again on the fields of tx itself, so the figures that get signed are the ones that
    // were bounded.
    spelGasBinnenPlafond(tx.gasPrice, tx.gasLimit);
    const QString raw = signer.teken(tx);
    if (!signerAddress)
        throw SpelException(QStringLiteral("the wallet's account changed — nothing was sent"));

    // Reckoned from the signed bytes before the broadcast, so the transaction can be found even
    // when the answer to the send is lost.
    const QString expected = transactieHash(raw);
    RpcFunctie omroep = alleenEigenHash(rpc, expected);
    const QString hash = co_await zendRauw(std::move(omroep), raw);

    // True is mined and succeeded, false is mined and reverted, and nullopt is no receipt within
    // the wait. The last is not a failure: the transaction may still be mined, and sending again
    // could do the action twice.
    const std::optional<bool> verdict = co_await wachtOpBon(rpc, hash, pogingen, wacht);
    if (verdict == true)
        co_return hash;
    if (verdict == false)
        throw SpelException(QStringLiteral("the chain rejected ") + _kort(hash) + QStringLiteral(" (reverted)"));
    throw SpelException(_kort(hash) + QStringLiteral(" is sent but not yet in a block — refresh before sending it again"));
}

QCoro::Task<BigInt> SpelBook::_schatKosten(int n)
{
    auto zelf = shared_from_this();
    const Json priceAnswer = co_await rpc(QStringLiteral("eth_gasPrice"), Json::array());
    const BigInt price = _getalStrikt(priceAnswer);
    // Counts 400000 gas for each of n: with n = 3 and a price of 2000000000 wei this gives
    // 2400000000000000 wei, or 0.0024. It is a rough figure; zend makes its own estimate.
    co_return price * (BigInt(n) * 400000);
}

void SpelBook::_bewijsKlopt(const SpelStad &stad, const QStringList &bewijs)
{
    // Checked in the app, so a proof that does not fit costs no fee.
    if (!StedenBoom::klopt(bewijs, stad.id, stad.land))
        throw SpelException(QStringLiteral("the proof for ") + stad.naam + QStringLiteral(" does not match — nothing was sent"));
}

QCoro::Task<void> SpelBook::_keurGoed(QString owner, SpelGrondstof resource, QString spender, BigInt amount,
                                      SpelTekenaar signer, SpelVoortgang progress)
{
    auto zelf = shared_from_this();
    // An allowance that already covers the amount is left alone, which saves a transaction.
    const QString answer = co_await _lees(resource.token, SpelKeten::allowance(owner, spender));
    const BigInt allowance = SpelKeten::uint(answer);
    if (allowance >= amount)
        co_return;
    if (progress)
        progress(QStringLiteral("approving ") + QString::fromStdString(amount.str()) + QStringLiteral(" ") + resource.naam);
    // approve sets the allowance to amount and does not add to it. zend returns only after the
    // approval is mined with success and throws otherwise, so a spending call that follows can
    // rely on it.
    co_await zend(owner, SpelKeten::approve(spender, amount), resource.token, signer);
}

QString SpelBook::_qmk(const BigInt &wei)
{
    // Cuts after four decimals and never rounds up. 1050000000000000000 wei gives 1 and 500,
    // padded to 1.0500; without the padding it would read 1.500.
    const BigInt coin("1000000000000000000");
    const BigInt whole = wei / coin;
    const BigInt fraction = (wei % coin) * 10000 / coin;
    return QString::fromStdString(whole.str()) + QStringLiteral(".")
        + QString::fromStdString(fraction.str()).rightJustified(4, u'0');
}

QString SpelBook::_kort(const QString &text)
{
    // The short form takes 10 + 1 + 6 = 17 characters, so texts up to 18 are kept whole. A hash
    // keeps 0x, its first eight digits and its last six.
    if (text.size() < 19)
        return text;
    return text.left(10) + QStringLiteral("…") + text.right(6);
}

} // namespace qm
