/*
 * Finds, keeps and spends payments to one-time stealth addresses (ERC-5564) over JSON-RPC. scan
 * walks the announcement logs window by window, lets herken pick out on a worker thread those that
 * pay the keys, stores them with the height reached, and then asks their balances. The functions
 * that send money or calldata all end in zendMet, which checks chain, cost and balance before it
 * signs, and then waits for the receipt. Requests go through functions made per circuit name, so
 * different addresses are asked about under different names. A coroutine that touches the book
 * after a wait checks first that it still exists.
 */
#include "wallet/erc5564_book.h"

#include "base/json_grens.h"
#include "chain/chain_format.h"
#include "chain/teken_grenzen.h"
#include "crypto/erc5564.h"
#include "crypto/keccak.h"
#include "crypto/units.h"
#include "platform/preferences.h"
#include "platform/random_source.h"
#include "services/api_service.h"

#include <QCoroFuture>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>

namespace qm {

namespace {

// Accepts lower case only, so callers lower the text before matching.
const QRegularExpression &adresVorm()
{
    static const QRegularExpression re(QStringLiteral("^0x[0-9a-f]{40}$"));
    return re;
}

// "0x" + the number in lower-case hex ("0x0" for zero).
QString hexVan(const BigInt &value)
{
    if (value == 0)
        return QStringLiteral("0x0");
    // Whole bytes give an even number of digits, so at most one leading zero has to go: 10 gives
    // "0a" and then "0xa", 256 gives "0100" and then "0x100". JSON-RPC quantities carry no leading
    // zeros.
    QString digits = bytesToHex(bigToBytes(value));
    if (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return QStringLiteral("0x") + digits;
}

template <typename... T>
Json params(T &&...values)
{
    // Appended one by one, because in a braced list nlohmann may read pairs that start with a text
    // as an object. An address and "latest" give an array of two texts; a single object gives an
    // array holding that object.
    Json out = Json::array();
    (out.push_back(Json(std::forward<T>(values))), ...);
    return out;
}

std::string std8(const QString &text) { return text.toStdString(); }

// A chain number that must fit a block number, a nonce or a gas amount.
std::int64_t alsInt(const BigInt &value, const Json &origin)
{
    // Compared while still a BigInt, so the cast below is exact; 2^63 is already refused. `origin`
    // serves only the error text.
    if (value < 0 || value > std::numeric_limits<std::int64_t>::max()) {
        throw Erc5564Exception(QStringLiteral("the chain sent \"") + ApiService::jsonTekst(origin)
                               + QStringLiteral("\" where a number belongs"));
    }
    return static_cast<std::int64_t>(value);
}

QString eersteHexVan(ByteView data, int digits)
{
    // The first `digits` hex characters of the Keccak-256 hash; 16 of them are 8 bytes. Used for
    // names, where the hashed text itself should not show.
    return bytesToHex(keccak256(data)).left(digits);
}

// What a window's logs gave: the announcements read and the ones that pay the keys. Made on a
// worker thread from copies; a failure comes back as its text.
struct Herkenning {
    std::vector<Erc5564Announcement> voorMij;
    std::int64_t gelezen = 0;
    // When set, scan drops the whole window, including what the other two members hold.
    std::optional<QString> fout;
};

// Works on its arguments alone, as it runs outside the event loop. Entries that are no object or
// no announcement are skipped without being counted.
Herkenning herken(const Json &logs, const StealthKeys &keys)
{
    Herkenning out;
    try {
        for (const Json &entry : logs) {
            if (!entry.is_object())
                continue;
            const nlohmann::json log(entry);
            std::optional<Erc5564Announcement> a = Erc5564::parseLog(log);
            if (!a)
                continue;
            ++out.gelezen;
            // The address in a log is only what its sender claims. It counts as ours when the
            // address the keys derive from the ephemeral key is the same one.
            const std::optional<QString> mine = keys.recognise(a->ephemeral, a->viewTag, StealthSchema::erc5564);
            if (mine && *mine == a->address)
                out.voorMij.push_back(std::move(*a));
        }
    } catch (const std::exception &e) {
        out.fout = displayText(e);
    }
    return out;
}

// One transaction as `zend` describes it, over one RPC function; touches no book.
QCoro::Task<QString> zendMet(RpcFunctie rpc, std::chrono::milliseconds wacht, QString van, QString naar,
                             Ondertekenaar ondertekenaar, ZendOpties opties)
{
    // Comes first, so that a node on another chain is refused before anything is priced or signed.
    co_await Erc5564Book::controleerKeten(rpc);
    const BigInt prijs = co_await Erc5564Book::gasPrijs(rpc);
    std::int64_t gas = 0;
    // A caller that has already fixed the gas skips the estimate; betaal relies on this to spend
    // exactly the gas it budgeted.
    if (opties.gas) {
        gas = *opties.gas;
    } else {
        const BigInt geschat = co_await Erc5564Book::_schat(rpc, van, naar, BigInt(0), opties.data);
        // The estimate goes through the limit check as a BigInt, before it is narrowed to 64 bits.
        eisGasLimietBinnen(geschat, Erc5564Book::gasGrens, prijs, kEigenMunt);
        gas = static_cast<std::int64_t>(geschat);
    }
    // Bounded before the fee is taken off a whole balance.
    eisGasBinnenPlafond(Erc5564Book::ketenId, prijs, gas, kEigenMunt);
    const Json saldoAntwoord = co_await rpc(QStringLiteral("eth_getBalance"), params(std8(van), "latest"));
    const BigInt saldo = Erc5564Book::_getal(saldoAntwoord);
    const BigInt fee = BigInt(gas) * prijs;
    // BigInt is signed, so a balance below the fee gives a negative amount instead of wrapping.
    // Emptying an address with balance 100 and fee 30 sends 70; with balance 20 it gives -10,
    // which the next line refuses.
    const BigInt waarde = opties.alles ? BigInt(saldo - fee) : opties.waarde.value_or(BigInt(0));
    // Emptying must move something: a balance equal to the fee leaves 0 and is refused, while an
    // ordinary transaction, such as one that only carries calldata, may have value 0.
    const bool gaat = waarde >= 0 && saldo >= fee + waarde && (!opties.alles || waarde != 0);
    if (!gaat) {
        // When emptying, the least that works is the fee plus 1 wei: with a fee of 30 the message
        // asks for 31.
        const BigInt nodig = opties.alles ? BigInt(fee + 1) : BigInt(fee + waarde);
        throw Erc5564Exception(Erc5564Book::_kort(van) + QStringLiteral(" has ") + Erc5564Book::_qmk(saldo)
                               + QStringLiteral(" QUEN; this needs ") + Erc5564Book::_qmk(nodig)
                               + QStringLiteral(" including the fee — nothing was sent"));
    }
    // "pending" also counts transactions that wait for a block, so this one gets a nonce after
    // them and does not replace one.
    const Json nonceAntwoord =
        co_await rpc(QStringLiteral("eth_getTransactionCount"), params(std8(van), "pending"));
    const std::int64_t nonce = alsInt(Erc5564Book::_getal(nonceAntwoord), nonceAntwoord);

    LegacyTx tx;
    tx.chainId = Erc5564Book::ketenId;
    tx.nonce = nonce;
    tx.to = naar;
    tx.value = waarde;
    tx.gasLimit = gas;
    tx.gasPrice = prijs;
    // "0x" stands for no calldata and leaves tx.data empty. Otherwise the prefix must go, as
    // hexToBytes reads pairs of digits and raises on "0x".
    if (opties.data != QLatin1String("0x")) {
        QString digits = opties.data;
        if (digits.startsWith(QLatin1String("0x")))
            digits.remove(0, 2);
        tx.data = hexToBytes(digits);
    }
    // Repeated on the finished transaction, since this is exactly what gets signed on the next
    // line.
    eisGasBinnenPlafond(tx, kEigenMunt);
    const QString raw = ondertekenaar(tx);

    const QString hash = co_await zendRauw(rpc, raw);
    const std::optional<bool> oordeel = co_await wachtOpBon(rpc, hash, Erc5564Book::bonPogingen, wacht);
    // No verdict is not a failure: the transaction is out and may still be mined. The text
    // therefore names the hash and warns against sending again, which could pay twice.
    if (!oordeel) {
        throw Erc5564Exception(Erc5564Book::_kort(hash)
                               + QStringLiteral(" is sent but not yet in a block — check again before sending it a "
                                                "second time"));
    }
    // Here the transaction is in a block but was reverted, so its effects are undone while the fee
    // is spent.
    if (!*oordeel)
        throw Erc5564Exception(QStringLiteral("the chain rejected ") + Erc5564Book::_kort(hash)
                               + QStringLiteral(" (reverted)"));
    co_return hash;
}

} // namespace

// ---- findings

nlohmann::ordered_json Erc5564Vondst::toJson() const
{
    // The balance is left out, since scan asks for it again. fromJson reads these same three keys,
    // so a renamed key would make finds already stored unreadable.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["a"] = address.toStdString();
    out["e"] = bytesToHexStd(ephemeral);
    out["b"] = block;
    return out;
}

std::optional<Erc5564Vondst> Erc5564Vondst::fromJson(const nlohmann::ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    // Missing and null both become an empty text, which then fails the pattern it is matched
    // against.
    auto tekst = [&](const char *key) -> QString {
        const auto it = value.find(key);
        return it == value.end() || it->is_null() ? QString() : ApiService::jsonTekst(*it);
    };
    // Lowered because doorsturen compares this text with a lower-cased address.
    const QString a = tekst("a").toLower();
    if (!adresVorm().match(a).hasMatch())
        return std::nullopt;
    // 66 digits are 33 bytes, the size of a compressed public key. Upper case is not accepted
    // here; toJson writes lower case.
    static const QRegularExpression sleutelVorm(QStringLiteral("^[0-9a-f]{66}$"));
    const QString e = tekst("e");
    if (!sleutelVorm.match(e).hasMatch())
        return std::nullopt;
    const auto b = value.find("b");
    if (b == value.end() || !b->is_number_integer())
        return std::nullopt;
    // nlohmann keeps non-negative integers as unsigned when parsing. Without this test
    // 9223372036854775808 would turn into a negative block number in the cast below.
    if (b->is_number_unsigned() && b->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    Erc5564Vondst out;
    out.address = a;
    out.ephemeral = hexToBytes(e);
    out.block = b->get<std::int64_t>();
    return out;
}

// ---- the book

Erc5564Book::Erc5564Book(RouteFunctie route, QObject *parent, std::chrono::milliseconds bonWacht)
    : QObject(parent), _route(std::move(route)), _bonWacht(bonWacht),
      _boekId(bytesToHex(RandomSource::current().bytes(8)))
{
}

Erc5564Book::~Erc5564Book() = default;

// Two steps: the outer function takes a circuit name and gives back the RPC function bound to it.
// Both hold the bare `api` pointer, so the service must outlive every function made here. Each
// request is marked torOnly.
RouteFunctie Erc5564Book::ruzaRoute(ApiService *api)
{
    return [api](QString kring) -> RpcFunctie {
        return [api, kring](QString method, Json p) {
            return api->ruzaRpc(std::move(method), std::move(p), Route::torOnly, kring);
        };
    };
}

// Adds up the balances last read; the chain is not asked.
BigInt Erc5564Book::totaal() const
{
    BigInt sum = 0;
    for (const Erc5564Vondst &v : _vondsten)
        sum += v.balance;
    return sum;
}

// The random _boekId goes into the hash, so an address keeps one circuit name within this book but
// gets another in the next book. The name does not show the address, and the case of the address
// makes no difference.
QString Erc5564Book::kringVan(const QString &adres) const
{
    const QByteArray text = (_boekId + QLatin1Char(':') + adres.toLower()).toUtf8();
    return QStringLiteral("qm-") + eersteHexVan(ByteView(reinterpret_cast<const std::uint8_t *>(text.constData()),
                                                          std::size_t(text.size())),
                                                 16);
}

// Chain id and key hash together keep the finds of different chains and accounts under separate
// entries. The meta-address itself does not appear in the entry's name.
QString Erc5564Book::opslagSleutel(const StealthKeys &keys, std::int64_t chainId)
{
    return kOpslagBegin + QString::number(chainId) + QLatin1Char('_')
           + eersteHexVan(keys.metaAddress().view(), 16);
}

RpcFunctie Erc5564Book::_in(const QString &kring) const
{
    return _route(kring);
}

// One name for all log reading of this book, apart from the names used for single addresses.
QString Erc5564Book::_scanKring() const
{
    return QStringLiteral("qm-scan-") + _boekId;
}

// A new random name on each call, so a lookup shares its circuit name with no other request.
QString Erc5564Book::_nieuweKring()
{
    return QStringLiteral("qm-los-") + bytesToHex(RandomSource::current().bytes(8));
}

BigInt Erc5564Book::_getal(const nlohmann::ordered_json &value)
{
    // Asked before is_number_integer, which is also true for unsigned numbers; the other way
    // round, values above 2^63-1 would be read as signed.
    if (value.is_number_unsigned())
        return BigInt(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return BigInt(value.get<std::int64_t>());
    // Text is read as hex with or without the prefix: "0x1a" is 26 and "10" is 16. Null, an empty
    // text and a bare "0x" give 0. A negative JSON integer passes through the branch above, so
    // callers that need a range check it themselves.
    const QString origineel = value.is_null() ? QString() : ApiService::jsonTekst(value);
    QString digits = origineel.trimmed();
    if (digits.startsWith(QLatin1String("0x")))
        digits.remove(0, 2);
    if (digits.isEmpty())
        return 0;
    const std::optional<BigInt> number = readHexNumber(digits);
    if (!number)
        throw Erc5564Exception(QStringLiteral("the chain sent \"") + origineel.left(80)
                               + QStringLiteral("\" where a number belongs"));
    return *number;
}

// 18 decimals, cut to 4 fraction digits for messages: 1234567890000000000 wei reads as 1.2345.
QString Erc5564Book::_qmk(const BigInt &wei)
{
    return formatUnits(wei, 18, 4);
}

QString Erc5564Book::_kort(const QString &tekst)
{
    return chainShort(tekst);
}

QCoro::Task<void> Erc5564Book::controleerKeten(RpcFunctie rpc)
{
    const Json antwoord = co_await rpc(QStringLiteral("eth_chainId"), Json::array());
    const BigInt id = _getal(antwoord);
    // Compared as a BigInt, so an oversized id cannot be narrowed into a match.
    if (id != ketenId) {
        throw Erc5564Exception(QStringLiteral("the chain answers id ") + QString::fromStdString(id.str())
                               + QStringLiteral(", not ") + QString::number(ketenId)
                               + QStringLiteral(" — nothing was read or signed"));
    }
}

QCoro::Task<BigInt> Erc5564Book::gasPrijs(RpcFunctie rpc)
{
    const Json antwoord = co_await rpc(QStringLiteral("eth_gasPrice"), Json::array());
    co_return _getal(antwoord);
}

QCoro::Task<BigInt> Erc5564Book::saldo(QString adres, RpcFunctie rpc)
{
    // Without a given function the address is asked over its own circuit, so reading several
    // balances in a row does not tie the addresses together under one name.
    const RpcFunctie via = rpc ? rpc : _in(kringVan(adres));
    const Json antwoord = co_await via(QStringLiteral("eth_getBalance"), params(std8(adres), "latest"));
    co_return _getal(antwoord);
}

QCoro::Task<BigInt> Erc5564Book::_schat(RpcFunctie rpc, QString van, QString naar, BigInt waarde, QString data)
{
    // A transaction without calldata is taken as a plain transfer at the fixed overdrachtGas; the
    // chain is not asked.
    if (data == QLatin1String("0x"))
        co_return BigInt(overdrachtGas);
    Json vraag = Json::object();
    vraag["from"] = std8(van);
    vraag["to"] = std8(naar);
    vraag["value"] = std8(hexVan(waarde));
    vraag["data"] = std8(data);
    const Json antwoord = co_await rpc(QStringLiteral("eth_estimateGas"), params(vraag));
    const BigInt g = _getal(antwoord);
    // alsInt raises for a negative number, so the margin below is never added to one.
    if (g < 0)
        alsInt(g, antwoord);   // refuses it as no number
    // A quarter extra plus 5000, as the use of gas can change between the estimate and the block:
    // 48000 becomes 65000. Multiplying before dividing keeps the rounding loss below one unit.
    const BigInt gas = g * 5 / 4 + 5000;
    co_return gas;
}

QCoro::Task<QString> Erc5564Book::zend(QString van, QString naar, Ondertekenaar ondertekenaar, ZendOpties opties)
{
    // Made in its own statement, because `van` is moved away in the next one.
    const RpcFunctie rpc = _in(kringVan(van));
    QString hash = co_await zendMet(rpc, _bonWacht, std::move(van), std::move(naar), std::move(ondertekenaar),
                                    std::move(opties));
    co_return hash;
}

// Pays in two transactions: first the announcement by which the recipient can find the payment,
// then the coins to the one-time address. The funds for both are checked up front, so that the
// announcement is not paid for when the coins clearly cannot follow.
QCoro::Task<StealthPayment> Erc5564Book::betaal(MetaAddress meta, Ondertekenaar ondertekenaar, QString van,
                                                Voortgang voortgang, BigInt bedrag)
{
    if (bedrag <= 0)
        throw Erc5564Exception(QStringLiteral("give an amount above zero"));
    const StealthPayment betaling = createStealthPayment(meta, std::nullopt, StealthSchema::erc5564);
    const QString calldata = Erc5564::announceCalldata(betaling, bedrag);
    // Both transactions leave over the sender's circuit; nothing below touches the book again.
    const RpcFunctie rpc = _in(kringVan(van));
    const std::chrono::milliseconds wacht = _bonWacht;

    co_await controleerKeten(rpc);
    const BigInt prijs = co_await gasPrijs(rpc);
    const BigInt geschat = co_await _schat(rpc, van, Erc5564::announcer(), BigInt(0), calldata);
    eisGasLimietBinnen(geschat, gasGrens, prijs, kEigenMunt);
    const auto gasA = static_cast<std::int64_t>(geschat);
    // The gas of both transactions is taken together here; zendMet later checks each one by
    // itself.
    eisGasBinnenPlafond(ketenId, prijs, gasA + overdrachtGas, kEigenMunt);
    // Both fees at the price just read, plus the amount. zendMet asks the price and the balance
    // again for each transaction, so a price that rises in between is still caught there.
    const BigInt nodig = BigInt(gasA + overdrachtGas) * prijs + bedrag;
    const Json saldoAntwoord = co_await rpc(QStringLiteral("eth_getBalance"), params(std8(van), "latest"));
    const BigInt saldo = _getal(saldoAntwoord);
    if (saldo < nodig) {
        throw Erc5564Exception(_kort(van) + QStringLiteral(" has ") + _qmk(saldo)
                               + QStringLiteral(" QUEN; this payment needs ") + _qmk(nodig)
                               + QStringLiteral(" including both fees — nothing was sent"));
    }

    if (voortgang)
        voortgang(QStringLiteral("1/2 announcing (only the recipient can recognise it)…"));
    ZendOpties aankondiging;
    aankondiging.data = calldata;
    aankondiging.gas = gasA;
    // Returns only once the announcement is in a block and succeeded. If it raises, the coins stay
    // where they are; in the other order they could arrive at an address the recipient has not
    // been told of.
    co_await zendMet(rpc, wacht, van, Erc5564::announcer(), ondertekenaar, aankondiging);

    if (voortgang)
        voortgang(QStringLiteral("2/2 sending ") + _qmk(bedrag) + QStringLiteral(" QUEN to the one-time address…"));
    ZendOpties munt;
    munt.waarde = bedrag;
    munt.gas = overdrachtGas;
    co_await zendMet(rpc, wacht, van, betaling.address, ondertekenaar, munt);
    StealthPayment uit = betaling;
    co_return uit;
}

QCoro::Task<QString> Erc5564Book::doorsturen(Erc5564Vondst vondst, StealthKeys keys, QString naar)
{
    const QString doel = naar.trimmed().toLower();
    if (!adresVorm().match(doel).hasMatch())
        throw Erc5564Exception(QStringLiteral("give a 0x address to send to"));
    // The key of the one-time address follows from the stored ephemeral key and the account's
    // keys. Comparing its address with the find catches keys of another account before any request
    // is made.
    const WalletKey key = keys.keyFor(vondst.ephemeral, StealthSchema::erc5564);
    if (key._adresMet(ByteView()).toLower() != vondst.address)
        throw Erc5564Exception(QStringLiteral("this key does not match the found address"));

    // Taken before the first wait, as the book may be destroyed while the transaction is under
    // way.
    QPointer<Erc5564Book> self(this);
    const RpcFunctie rpc = _in(kringVan(vondst.address));
    Ondertekenaar ondertekenaar = [key](const LegacyTx &tx) { return key.signTransaction(tx); };
    ZendOpties opties;
    // With the gas fixed beforehand zendMet knows the fee, and sends the balance less that fee.
    opties.alles = true;
    opties.gas = overdrachtGas;
    const QString hash = co_await zendMet(rpc, _bonWacht, vondst.address, doel, std::move(ondertekenaar), opties);

    const Json saldoAntwoord =
        co_await rpc(QStringLiteral("eth_getBalance"), params(std8(vondst.address), "latest"));
    const BigInt nieuw = _getal(saldoAntwoord);
    // Only the shown balance depends on the book; the hash goes back to the caller either way.
    if (self) {
        _zetSaldo(vondst.address, nieuw);
        emit changed();
    }
    co_return hash;
}

// Publishes the meta-address in the registry under `van`, where geregistreerd can look it up. No
// gas is set, so zendMet estimates it for this calldata, and no value is given, so only the fee is
// paid.
QCoro::Task<QString> Erc5564Book::registreer(QString van, StealthKeys keys, Ondertekenaar ondertekenaar)
{
    ZendOpties opties;
    opties.data = Erc5564::registerKeysCalldata(keys.metaAddress());
    const RpcFunctie rpc = _in(kringVan(van));
    QString hash = co_await zendMet(rpc, _bonWacht, std::move(van), Erc5564::registry(), std::move(ondertekenaar),
                                    std::move(opties));
    co_return hash;
}

QCoro::Task<std::optional<MetaAddress>> Erc5564Book::geregistreerd(QString adres)
{
    const QString calldata = Erc5564::metaAddressOfCalldata(adres);
    // A fresh circuit, so that the interest in this recipient is not linked to the user's own
    // addresses. The lookup is an eth_call: it costs nothing and needs no signature.
    const RpcFunctie rpc = _in(_nieuweKring());
    co_await controleerKeten(rpc);
    Json call = Json::object();
    call["to"] = std8(Erc5564::registry());
    call["data"] = std8(calldata);
    const Json antwoord = co_await rpc(QStringLiteral("eth_call"), params(call, "latest"));
    co_return Erc5564::decodeMetaAddressResult(ApiService::jsonTekst(antwoord));
}

// Tries the forms from specific to general: a 0x address goes to the registry, a meta-address for
// another chain and the qmkm1 form get their own explanation, and whatever is left goes to the
// parser.
QCoro::Task<MetaAddress> Erc5564Book::ontvanger(QString tekst)
{
    const QString t = tekst.trimmed().toLower();
    if (adresVorm().match(t).hasMatch()) {
        const std::optional<MetaAddress> meta = co_await geregistreerd(t);
        if (!meta) {
            throw Erc5564Exception(QStringLiteral("that address has no stealth meta-address registered here — ask "
                                                  "for their st:quenmark:… instead"));
        }
        MetaAddress uit = *meta;
        co_return uit;
    }
    if (t.startsWith(QLatin1String("st:"))) {
        const QStringList stukken = t.split(QLatin1Char(':'));
        // "st:eth:0x…" splits into three pieces with "eth" in the middle and is refused; with
        // "quenmark" there it goes on. Any other number of pieces is left to the parser.
        if (stukken.size() == 3 && stukken[1] != QLatin1String("quenmark")) {
            throw Erc5564Exception(QStringLiteral("that meta-address is for \"") + stukken[1]
                                   + QStringLiteral("\", not this chain — its owner would never find the payment "
                                                    "here"));
        }
    }
    if (t.startsWith(QLatin1String("qmkm1"))) {
        throw Erc5564Exception(QStringLiteral("qmkm1… is the qm-node form; on evmd use st:quenmark:… (same keys, the "
                                              "owner shows it on this card)"));
    }
    std::optional<MetaAddress> meta;
    try {
        meta.emplace(MetaAddress::fromErc5564(t));
    } catch (const StealthException &e) {
        // Raised anew so that a parse failure reaches the caller as the same type as the refusals
        // above.
        throw Erc5564Exception(e.text());
    }
    MetaAddress uit = *meta;
    co_return uit;
}

QCoro::Task<> Erc5564Book::laad(StealthKeys keys)
{
    // Does its work without waiting, so the book is already switched when the task completes.
    _laadNu(keys);
    co_return;
}

void Erc5564Book::_laadNu(const StealthKeys &keys)
{
    const QString sleutel = opslagSleutel(keys);
    // The same keys again change nothing: finds, balances and height stay, and no signal goes out.
    if (sleutel == _sleutel)
        return;
    // Emptied before reading, so that nothing of the previous account remains, whatever the stored
    // text turns out to be.
    _vondsten.clear();
    _tot = -1;
    _gelezen = 0;
    _fout.reset();
    _sleutel = sleutel;
    try {
        const std::optional<QString> tekst = Preferences::current().getString(sleutel);
        if (tekst) {
            const Json doc = leesJsonBegrensd<Json>(tekst->toStdString());
            if (!doc.is_object())
                throw FormatError(QStringLiteral("not an object"));
            std::int64_t tot = -1;
            if (const auto t = doc.find("tot"); t != doc.end()) {
                if (!t->is_number_integer())
                    throw FormatError(QStringLiteral("no tot"));
                tot = t->get<std::int64_t>();
            }
            std::vector<Erc5564Vondst> vondsten;
            if (const auto v = doc.find("v"); v != doc.end()) {
                if (!v->is_array())
                    throw FormatError(QStringLiteral("no list"));
                for (const Json &entry : *v) {
                    // A single unreadable find is skipped, whereas a wrong shape of the document,
                    // its height or its list rejects everything.
                    if (std::optional<Erc5564Vondst> vondst = Erc5564Vondst::fromJson(entry))
                        vondsten.push_back(std::move(*vondst));
                }
            }
            // Taken over only after the whole document has been read. _tot is the last block
            // scanned and -1 means none, so a stored -7 becomes -1 and the next scan begins at
            // block 0.
            _tot = std::max<std::int64_t>(-1, tot);
            _vondsten = std::move(vondsten);
        }
    } catch (const std::exception &) {
        // A document that cannot be read counts as nothing scanned; the next scan writes it anew.
        _vondsten.clear();
        _tot = -1;
    }
    emit changed();
}

QFuture<void> Erc5564Book::_bewaar()
{
    // No keys have been loaded yet, so there is no entry to write under.
    if (_sleutel.isEmpty())
        return Preferences::done();
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    // Height and finds go into one text, so a stored height cannot get ahead of the finds that
    // belong to it.
    doc["tot"] = _tot;
    doc["v"] = nlohmann::ordered_json::array();
    for (const Erc5564Vondst &v : _vondsten)
        doc["v"].push_back(v.toJson());
    return Preferences::current().setString(_sleutel, QString::fromStdString(doc.dump()));
}

void Erc5564Book::_zetSaldo(const QString &adres, const BigInt &balance)
{
    for (Erc5564Vondst &v : _vondsten) {
        if (v.address == adres)
            v.balance = balance;
    }
}

QCoro::Task<> Erc5564Book::scan(StealthKeys keys, bool opnieuw)
{
    // One scan at a time. From here on the only early returns are for a destroyed book; every
    // other way out reaches the end, where _bezig is reset.
    if (_bezig)
        co_return;
    QPointer<Erc5564Book> self(this);
    _bezig = true;
    _fout.reset();
    emit changed();
    try {
        _laadNu(keys);
        // Another `laad` while this scan waits switches the keys: the scan then stops rather than
        // write one account's windows under another's key.
        const QString sleutel = _sleutel;
        const RpcFunctie rpc = _in(_scanKring());
        co_await controleerKeten(rpc);
        if (!self)
            co_return;
        // Forgotten only after the chain has answered with the right id, so an unreachable node
        // does not cost the finds already shown.
        if (opnieuw) {
            _vondsten.clear();
            _tot = -1;
        }
        _gelezen = 0;
        const Json hoogteAntwoord = co_await rpc(QStringLiteral("eth_blockNumber"), Json::array());
        if (!self)
            co_return;
        // The end is fixed here; blocks that arrive during the scan are left for the next one.
        const std::int64_t eind = alsInt(_getal(hoogteAntwoord), hoogteAntwoord);
        // Topics are 32 bytes, so the scheme number 1 is written as 63 zeros and a 1. As second
        // topic it limits the logs to announcements of this scheme.
        const QString schema1 = QStringLiteral("0x") + QString(63, QLatin1Char('0')) + QLatin1Char('1');

        bool verlaten = false;
        // Starts at the first block not yet scanned, and both ends of a window are included. If
        // venster were 100, with _tot 249 and eind 420, the windows would be 250 to 349 and 350 to
        // 420. When _tot has already reached eind, only the balances are refreshed.
        for (std::int64_t van = _tot + 1; van <= eind && !verlaten;) {
            const std::int64_t tot = std::min(van + (venster - 1), eind);
            Json filter = Json::object();
            filter["fromBlock"] = std8(hexVan(van));
            filter["toBlock"] = std8(hexVan(tot));
            filter["address"] = std8(Erc5564::announcer());
            filter["topics"] = params(std8(Erc5564::announcementTopic()), std8(schema1));
            Json logs = co_await rpc(QStringLiteral("eth_getLogs"), params(filter));
            if (!self)
                co_return;
            if (!logs.is_array())
                logs = Json::array();

            // One point multiplication per announcement: off the event loop, on copies.
            auto werk = [logs = std::move(logs), keys]() { return herken(logs, keys); };
            Herkenning uitkomst = co_await QtConcurrent::run(std::move(werk));
            if (!self)
                co_return;
            // Checked before any member changes, as the finds now in the book belong to other
            // keys.
            if (_sleutel != sleutel) {
                verlaten = true;
                break;
            }
            // _tot has not moved yet, so the next scan reads this window again.
            if (uitkomst.fout)
                throw FormatError(*uitkomst.fout);
            _gelezen += uitkomst.gelezen;
            for (Erc5564Announcement &a : uitkomst.voorMij) {
                // An address is kept once, with its first announcement; a second one for it would
                // otherwise count its balance twice in totaal.
                const bool bekend = std::any_of(_vondsten.begin(), _vondsten.end(),
                                                [&](const Erc5564Vondst &v) { return v.address == a.address; });
                if (bekend)
                    continue;
                Erc5564Vondst vondst;
                vondst.address = a.address;
                vondst.ephemeral = std::move(a.ephemeral);
                vondst.block = a.block;
                _vondsten.push_back(std::move(vondst));
            }
            // Set after the finds are added and before saving, so that _bewaar writes a height
            // that matches them.
            _tot = tot;
            // A window whose finds did not reach the disk ends the scan with the reason: they are
            // shown, but not as kept.
            QFuture<void> bewaard = _bewaar();
            std::optional<QString> nietBewaard;
            try {
                co_await bewaard;
            } catch (const PreferencesError &e) {
                nietBewaard = e.text();
            }
            if (!self)
                co_return;
            if (nietBewaard)
                throw Error(QStringLiteral("could not save the finds on this device: ") + *nietBewaard);
            // Sent per window, so finds show up while a long scan is still running.
            emit changed();
            van = tot + 1;
        }

        if (!verlaten) {
            // The addresses are copied first: a laad during one of the waits below replaces
            // _vondsten, which would leave a loop over it with dangling iterators.
            QStringList adressen;
            for (const Erc5564Vondst &v : _vondsten)
                adressen << v.address;
            for (const QString &adres : adressen) {
                const BigInt balance = co_await saldo(adres);
                if (!self)
                    co_return;
                if (_sleutel != sleutel)
                    break;
                _zetSaldo(adres, balance);
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Windows finished before the failure stay in the book with their height, so the next scan
        // goes on after them.
        _fout = displayText(e);
    }
    // Also reached after a switch of keys, so the new account can be scanned at once.
    _bezig = false;
    emit changed();
}

} // namespace qm
