/*
 * Lets a key claim the balance its old address had in a snapshot from a contract on the chain.
 * ClaimSnapshot::parse reads the snapshot and checks its sum; voor finds a key's entry and proves
 * it against the Merkle root. controleerClaim compares that snapshot with the contract, builds the
 * calldata through BalanceClaimAbi and puts the outcome, a refusal included, in a ClaimStand.
 * stuurClaim signs and sends only from a stand without an error, and wachtOpClaim then follows the
 * hash it returned. The old and the new address both derive from one 64-byte public key.
 */
#include "migration/balance_claim.h"

#include "base/json_grens.h"
#include "chain/teken_grenzen.h"
#include "crypto/units.h"

#include "crypto/abi.h"
#include "crypto/evm_address.h"
#include "crypto/keccak.h"
#include "services/api_service.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace qm {

namespace {

using plain_json = nlohmann::json;

// Builds the document as nlohmann's DOM parser does, but keeps every number that does not fit a
// 64-bit integer as its literal text: wei amounts pass 2^64 at about 18.4 coins, and a double would
// round them.
class ExactNumbers {
public:
    // The false keeps the DOM parser from throwing. It writes into the caller's value while
    // reading, so after a failure that value may be half built and must not be used.
    explicit ExactNumbers(plain_json &result) : _dom(result, false) {}

    bool null() { return _dom.null(); }
    bool boolean(bool v) { return _dom.boolean(v); }
    bool number_integer(plain_json::number_integer_t v) { return _dom.number_integer(v); }
    bool number_unsigned(plain_json::number_unsigned_t v) { return _dom.number_unsigned(v); }
    // The parser also reports whole numbers too large for 64 bits here. 18446744073709551616 is
    // kept as that string, digit for digit; a fraction such as 1.5 becomes a string too, and
    // leesGetal then refuses it.
    bool number_float(plain_json::number_float_t, const plain_json::string_t &literal)
    {
        // The DOM's string() takes a reference it may change, so it gets a copy of the literal.
        plain_json::string_t text = literal;
        return _dom.string(text);
    }
    bool string(plain_json::string_t &v) { return _dom.string(v); }
    bool binary(plain_json::binary_t &v) { return _dom.binary(v); }
    // The depth is tested first, so the DOM never opens a container past the bound.
    bool start_object(std::size_t n) { return dieper() && _dom.start_object(n); }
    bool key(plain_json::string_t &v) { return _dom.key(v); }
    // Depth counts the containers now open, so a long list of siblings does not add up.
    bool end_object() { --_diepte; return _dom.end_object(); }
    bool start_array(std::size_t n) { return dieper() && _dom.start_array(n); }
    bool end_array() { --_diepte; return _dom.end_array(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        _failed = true;
        return false;
    }
    bool failed() const { return _failed; }

private:
    // The nesting bound of all outside JSON (base/json_grens.h): a document nested deeper parses
    // fine but overflows the stack when it is copied or written out.
    bool dieper()
    {
        // Exactly kMaxJsonDiepte levels are allowed. Returning false stops the parser at the first
        // level beyond.
        if (++_diepte <= kMaxJsonDiepte)
            return true;
        _failed = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<plain_json> _dom;
    int _diepte = 0;
    bool _failed = false;
};

// A JSON value written as text: a string as it is, anything else as JSON ("null", "12", "true").
QString alsTekst(const plain_json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Bytes that are no valid UTF-8 are replaced; with the default handler dump would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, plain_json::error_handler_t::replace));
}

bool isHex(QStringView text)
{
    return !text.isEmpty() && isHexDigits(text);
}

// Decimal digits without leading zeros, at most as many as a 256-bit number has.
std::optional<QStringView> decimaleCijfers(QStringView text)
{
    if (text.isEmpty() || !allDecimalDigits(text))
        return std::nullopt;
    // The last digit stays, so "000" becomes "0" and "007" becomes "7". The length is measured
    // afterwards, so leading zeros do not count towards the limit.
    while (text.size() > 1 && text.front() == u'0')
        text = text.mid(1);
    if (text.size() > kMaxDecimalDigits)
        return std::nullopt;
    return text;
}

// A whole number of the document: decimal (a leading zero is no octal prefix), or hex after "0x".
BigInt leesGetal(const QString &text)
{
    // "010" is 10 and "0x10" is 16. A sign, a decimal point, an exponent and empty text all end in
    // the FormatError below.
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        if (const std::optional<BigInt> value = readHexNumber(QStringView(t).mid(2)))
            return *value;
    } else if (const std::optional<QStringView> digits = decimaleCijfers(t)) {
        return readDecimal(*digits);
    }
    throw FormatError(QStringLiteral("not a whole number: ") + text.left(80));
}

