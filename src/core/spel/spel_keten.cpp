/*
 * Builds the hex calldata for the company game's contracts and turns the chain's answers, logs and
 * error texts back into records and user texts. A call goes out through QM_SELECTOR for the
 * function's selector, then _call, which appends what abiEncode makes of the typed arguments. An
 * answer comes back through _data, which checks the hex, and woordVan, which picks one 32-byte
 * word; the decoders then test range and bounds before they narrow a number. Malformed input to
 * these steps raises SpelException, while lookups and the log reader give an empty optional or -1.
 * The only state is a set of constants and tables built once, several of which are matched by
 * position.
 */
#include "spel/spel_keten.h"

#include "config/config.h"
#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <QStringDecoder>

namespace qm {

namespace {

// Exclusive upper limit of a word: 2^256 itself is already refused, 2^256 - 1 is the largest value
// that encodes.
const BigInt &spelWoordGrens()
{
    static const BigInt grens = BigInt(1) << 256;
    return grens;
}

SpelException buitenBereik() { return SpelException(QStringLiteral("number out of range")); }
SpelException teWeinig() { return SpelException(QStringLiteral("the chain answered too little")); }

// Appends one big-endian word. The range is tested before anything is appended, so a refused value
// leaves `out` as it was.
void zetWoord(Bytes &out, const BigInt &value)
{
    if (value < 0 || value >= spelWoordGrens())
        throw buitenBereik();
    const Bytes woord = padTo32(value);
    out.insert(out.end(), woord.begin(), woord.end());
}

// Accepts lower-case digits only, so callers lower-case first. An empty text passes, which is why
// callers test the length as well.
bool isHexLaag(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

Bytes b32Bytes(const QString &text) { return hexToBytes(_b32(text)); }

Bytes adresWoord(const QString &text)
{
    QString digits = text.trimmed().toLower();
    const qsizetype at = digits.indexOf(QLatin1String("0x"));
    if (at >= 0)
        digits.remove(at, 2);
    // Both tests come before hexToBytes, so only 40 hex digits, thus 20 bytes, are ever decoded
    // here.
    if (digits.size() != 40 || !isHexLaag(digits))
        throw SpelException(QStringLiteral("not a 0x address"));
    // An address sits right-aligned in its word: 12 zero bytes and then the 20 address bytes make
    // 32.
    Bytes out(12, 0);
    const Bytes address = hexToBytes(digits);
    out.insert(out.end(), address.begin(), address.end());
    return out;
}

// The kinds that abiEncodeBytes writes as an offset in the head with their content in the tail. A
// tuple counts as dynamic without looking inside, because staartVan refuses one that has no
// dynamic member.
bool isDynamisch(const AbiArg &arg)
{
    return std::holds_alternative<AbiTekst>(arg.soort()) || std::holds_alternative<AbiBytes>(arg.soort())
        || std::holds_alternative<AbiB32Lijst>(arg.soort()) || std::holds_alternative<AbiTuple>(arg.soort());
}

// Writes the length word, the data, then zeros up to a multiple of 32. Five bytes give 32 + 5 + 27
// = 64 bytes; 32 bytes need no filling; empty data leaves just the length word.
void bytesStaart(Bytes &tail, ByteView data)
{
    zetWoord(tail, BigInt(data.size()));
    tail.insert(tail.end(), data.begin(), data.end());
    const std::size_t rest = data.size() % 32;
    if (rest != 0)
        tail.insert(tail.end(), 32 - rest, 0);
}

// Gives the tail of a dynamic argument. The static kinds match no branch and would yield an empty
// tail, so abiEncodeBytes handles those itself and sends only the rest here.
Bytes staartVan(const AbiArg &arg)
{
    Bytes tail;
    if (const auto *t = std::get_if<AbiTekst>(&arg.soort())) {
        const QByteArray utf8 = t->waarde.toUtf8();
        bytesStaart(tail, ByteView(reinterpret_cast<const std::uint8_t *>(utf8.constData()),
                                   static_cast<std::size_t>(utf8.size())));
    } else if (const auto *b = std::get_if<AbiBytes>(&arg.soort())) {
        bytesStaart(tail, b->waarde);
    } else if (const auto *l = std::get_if<AbiB32Lijst>(&arg.soort())) {
        // The word in front of a list counts elements, not bytes. The elements follow directly
        // without offsets, since bytes32 is a static type.
        zetWoord(tail, BigInt(l->waarde.size()));
        for (const QString &element : l->waarde) {
            const Bytes woord = b32Bytes(element);
            tail.insert(tail.end(), woord.begin(), woord.end());
        }
    } else if (const auto *tuple = std::get_if<AbiTuple>(&arg.soort())) {
        bool dynamisch = false;
        for (const AbiArg &member : tuple->waarde)
            dynamisch = dynamisch || isDynamisch(member);
        // A static tuple belongs inline in the head, possibly over several words, but
        // abiEncodeBytes gives each argument exactly one head word. It is refused rather than
        // encoded in a wrong layout; an empty tuple ends here too.
        if (!dynamisch)
            throw SpelException(QStringLiteral("a static tuple is not supported"));
        // The nested call starts its own offset count, so offsets inside the tuple are relative to
        // the tuple's start, as the ABI requires.
        tail = abiEncodeBytes(tuple->waarde);
    }
    return tail;
}

// The six- or one-word answer readers share this: the answer's bytes, word n.
BigInt woordVan(ByteView bytes, std::size_t n)
{
    // Only whole words count: 63 bytes hold word 0 but not word 1, as 63 / 32 = 1. Dividing the
    // size instead of multiplying n keeps a large n from overflowing the test.
    if (bytes.size() / 32 <= n)
        throw teWeinig();
    return bytesToBigInt(bytes.subspan(32 * n, 32));
}

QString selectorVan(const char *signature) { return Erc::selector(QString::fromLatin1(signature)); }

// Each use expands to its own lambda with its own static, so a signature is hashed once per call
// site and the reference stays valid afterwards. Pass a string literal: the static keeps the first
// value it was given.
#define QM_SELECTOR(signature)                                  \
    [] () -> const QString & {                                  \
        static const QString value = selectorVan(signature);    \
        return value;                                           \
    }()

std::optional<QString> strikteUtf8(ByteView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next chunk.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() is lazy: the conversion runs when its result becomes a QString. With `auto` here,
    // hasError() below would be asked before anything was decoded.
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Drops the upper 12 bytes of the word without looking at them, so the caller must first check
// that the word is below 2^160, as aanbod does.
QString adresTekst(const BigInt &word)
{
    const Bytes bytes = padTo32(word);
    return QStringLiteral("0x") + bytesToHex(ByteView(bytes).subspan(12));
}

} // namespace

// ---- ABI ------------------------------------------------------------------------------------------

Bytes abiEncodeBytes(const AbiArgs &args)
{
    Bytes heads;
    Bytes tails;
    heads.reserve(32 * args.size());
    // Offsets count from the start of the encoding, so the first tail begins right after the
    // heads. For (address, "abc") that is 64: two head words, then a 64-byte tail, 128 bytes in
    // all.
    BigInt offset = BigInt(32) * args.size();
    for (const AbiArg &arg : args) {
        if (const auto *u = std::get_if<AbiUint>(&arg.soort())) {
            zetWoord(heads, u->waarde);
        } else if (const auto *a = std::get_if<AbiAdres>(&arg.soort())) {
            const Bytes woord = adresWoord(a->waarde);
            heads.insert(heads.end(), woord.begin(), woord.end());
        } else if (const auto *b = std::get_if<AbiB32>(&arg.soort())) {
            const Bytes woord = b32Bytes(b->waarde);
            heads.insert(heads.end(), woord.begin(), woord.end());
        } else {
            const Bytes tail = staartVan(arg);
            // The offset is written before it grows by this tail's size, so it points at this
            // argument's own tail. Tails are whole words, which keeps later offsets multiples of
            // 32.
            zetWoord(heads, offset);
            tails.insert(tails.end(), tail.begin(), tail.end());
            offset += tail.size();
        }
    }
    heads.insert(heads.end(), tails.begin(), tails.end());
    return heads;
}

QString abiEncode(const AbiArgs &args) { return bytesToHex(abiEncodeBytes(args)); }

QString _b32(const QString &text)
{
    // The prefix is matched before lower-casing, so "0X" is not cut and such a text fails the
    // length test with 66 characters.
    QString digits = text.startsWith(QLatin1String("0x")) ? text.mid(2) : text;
    digits = digits.toLower();
    if (digits.size() != 64 || !isHexLaag(digits))
        throw SpelException(QStringLiteral("not a 32-byte value"));
    return digits;
}

QString _hexWoord(const QString &text)
{
    // The text is hashed exactly as given: "be" and "BE" yield different keys, so callers must
    // pass the spelling the contract uses.
    const QByteArray utf8 = text.toUtf8();
    const Hash256 digest = keccak256Raw(
        ByteView(reinterpret_cast<const std::uint8_t *>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
    return QStringLiteral("0x") + bytesToHex(digest);
}

// ---- tables ---------------------------------------------------------------------------------------

const QString SpelKeten::spel = QStringLiteral("0x45B40000cCe1A820Db1071e62027D9506a7c219d");
const QString SpelKeten::markt = QStringLiteral("0xe7CeB8B19d6541d3e9C71d90e9b3Acf60ef181Ae");
const QString SpelKeten::validatorStake = QStringLiteral("0x03DD47B5973E1e8835216839Cc0157Af2D0DED16");
const QString SpelKeten::starterStake = QStringLiteral("0x8a3F3085F7155A56c9775277a28b0DB71B77CC81");
const QString SpelKeten::stakingPrecompile = QStringLiteral("0x0000000000000000000000000000000000000800");

const BigInt SpelKeten::minStake = BigInt(10) * BigInt("1000000000000000000");
// Inclusive limit, unlike spelWoordGrens: list() accepts this value itself.
const BigInt SpelKeten::_maxU128 = (BigInt(1) << 128) - 1;

// A row's position is the index that grondstofVan returns, so reordering the rows renumbers the
// resources. The mixed-case addresses are lower-cased at comparison.
const std::array<SpelGrondstof, 6> &SpelKeten::grondstoffen()
{
    static const std::array<SpelGrondstof, 6> rows = {{
        {QStringLiteral("Water"), QStringLiteral("WATER"), QStringLiteral("0x32768A4C471914ED1b45f95ff731BaE02f9464b7")},
        {QStringLiteral("Food"), QStringLiteral("FOOD"), QStringLiteral("0x43d2D640BCb14DbaC81C5724E823e7299adcC6fa")},
        {QStringLiteral("Electricity"), QStringLiteral("ELECTRICITY"),
         QStringLiteral("0xC86dAbC9A141C5EdC1Dfe39cFDfFb1b20d0FD62D")},
        {QStringLiteral("Gas"), QStringLiteral("GAS"), QStringLiteral("0x3fC47e9849582ed35edA472416d9a8dd38745C17")},
        {QStringLiteral("Oil"), QStringLiteral("OIL"), QStringLiteral("0x61417380d65070Eafb336fd960b638D0C2Ed39a8")},
        {QStringLiteral("Ore"), QStringLiteral("ORE"), QStringLiteral("0xF736837f5E9C98a7418F83Be23CDcAD2f2037C44")},
    }};
    return rows;
}

std::array<SpelValidator, 2> SpelKeten::validators()
{
    // Read on each call instead of being kept in a static like the other tables, because the
    // operators come from the settings.
    const Config config = Config::current();
    return {{{QStringLiteral("VPS validator"), config.spelValidatorVps},
             {QStringLiteral("pc validator"), config.spelValidatorPc}}};
}

// landVan and landNaam keep lists in this same order and pair them by index; a new country needs
// its name added at the same place in landNaam.
const QStringList &SpelKeten::landen()
{
    static const QStringList codes = {QStringLiteral("BE"), QStringLiteral("NL"), QStringLiteral("LU"),
                                      QStringLiteral("DE"), QStringLiteral("FR")};
    return codes;
}

const QStringList &SpelKeten::stadTopics()
{
    // Must stay lower-case: stadUitLog lower-cases a log's topic before looking it up here, with
    // an exact comparison.
    static const QStringList topics = {
        QStringLiteral("0xc4959fb03bc29fc9c4bed7a98fb7905087c7e19cc645dffc09b6cc196453095e"),
        QStringLiteral("0x10a0e6a19dd5e9ea12422a301090b71c4683c962ecd98b810141866d6eb9b122"),
    };
    return topics;
}

// The selector brings the "0x" and abiEncode adds none, so plain joining gives valid calldata.
QString SpelKeten::_call(const QString &selector, const AbiArgs &args) { return selector + abiEncode(args); }

// ---- answers --------------------------------------------------------------------------------------

Bytes SpelKeten::_data(const QString &answer)
{
    const QStringView digits = answer.startsWith(QLatin1String("0x")) ? QStringView(answer).mid(2) : QStringView(answer);
    if (digits.size() % 2 != 0 || !isHexDigits(digits))
        throw SpelException(QStringLiteral("the chain answered something that is not hex"));
    return hexToBytes(digits.toString());
}

BigInt SpelKeten::_woord(ByteView bytes, std::size_t n) { return woordVan(bytes, n); }

// Reads the first word and ignores whatever follows it.
BigInt SpelKeten::uint(const QString &answer) { return woordVan(_data(answer), 0); }

// All or nothing: one missing word throws, so a returned list has exactly `count` entries.
std::vector<BigInt> SpelKeten::uints(const QString &answer, std::size_t count)
{
    const Bytes bytes = _data(answer);
    std::vector<BigInt> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(woordVan(bytes, i));
    return out;
}

// Any non-zero word is true, where aanbod insists on exactly 0 or 1.
bool SpelKeten::boolean(const QString &answer) { return uint(answer) != 0; }

QString SpelKeten::bytes32(const QString &answer)
{
    const Bytes bytes = _data(answer);
    // first(32) requires at least 32 bytes, so the size has to be tested before it.
    if (bytes.size() < 32)
        throw teWeinig();
    return QStringLiteral("0x") + bytesToHex(ByteView(bytes).first(32));
}

std::int64_t SpelKeten::_klein(const BigInt &word, const BigInt &grootste)
{
    // The cast below relies on this test, so a caller's own `grootste` must itself fit in 64 bits.
    if (word < 0 || word > grootste)
        throw SpelException(QStringLiteral("the chain answered a value out of its type"));
    return static_cast<std::int64_t>(word);
}

// ---- calls ----------------------------------------------------------------------------------------

QString SpelKeten::cityRoot() { return QM_SELECTOR("CITY_ROOT()"); }

QString SpelKeten::players(const QString &player)
{
    // The signature text and the argument list are not checked against each other. In each call
    // builder the kinds and order must match the signature, or the contract reads the words as
    // something else.
    return _call(QM_SELECTOR("players(address)"), {AbiAdres{player}});
}

QString SpelKeten::priceOfNext(const QString &player)
{
    return _call(QM_SELECTOR("priceOfNext(address)"), {AbiAdres{player}});
}

QString SpelKeten::buildCostOfNext(const QString &player)
{
    return _call(QM_SELECTOR("buildCostOfNext(address)"), {AbiAdres{player}});
}

QString SpelKeten::pending(const QString &player)
{
    return _call(QM_SELECTOR("pending(address)"), {AbiAdres{player}});
}

QString SpelKeten::stakedOf(const QString &player)
{
    return _call(QM_SELECTOR("stakedOf(address)"), {AbiAdres{player}});
}

QString SpelKeten::fullBoostOf(const QString &player)
{
    return _call(QM_SELECTOR("fullBoostOf(address)"), {AbiAdres{player}});
}

QString SpelKeten::hasCompanyIn(const QString &player, const QString &stadId)
{
    return _call(QM_SELECTOR("hasCompanyIn(address,bytes32)"), {AbiAdres{player}, AbiB32{_hexWoord(stadId)}});
}

QString SpelKeten::join(const QString &stadId, const QString &land, const QStringList &bewijs, const QString &validator)
{
    // All four arguments are dynamic, so the head consists of four offsets and the first tail
    // starts at byte 128.
    return _call(QM_SELECTOR("join(string,string,bytes32[],string)"),
                 {AbiTekst{stadId}, AbiTekst{land}, AbiB32Lijst{bewijs}, AbiTekst{validator}});
}

QString SpelKeten::buyCompany(const QString &stadId, const QString &land, const QStringList &bewijs)
{
    return _call(QM_SELECTOR("buyCompany(string,string,bytes32[])"),
                 {AbiTekst{stadId}, AbiTekst{land}, AbiB32Lijst{bewijs}});
}

QString SpelKeten::stakeResource(const BigInt &index, const BigInt &units)
{
    return _call(QM_SELECTOR("stakeResource(uint256,uint256)"), {AbiUint{index}, AbiUint{units}});
}

QString SpelKeten::unstakeResource(const BigInt &index, const BigInt &units)
{
    return _call(QM_SELECTOR("unstakeResource(uint256,uint256)"), {AbiUint{index}, AbiUint{units}});
}

// Without parameters the calldata is the bare selector, so _call is not needed; withdraw and
// listingCount do the same.
QString SpelKeten::claim() { return QM_SELECTOR("claim()"); }

QString SpelKeten::sync(const QString &player) { return _call(QM_SELECTOR("sync(address)"), {AbiAdres{player}}); }

QString SpelKeten::setValidator(const QString &operatorAdres)
{
    return _call(QM_SELECTOR("setValidator(string)"), {AbiTekst{operatorAdres}});
}

QString SpelKeten::list(const QString &token, const BigInt &units, const BigInt &price)
{
    // The encoder itself only stops at 2^256, so the narrower uint128 limit has to be enforced
    // here. Negative values pass this test but are refused by zetWoord.
    if (units > _maxU128 || price > _maxU128)
        throw buitenBereik();
    return _call(QM_SELECTOR("list(address,uint128,uint128)"), {AbiAdres{token}, AbiUint{units}, AbiUint{price}});
}

QString SpelKeten::buy(const BigInt &id) { return _call(QM_SELECTOR("buy(uint256)"), {AbiUint{id}}); }

QString SpelKeten::cancel(const BigInt &id) { return _call(QM_SELECTOR("cancel(uint256)"), {AbiUint{id}}); }

QString SpelKeten::proceeds(const QString &seller)
{
    return _call(QM_SELECTOR("proceeds(address)"), {AbiAdres{seller}});
}

QString SpelKeten::withdraw() { return QM_SELECTOR("withdraw()"); }

QString SpelKeten::listingCount() { return QM_SELECTOR("listingCount()"); }

QString SpelKeten::listings(const BigInt &id) { return _call(QM_SELECTOR("listings(uint256)"), {AbiUint{id}}); }

QString SpelKeten::balanceOf(const QString &owner)
{
    return _call(QM_SELECTOR("balanceOf(address)"), {AbiAdres{owner}});
}

QString SpelKeten::allowance(const QString &owner, const QString &spender)
{
    return _call(QM_SELECTOR("allowance(address,address)"), {AbiAdres{owner}, AbiAdres{spender}});
}

QString SpelKeten::approve(const QString &spender, const BigInt &units)
{
    return _call(QM_SELECTOR("approve(address,uint256)"), {AbiAdres{spender}, AbiUint{units}});
}

QString SpelKeten::stakeOf(const QString &delegator, const QString &operatorAdres)
{
    return _call(QM_SELECTOR("stakeOf(address,string)"), {AbiAdres{delegator}, AbiTekst{operatorAdres}});
}

QString SpelKeten::starterStakeOf(const QString &player)
{
    return _call(QM_SELECTOR("starterStakeOf(address)"), {AbiAdres{player}});
}

QString SpelKeten::delegate(const QString &delegator, const QString &operatorAdres, const BigInt &wei)
{
    // The amount stays in the third head word while the operator's text moves behind it: the
    // second word holds offset 96.
    return _call(QM_SELECTOR("delegate(address,string,uint256)"),
                 {AbiAdres{delegator}, AbiTekst{operatorAdres}, AbiUint{wei}});
}

// ---- decoders and arithmetic ----------------------------------------------------------------------

SpelSpeler SpelKeten::speler(const QString &answer)
{
    const Bytes bytes = _data(answer);
    // The head is five words, 160 bytes: joined flag, country key, company count, offset of the
    // validator text, weight.
    if (bytes.size() / 32 < 5)
        throw teWeinig();
    const BigInt size(bytes.size());
    const BigInt offset = woordVan(bytes, 0 + 3);
    // Compared as big integers, so a huge offset cannot wrap around. Once this holds, the offset
    // fits the answer's size and the cast below cannot cut it.
    if (offset + 32 > size)
        throw teWeinig();
    const BigInt length = bytesToBigInt(ByteView(bytes).subspan(static_cast<std::size_t>(offset), 32));
    // The text must end inside the answer, but its zero filling is not required: offset 160 and
    // length 5 need at least 160 + 32 + 5 = 197 bytes.
    if (offset + 32 + length > size)
        throw teWeinig();
    const auto begin = static_cast<std::size_t>(offset) + 32;
    const auto text = strikteUtf8(ByteView(bytes).subspan(begin, static_cast<std::size_t>(length)));
    if (!text)
        throw SpelException(QStringLiteral("the chain answered a validator that is not text"));

    SpelSpeler out;
    out.aangemeld = woordVan(bytes, 0) != 0;
    // An unknown country key does not make the answer invalid; `land` just stays empty. A company
    // count beyond 64 bits, on the next line, does throw.
    out.land = landVan(QStringLiteral("0x") + bytesToHex(ByteView(bytes).subspan(32, 32)));
    out.bedrijven = _klein(woordVan(bytes, 2));
    out.validator = *text;
    out.gewicht = woordVan(bytes, 4);
    return out;
}

SpelAanbod SpelKeten::aanbod(std::int64_t id, const QString &answer)
{
    const Bytes bytes = _data(answer);
    std::array<BigInt, 5> w;
    // All five words are read before any is judged, so a short answer is reported as too little
    // rather than as a bad listing.
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = woordVan(bytes, i);
    const BigInt adresGrens = BigInt(1) << 160;
    const BigInt u128Grens = BigInt(1) << 128;
    // adresTekst would silently drop the high bytes of an oversized address, so the limits of all
    // five words are checked before the record is filled.
    if (w[0] >= adresGrens || w[1] >= adresGrens || w[2] >= u128Grens || w[3] >= u128Grens || w[4] > 1)
        throw SpelException(QStringLiteral("the chain answered a listing that is not one"));
    SpelAanbod out;
    out.id = id;
    out.verkoper = adresTekst(w[0]);
    out.token = adresTekst(w[1]);
    out.hoeveel = w[2];
    out.prijs = w[3];
    out.open = w[4] == 1;
    return out;
}

int SpelAanbod::grondstof() const { return SpelKeten::grondstofVan(token); }

std::optional<QString> SpelKeten::landVan(const QString &key)
{
    // A key is a hash and cannot be turned back into a code, so the known codes are hashed once
    // and compared. Index i here belongs to index i in landen().
    static const QStringList sleutels = [] {
        QStringList out;
        for (const QString &code : landen())
            out << _hexWoord(code);
        return out;
    }();
    const QString lower = key.toLower();
    for (qsizetype i = 0; i < sleutels.size(); ++i) {
        if (sleutels[i] == lower)
            return landen()[i];
    }
    return std::nullopt;
}

QString SpelKeten::landNaam(const QString &code)
{
    // Same order as landen(). A code that is not in that list, including a lower-case "be", is
    // returned unchanged.
    static const QStringList namen = {QStringLiteral("Belgium"), QStringLiteral("Netherlands"),
                                      QStringLiteral("Luxembourg"), QStringLiteral("Germany"),
                                      QStringLiteral("France")};
    const qsizetype at = landen().indexOf(code);
    return at >= 0 ? namen[at] : code;
}

int SpelKeten::grondstofVan(const QString &token)
{
    const QString lower = token.toLower();
    for (std::size_t i = 0; i < grondstoffen().size(); ++i) {
        if (grondstoffen()[i].token.toLower() == lower)
            return static_cast<int>(i);
    }
    return -1;
}

BigInt SpelKeten::gewichtVoor(const BigInt &stakeWei, const BigInt &bedrijven)
{
    // A stake of exactly the minimum counts; anything below it weighs nothing, however many
    // companies there are.
    if (stakeWei < minStake)
        return 0;
    // Dividing first drops the fraction of a whole coin before the companies multiply it: 12.9
    // coins with 3 companies give 12 * 3 = 36, not 38.
    return stakeWei / BigInt("1000000000000000000") * bedrijven;
}

int SpelKeten::boostBps(const BigInt &staked, const BigInt &full)
{
    // Keeps the division below from dividing by zero; no full amount means no boost.
    if (full <= 0)
        return 0;
    if (staked >= full)
        return 10000;
    // Multiplying before dividing keeps the fraction: 1 of 3 gives 10000 / 3 = 3333, where
    // dividing first would give 0. As staked is below full here, the result stays under 10000 and
    // fits an int.
    return static_cast<int>(staked * 10000 / full);
}

BigInt SpelKeten::verkoperKrijgt(const BigInt &price)
{
    // A tenth of the price, rounded up by the added 9999, so the seller bears the rounding. Price
    // 15 gives 24999 / 10000 = 2 tax and 13 for the seller; price 1 gives 1 tax and 0.
    const BigInt tax = (price * 1000 + 9999) / 10000;
    return price - tax;
}

QString SpelKeten::adresTopic(const QString &address)
{
    QString digits = address.toLower();
    const qsizetype at = digits.indexOf(QLatin1String("0x"));
    if (at >= 0)
        digits.remove(at, 2);
    // An indexed address fills a 32-byte topic: 24 zero digits plus 40 make 64. Unlike adresWoord
    // this neither trims nor checks the digits, so the caller must pass a well-formed address.
    return QStringLiteral("0x") + QString(24, u'0') + digits;
}

std::optional<QString> SpelKeten::stadUitLog(const Json &log, const QString &player)
{
    // The readers used below throw on bad hex or missing words; the catch turns that into "no
    // city", so one odd log cannot stop a caller that walks through many.
    try {
        if (!log.is_object())
            return std::nullopt;
        const auto address = log.find("address");
        // Any contract can emit an event with the same topics, so only logs from the game contract
        // count. Both sides are lower-cased because the constant is in mixed case.
        if (address == log.end() || !address->is_string()
            || QString::fromStdString(address->get<std::string>()).toLower() != spel.toLower())
            return std::nullopt;
        // A node marks a log as removed when its block was dropped from the chain. An absent or
        // non-boolean field counts as not removed.
        const auto removed = log.find("removed");
        if (removed != log.end() && removed->is_boolean() && removed->get<bool>())
            return std::nullopt;
        const auto topics = log.find("topics");
        // Exactly two topics are expected: the event's own and the indexed player. The size test
        // also has to precede the two index accesses.
        if (topics == log.end() || !topics->is_array() || topics->size() != 2 || !(*topics)[0].is_string()
            || !(*topics)[1].is_string())
            return std::nullopt;
        const QString topic0 = QString::fromStdString((*topics)[0].get<std::string>()).toLower();
        const QString topic1 = QString::fromStdString((*topics)[1].get<std::string>()).toLower();
        if (!stadTopics().contains(topic0) || topic1 != adresTopic(player))
            return std::nullopt;
        const auto data = log.find("data");
        if (data == log.end() || !data->is_string())
            return std::nullopt;
        const Bytes bytes = _data(QString::fromStdString(data->get<std::string>()));
        const BigInt size(bytes.size());
        if (size < 32)
            return std::nullopt;
        const BigInt offset = woordVan(bytes, 0);
        // The length word itself must fit: with 96 bytes of data the offset can be 64 at most.
        if (offset > size - 32)
            return std::nullopt;
        const BigInt length = bytesToBigInt(ByteView(bytes).subspan(static_cast<std::size_t>(offset), 32));
        // A city id is five characters, so a length above 16 is refused before any text is
        // decoded.
        if (length > 16 || offset + 32 + length > size)
            return std::nullopt;
        const auto text = strikteUtf8(
            ByteView(bytes).subspan(static_cast<std::size_t>(offset) + 32, static_cast<std::size_t>(length)));
        // The accepted form is "c" and four digits, such as "c0001". The size is tested first, so
        // the indexing here and in the loop stays within the text.
        if (!text || text->size() != 5 || (*text)[0] != u'c')
            return std::nullopt;
        for (qsizetype i = 1; i < 5; ++i) {
            if ((*text)[i] < u'0' || (*text)[i] > u'9')
                return std::nullopt;
        }
        return text;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

SpelContractFouten::SpelContractFouten(std::initializer_list<Rij> rijen)
{
    // The "0x" is cut off because the selector may stand anywhere in an error text. The signature
    // must be in canonical form, parameter types included and without spaces, or its hash differs.
    // The user texts are read as UTF-8 since some contain dashes outside Latin-1.
    for (const Rij &rij : rijen)
        _tabel.emplace_back(Erc::selector(QString::fromLatin1(rij.signature)).mid(2), QString::fromUtf8(rij.tekst));
}

std::optional<QString> SpelContractFouten::tekstVoor(const QString &error) const
{
    // The stored selectors are lower-case, so the error text is lower-cased to match. The rows are
    // tried in table order and the first selector found decides.
    const QString lower = error.toLower();
    for (const auto &[digits, tekst] : _tabel) {
        if (lower.contains(digits))
            return tekst;
    }
    return std::nullopt;
}

std::optional<QString> SpelKeten::foutTekst(const QString &error)
{
    // Built on the first call and then reused, so the signatures are hashed once. An error text
    // with none of these selectors gives no text, and the caller has to choose its own wording.
    static const SpelContractFouten fouten{
        {"BadCity()", "that city does not lie in that country (the proof was refused)"},
        {"AlreadyInCity()", "you already have a company in that city — one per city"},
        {"AlreadyJoined()", "you have already joined"},
        {"NotJoined()", "join first: your first company is free"},
        {"EmptyValidator()", "choose a validator"},
        {"NothingToClaim()", "nothing to claim yet"},
        {"WrongPayment(uint256,uint256)", "the price changed — refresh and try again"},
        {"NoSuchResource()", "there is no such resource"},
        {"ZeroAmount()", "give an amount above zero"},
        {"NotBoostable()", "this resource cannot be staked"},
        {"NotStaked(uint256,uint256)", "you have not staked that much"},
        {"NotAResource()", "the market only takes the six game resources"},
        {"ZeroPrice()", "give a price above zero"},
        {"NotOpen()", "that listing is no longer open — refresh"},
        {"NotSeller()", "only the seller can cancel a listing"},
        {"OwnListing()", "that is your own listing — cancel it instead"},
        {"ShortTransfer(uint256,uint256)", "the market received fewer units than listed"},
        {"NothingToWithdraw()", "nothing to withdraw yet"},
    };
    return fouten.tekstVoor(error);
}

} // namespace qm