// A number from the chain: the text without its first "0x"; "" or "null" is 0; else hex.
BigInt ketenGetal(const Json &value)
{
    QString t = ApiService::jsonTekst(value);
    if (t.startsWith(QLatin1String("0x")))
        t.remove(0, 2);
    if (t.isEmpty() || t == QLatin1String("null"))
        return 0;
    // The digits are hex with or without the prefix: "10" from the chain is 16.
    const std::optional<BigInt> number = readHexNumber(t);
    if (!number)
        throw FormatError(QStringLiteral("the chain sent no number: ") + t.left(80));
    return *number;
}

QString hexGetal(const BigInt &value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString hex = bytesToHex(bigToBytes(value));
    // Bytes come as pairs of digits, so an odd number of digits has a zero in front: 10 arrives as
    // "0a" and leaves as "a".
    if (hex.startsWith(QLatin1Char('0')))
        hex.remove(0, 1);
    return hex;
}

QString getalTekst(const BigInt &value) { return QString::fromStdString(value.str()); }

// The first value that no longer fits a uint256; amounts must stay below it.
const BigInt &woordGrens()
{
    static const BigInt grens = BigInt(1) << 256;
    return grens;
}

QString contractAdres(const QString &text)
{
    static const QRegularExpression vorm(QStringLiteral("^0x[0-9a-f]{40}$"));
    const QString t = text.trimmed();
    // Only the shape is tested in lower case. The text goes on with its own capitals, because they
    // carry the checksum.
    if (!vorm.match(t.toLower()).hasMatch())
        throw FormatError(QStringLiteral("that is not a contract address (0x + 40 hex)"));
    // As every EVM field reads one: capitals that are not its checksum are refused.
    return readEvmAddress(t, QStringLiteral("that is not a contract address (0x + 40 hex)"));
}

// Pushes the values one by one in the order given, so a single object becomes a list holding that
// object. The RPC expects its parameters as such a list.
template <typename... T>
Json lijst(T &&...values)
{
    Json out = Json::array();
    (out.push_back(Json(std::forward<T>(values))), ...);
    return out;
}

Json oproep(const QString &to, const QString &data)
{
    Json call = Json::object();
    call["to"] = to.toStdString();
    call["data"] = data.toStdString();
    return call;
}

Bytes publicKeyBytes(ByteView publicKey64)
{
    // The key is the bare X and Y of the point, 32 bytes each. The 65-byte form with a leading 04
    // is refused, as it would hash to another address.
    if (publicKey64.size() != 64)
        throw ArgumentError(QStringLiteral("a public key here is 64 bytes, not ") + QString::number(publicKey64.size()));
    return Bytes(publicKey64.begin(), publicKey64.end());
}

QString laatste20(ByteView hash)
{
    // Bytes 12 to 31 of a 32-byte hash; a shorter one must not be passed, since subspan does not
    // check.
    return QStringLiteral("0x") + bytesToHex(hash.subspan(12, 20));
}

} // namespace

// ---- the snapshot

ClaimSnapshot ClaimSnapshot::parse(const QString &text)
{
    plain_json doc;
    ExactNumbers reader(doc);
    const std::string utf8 = text.toStdString();
    const bool ok = leesJsonSax<plain_json>(utf8, &reader);
    if (!ok || reader.failed())
        throw FormatError(QStringLiteral("the snapshot is not JSON"));
    if (!doc.is_object())
        throw FormatError(QStringLiteral("the snapshot is not an object"));
    // A missing field reads as null, so each check below treats absent and null alike. A missing
    // root, for example, becomes the text "null" and fails the pattern.
    auto veld = [&](const char *key) -> plain_json {
        const auto it = doc.find(key);
        return it == doc.end() ? plain_json() : *it;
    };
    const plain_json format = veld("format");
    if (!format.is_string() || format.get<std::string>() != "quenmark-balanceclaim-v1")
        throw FormatError(QStringLiteral("unknown snapshot format"));
    const plain_json domain = veld("domain");
    if (!domain.is_string() || domain.get<std::string>() != "quenmark/address/v1")
        throw FormatError(QStringLiteral("the snapshot uses another address domain"));
    const plain_json dryRun = veld("dryRun");
    if (dryRun.is_boolean() && dryRun.get<bool>())
        throw FormatError(QStringLiteral("this is a dry-run snapshot of a moving chain — not claimable"));
    static const QRegularExpression rootVorm(QStringLiteral("^0x[0-9a-f]{64}$"));
    // Kept in lower case, because hoortBij compares against it as it stands.
    const QString root = alsTekst(veld("root")).toLower();
    if (!rootVorm.match(root).hasMatch())
        throw FormatError(QStringLiteral("the snapshot root is not 32 bytes"));

    ClaimSnapshot out;
    out._root = root;
    BigInt som = 0;
    const plain_json entries = veld("entries");
    // Absent entries give an empty snapshot, which then passes only with a total of 0.
    if (!entries.is_null() && !entries.is_array())
        throw FormatError(QStringLiteral("the snapshot entries are not a list"));
    if (entries.is_array()) {
        for (const plain_json &e : entries) {
            if (!e.is_object())
                throw FormatError(QStringLiteral("a snapshot entry is malformed"));
            ClaimEntry entry;
            // Lower case makes two spellings of one address the same map key, so the duplicate
            // test catches them and voor finds the entry.
            entry.old = alsTekst(e.contains("old") ? e["old"] : plain_json()).toLower();
            entry.amount = leesGetal(alsTekst(e.contains("amount") ? e["amount"] : plain_json()));
            if (e.contains("proof") && !e["proof"].is_null()) {
                const plain_json &proof = e["proof"];
                if (!proof.is_array())
                    throw FormatError(QStringLiteral("the proof of ") + entry.old + QStringLiteral(" is not a list"));
                for (const plain_json &step : proof)
                    entry.proof << alsTekst(step);
            }
            // Must come before the sum and the emplace: the map would silently keep the first
            // entry while the sum counted both.
            if (out._entries.count(entry.old))
                throw FormatError(QStringLiteral("address ") + entry.old + QStringLiteral(" appears twice"));
            som += entry.amount;
            // The key is a copy of its own, since the entry is moved into the map by the same
            // call.
            const QString old = entry.old;
            out._entries.emplace(old, std::move(entry));
        }
    }
    const BigInt total = leesGetal(alsTekst(veld("total")));
    // Entries of 5 and 7 need a total of 12; a lost or altered amount shows here. The proofs are
    // not checked yet, that happens in voor.
    if (total != som)
        throw FormatError(QStringLiteral("the snapshot total is not the sum of its entries"));
    return out;
}

std::optional<ClaimEntry> ClaimSnapshot::voor(const WalletKey &key) const
{
    return voor(key.publicKey64());
}

// None means the key had no balance, an ordinary outcome; a proof that does not fit throws, as the
// file is then damaged. Only the entry asked for is proven, so a bad proof of another address does
// not stand in the way.
std::optional<ClaimEntry> ClaimSnapshot::voor(ByteView publicKey64) const
{
    const QString old = oldAddressOf(publicKey64);
    const auto it = _entries.find(old);
    if (it == _entries.end())
        return std::nullopt;
    if (!verifyClaimProof(_root, old, it->second.amount, it->second.proof))
        throw FormatError(QStringLiteral("the proof for ") + old + QStringLiteral(" does not match the root"));
    return it->second;
}

bool ClaimSnapshot::hoortBij(const QString &rootText) const
{
    QString t = rootText.toLower();
    if (t.startsWith(QLatin1String("0x")))
        t.remove(0, 2);
    // Padding on the left restores leading zeros an answer may lack: "0x1" is compared as 63 zeros
    // and a 1. A longer text is not cut and so does not match.
    return t.rightJustified(64, QLatin1Char('0')) == _root.mid(2);
}

// ---- the Merkle tree

Bytes claimLeaf(const QString &oldAddress, const BigInt &amount)
{
    QString digits = oldAddress;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    if (digits.size() != 40 || !isHex(digits))
        throw ArgumentError(QStringLiteral("not an address: ") + oldAddress);
    // The amount must fit the single 32-byte word it gets below.
    if (amount < 0 || amount >= woordGrens())
        throw ArgumentError(QStringLiteral("not a uint256"));
    // Lays out address and amount as the ABI does: 12 zero bytes, 20 of the address and 32 of the
    // amount, 64 together. Inner nodes of the tree also hash 64 bytes; hashing a leaf twice keeps
    // the two kinds apart.
    Bytes encoded(12, 0);
    const Bytes address = hexToBytes(digits);
    encoded.insert(encoded.end(), address.begin(), address.end());
    const Bytes word = padTo32(amount);
    encoded.insert(encoded.end(), word.begin(), word.end());
    return keccak256(keccak256(encoded));
}

bool verifyClaimProof(const QString &root, const QString &oldAddress, const BigInt &amount,
                      const QStringList &proof)
{
    // Climbs from the leaf to the root, one sibling a step. Sorting each pair means the proof
    // needs no left or right marks. With an empty proof the leaf itself must be the root.
    Bytes h = claimLeaf(oldAddress, amount);
    for (const QString &step : proof) {
        QString digits = step;
        if (digits.startsWith(QLatin1String("0x")))
            digits.remove(0, 2);
        // A malformed step is only a failed proof, whereas a malformed address or amount already
        // threw in claimLeaf.
        if (digits.size() != 64 || !isHex(digits))
            return false;
        const Bytes sibling = hexToBytes(digits);
        // Smaller first, bytes compared as unsigned values from the first.
        h = sibling < h ? keccak256(concat({sibling, h})) : keccak256(concat({h, sibling}));
    }
    return QStringLiteral("0x") + bytesToHex(h) == root.toLower();
}

// Hashes the address domain in front of the key, so the result differs from newAddressOf for the
// same key. Snapshot entries and the contract's claimed() go by this address.
QString oldAddressOf(ByteView publicKey64)
{
    const Bytes key = publicKeyBytes(publicKey64);
    return laatste20(keccak256(concat({WalletKey::addressDomain(), key})));
}

// The usual Ethereum address: the last 20 bytes of the Keccak hash of the bare public key.
QString newAddressOf(ByteView publicKey64)
{
    const Bytes key = publicKeyBytes(publicKey64);
    return laatste20(keccak256(key));
}

// ---- the contract

const QString &BalanceClaimAbi::claim()
{
    // The text begins with "0x". claimCall relies on that for the start of its data, and
    // controleerClaim drops those two characters to search the code.
    static const QString s = Erc::selector(QStringLiteral("claim(bytes,uint256,bytes32[])"));
    return s;
}

const QString &BalanceClaimAbi::claimed()
{
    static const QString s = Erc::selector(QStringLiteral("claimed(address)"));
    return s;
}

const QString &BalanceClaimAbi::root()
{
    static const QString s = Erc::selector(QStringLiteral("root()"));
    return s;
}

const QString &BalanceClaimAbi::token()
{
    static const QString s = Erc::selector(QStringLiteral("token()"));
    return s;
}

// Encodes the claim as three head words (offset of the key, amount, offset of the proof) followed
// by the key and the proof. With two proof steps that is 9 words, 288 bytes, after the 4-byte
// selector.
QString BalanceClaimAbi::claimCall(ByteView publicKey64, const BigInt &amount, const QStringList &proof)
{
    const Bytes key = publicKeyBytes(publicKey64);
    static const QRegularExpression stapVorm(QStringLiteral("^[0-9a-f]{64}$"));
    QString data = claim();
    // Offsets count from just after the selector. The head takes 3 × 32 = 96 bytes; the key's
    // length word and its 64 bytes take another 96, so the proof begins at 192. Changing the order
    // or size of a part means changing these numbers.
    data += getalVan(96);
    data += getalVan(amount);
    data += getalVan(192);
    data += getalVan(64);
    // 64 bytes fill two words exactly, so no padding is needed.
    data += bytesToHex(key);
    data += getalVan(proof.size());
    for (const QString &step : proof) {
        QString digits = step.toLower();
        if (digits.startsWith(QLatin1String("0x")))
            digits.remove(0, 2);
        // A step of another length would shift everything after it, so it is refused before it is
        // added.
        if (!stapVorm.match(digits).hasMatch())
            throw ArgumentError(QStringLiteral("a proof step is 32 bytes"));
        data += digits;
    }
    return data;
}

// ---- the stand

ClaimStand::ClaimStand(QString contract, QString newAddress, QString oldAddress, std::optional<QString> error,
                       std::optional<ClaimEntry> entry, QString calldata, std::int64_t gasLimiet, BigInt gasPrijs,
                       BigInt gasSaldo)
    : _contract(std::move(contract)), _newAddress(std::move(newAddress)), _oldAddress(std::move(oldAddress)), _error(std::move(error)),
      _entry(std::move(entry)), _calldata(std::move(calldata)), _gasLimiet(gasLimiet), _gasPrijs(std::move(gasPrijs)),
      _gasSaldo(std::move(gasSaldo))
{
}

// ---- check and send

QCoro::Task<ClaimStand> controleerClaim(QString contractText, WalletKey key, RpcFunctie rpc, ClaimSnapshot snapshot)
{
    // The old address finds the entry and the claimed flag; the new one is the sender that pays
    // the gas. Both come from the same key.
    const QString oud = oldAddressOf(key.publicKey64());
    const QString nieuw = newAddressOf(key.publicKey64());
    // A malformed address throws here, before the chain is asked anything. The findings below come
    // back as a stand with an error.
    const QString contract = contractAdres(contractText);
    // Such a stand has no entry and no calldata, and its error keeps stuurClaim from sending it.
    auto stop = [&](const QString &error) { return ClaimStand(contract, nieuw, oud, error); };

    // Comes first, because answers from another chain would say nothing about this contract.
    const Json idAntwoord = co_await rpc(QStringLiteral("eth_chainId"), Json::array());
    const BigInt id = ketenGetal(idAntwoord);
    if (id != claimKetenId) {
        co_return stop(QStringLiteral("the chain behind /ruza answers chain id ") + getalTekst(id)
                       + QStringLiteral(", not ") + QString::number(claimKetenId) + QStringLiteral(" — nothing is signed"));
    }

    const Json code = co_await rpc(QStringLiteral("eth_getCode"), lijst(contract.toStdString(), "latest"));
    if (!ApiService::jsonTekst(code).toLower().contains(BalanceClaimAbi::claim().mid(2)))
        co_return stop(QStringLiteral("there is no claim contract at that address on evmd"));

    // The contract checks a proof against its own root, so a snapshot with another root could only
    // lead to a claim that reverts.
    const Json rootAntwoord =
        co_await rpc(QStringLiteral("eth_call"), lijst(oproep(contract, BalanceClaimAbi::root()), "latest"));
    if (!snapshot.hoortBij(ApiService::jsonTekst(rootAntwoord)))
        co_return stop(QStringLiteral("this snapshot does not belong to that contract (the roots differ)"));

    std::optional<ClaimEntry> entry;
    std::optional<QString> beschadigd;
    try {
        entry = snapshot.voor(key);
    } catch (const FormatError &e) {
        // A proof that does not match becomes an error in the stand, so the caller can show it
        // like the other refusals.
        beschadigd = e.text();
    }
    if (beschadigd)
        co_return stop(QStringLiteral("the snapshot file is damaged: ") + *beschadigd);
    if (!entry)
        co_return stop(QStringLiteral("this key had no balance in the snapshot"));

    // Built before the claimed test, so that a stand saying "already claimed" still carries the
    // entry and the calldata.
    const QString calldata = BalanceClaimAbi::claimCall(key.publicKey64(), entry->amount, entry->proof);

    const Json geclaimd = co_await rpc(QStringLiteral("eth_call"),
                                       lijst(oproep(contract, BalanceClaimAbi::claimed() + Erc::word(oud)), "latest"));
    // A bool comes back as a whole word, so anything but 0 means claimed.
    if (ketenGetal(geclaimd) != 0)
        co_return ClaimStand(contract, nieuw, oud, QStringLiteral("already claimed"), entry, calldata);

    const Json tokenAntwoord =
        co_await rpc(QStringLiteral("eth_call"), lijst(oproep(contract, BalanceClaimAbi::token()), "latest"));
    // A token of 0 means the payout is in the chain's own coin, and the contract's funds are its
    // own balance. Otherwise its balance in that token counts.
    const BigInt token = ketenGetal(tokenAntwoord);
    BigInt middelen = 0;
    if (token == 0) {
        const Json saldo = co_await rpc(QStringLiteral("eth_getBalance"), lijst(contract.toStdString(), "latest"));
        middelen = ketenGetal(saldo);
    } else {
        // Reading the address as a number dropped its leading zeros. An address starting with 00
        // may have only 38 digits left and is filled up to 40 again.
        const QString tokenAdres = QStringLiteral("0x") + hexGetal(token).rightJustified(40, QLatin1Char('0'));
        const Json saldo = co_await rpc(QStringLiteral("eth_call"),
                                        lijst(oproep(tokenAdres, Erc::balanceOf() + Erc::word(contract)), "latest"));
        middelen = ketenGetal(saldo);
    }
    // A shortage does not end the check yet: the estimate still runs, and this flag then decides
    // which text is shown.
    const bool genoeg = middelen >= entry->amount;

    const Json prijsAntwoord = co_await rpc(QStringLiteral("eth_gasPrice"), Json::array());
    const BigInt gasPrijs = ketenGetal(prijsAntwoord);

    // The estimate runs the claim as the chain would. A refusal means the claim would revert and
    // still cost its gas: it is shown instead of being replaced by a fixed limit.
    Json vraag = Json::object();
    vraag["from"] = nieuw.toStdString();
    vraag["to"] = contract.toStdString();
    vraag["data"] = calldata.toStdString();
    std::optional<QString> geweigerd;
    Json schatting;
    // Only a ChainRpcError becomes a finding in the stand; other exceptions go on to the caller.
    try {
        schatting = co_await rpc(QStringLiteral("eth_estimateGas"), lijst(vraag));
    } catch (const ChainRpcError &e) {
        geweigerd = displayText(e);
    }
    const QString tekort = QStringLiteral("the claim contract does not hold enough to pay this out (yet)");
    if (geweigerd) {
        // When the contract is short of funds, that is given as the reason, since it explains the
        // refusal better than the chain's own text.
        const QString error = genoeg ? QStringLiteral("evmd refuses this claim (") + *geweigerd
                                           + QStringLiteral(") — nothing was sent")
                                     : tekort;
        co_return ClaimStand(contract, nieuw, oud, error, entry, calldata, 0, gasPrijs);
    }
    // A fifth on top leaves room for the chain's state to change before the claim runs: 100000
    // becomes 120000. The result is held between 21000, the base cost of a transaction, and
    // 500000, so an estimate of 450000 gives 500000 and not 540000. That bound also makes the cast
    // to 64 bits below fit.
    BigInt limiet = ketenGetal(schatting) * 6 / 5;
    if (limiet < 21000)
        limiet = 21000;
    if (limiet > 500000)
        limiet = 500000;

    const Json saldoAntwoord = co_await rpc(QStringLiteral("eth_getBalance"), lijst(nieuw.toStdString(), "latest"));
    const BigInt gasSaldo = ketenGetal(saldoAntwoord);

    std::optional<QString> error;
    // This stand is complete in its numbers, yet the error still keeps stuurClaim from sending it.
    if (!genoeg)
        error = tekort;
    co_return ClaimStand(contract, nieuw, oud, error, entry, calldata, static_cast<std::int64_t>(limiet), gasPrijs,
                         gasSaldo);
}

QCoro::Task<QString> stuurClaim(WalletKey key, RpcFunctie rpc, ClaimStand stand)
{
    // A stand of another key (the account changed after the check) is not this key's claim.
    if (stand.error() || !stand.entry() || !stand.zelfBetalen() || stand.newAddress() != newAddressOf(key.publicKey64()))
        throw ClaimStateError(QStringLiteral("not ready to send this claim"));

    // Time has passed since the check, so the chain is asked for its id again before anything is
    // signed.
    const Json idAntwoord = co_await rpc(QStringLiteral("eth_chainId"), Json::array());
    const BigInt id = ketenGetal(idAntwoord);
    if (id != claimKetenId)
        throw ClaimStateError(QStringLiteral("wrong chain id ") + getalTekst(id));

    // "pending" also counts transactions still waiting, so the claim does not take the nonce of
    // one of them.
    const Json nonceAntwoord =
        co_await rpc(QStringLiteral("eth_getTransactionCount"), lijst(stand.newAddress().toStdString(), "pending"));
    const BigInt nonce = ketenGetal(nonceAntwoord);
    // The cast below is only right for a nonce that fits 64 bits with a sign.
    if (nonce > std::numeric_limits<std::int64_t>::max())
        throw FormatError(QStringLiteral("the chain sent no usable nonce"));

    // The contract the check read, never a field as it stands now.
    const QString contract = stand.contract();

    LegacyTx tx;
    tx.chainId = claimKetenId;
    tx.nonce = static_cast<std::int64_t>(nonce);
    tx.to = contract;
    // A claim only receives; no coin is sent along with it.
    tx.value = 0;
    // Gas limit, price and calldata come from the stand, so what is signed is what the check
    // worked out.
    tx.gasLimit = stand.gasLimiet();
    tx.gasPrice = stand.gasPrijs();
    tx.data = hexToBytes(stand.calldata().mid(2));
    // Stands before the signing, so that a transaction refused here is never signed.
    eisGasBinnenPlafond(tx, kEigenMunt);
    const QString raw = key.signTransaction(tx);

    QString hash = co_await zendRauw(rpc, raw);
    co_return hash;
}

QCoro::Task<std::optional<bool>> wachtOpClaim(RpcFunctie rpc, QString hash, std::chrono::milliseconds wacht)
{
    // The answer is passed on unchanged and has three forms: true, false or none. A caller must
    // not take none for false.
    const std::optional<bool> oordeel = co_await wachtOpBon(std::move(rpc), std::move(hash), 15, wacht);
    co_return oordeel;
}

} // namespace qm
