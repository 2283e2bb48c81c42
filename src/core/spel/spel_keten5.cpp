/*
 * Builds calldata for the facility contract, turns its answers into plain structs and decides
 * whether a city may be used in a call. Encoding and word reading are left to SpelKeten; the
 * decoders here add the layout and range checks, and a failed check ends in a SpelException, never
 * in a half-filled struct. A city starts as the world server's JSON, passes stadUitAntwoord() and
 * its Merkle proof, and then goes through _stad() into join() or build(). The only state is
 * constant tables, so no call depends on an earlier one.
 */
#include "spel/spel_keten5.h"

#include "config/config.h"
#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace qm {

namespace {

using Json = SpelKeten::Json;

SpelException teWeinig5() { return SpelException(QStringLiteral("the chain answered too little")); }

// Each use expands to its own lambda with its own static, so a signature is hashed once, on first
// use, and C++ makes that initialisation thread-safe. The argument must be a string literal
// because QStringLiteral needs one.
#define QM_SELECTOR5(signature)                                                   \
    [] () -> const QString & {                                                    \
        static const QString value = Erc::selector(QStringLiteral(signature));    \
        return value;                                                             \
    }()

// A JSON string gives its bare characters, any other value its JSON text: "full" gives full, 5
// gives 5 and null gives null.
QString keten5TekstVan(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // With the replace handler, bytes that are not UTF-8 become replacement characters; the
    // default handler would throw a JSON exception from here.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool heelPatroon(const QRegularExpression &re, const QString &text) { return re.match(text).hasMatch(); }

// Decides whether a server-supplied name can be shown. A refusal is no error: stadUitAntwoord()
// then keeps the id as the name.
bool toonbaar(const QString &naam)
{
    // Counted in code points, not UTF-16 units: 100 emoji take 200 QChars and still pass.
    const auto codes = naam.toUcs4();
    if (codes.isEmpty() || codes.size() > 100)
        return false;
    for (char32_t c : codes) {
        if (c <= 0x1F || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

// ---- SpelStad5, SpelFaciliteit5 -------------------------------------------------------------------

bool SpelStad5::mag(int k) const
{
    // The size test guards the indexing below, so a city without a full profile allows no kind
    // instead of reading out of bounds. The highest k, 15, reads bytes 30 and 31, the last two.
    if (k < 0 || k > 15 || profiel.size() != 32)
        return false;
    return profiel[static_cast<std::size_t>(2 * k)] != 0 && profiel[static_cast<std::size_t>(2 * k + 1)] != 0;
}

// Compares text, so it relies on the form faciliteit() writes: a zero owner word becomes "0x" and
// 40 zeros.
bool SpelFaciliteit5::bestaat() const { return eigenaar != QStringLiteral("0x") + QString(40, u'0'); }

// ---- tables ---------------------------------------------------------------------------------------

const QString SpelKeten5::economie = QStringLiteral("0x1cf56e470aaa93dc076d17666871462b1a3cfff9");
const QString SpelKeten5::starterKluis = QStringLiteral("0xd988f6c50072f97e5cf311ff9b8320deffb42472");

// The position is the resource number, from 0 for Water to 8 for Steel. token() and
// SpelSoort5::invoer use the same index, so the order here cannot change on its own.
const std::array<QString, 9> &SpelKeten5::namen()
{
    static const std::array<QString, 9> names = {
        QStringLiteral("Water"), QStringLiteral("Food"), QStringLiteral("Electricity"),
        QStringLiteral("Gas"),   QStringLiteral("Oil"),  QStringLiteral("Iron"),
        QStringLiteral("Coal"),  QStringLiteral("Uranium"), QStringLiteral("Steel"),
    };
    return names;
}

// The position is the kind number k that mag(), join() and build() take. Only the first four are
// open to a first facility, the same four that the NotTierOne() text names. The Import terminal
// lists Iron here, but the cargo of a built one is read from SpelFaciliteit5::grondstof.
const std::array<SpelSoortInfo5, 16> &SpelKeten5::soorten()
{
    // The double braces are needed: one pair for std::array, one for the array inside it. With a
    // single pair the first entry would be taken for the whole inner array.
    static const std::array<SpelSoortInfo5, 16> kinds = {{
        {QStringLiteral("Wind farm"), true, QStringLiteral("Electricity")},
        {QStringLiteral("Solar park"), true, QStringLiteral("Electricity")},
        {QStringLiteral("Water plant"), true, QStringLiteral("Water")},
        {QStringLiteral("Farm"), true, QStringLiteral("Food")},
        {QStringLiteral("Dam"), false, QStringLiteral("Electricity")},
        {QStringLiteral("Gas field"), false, QStringLiteral("Gas")},
        {QStringLiteral("Oil field"), false, QStringLiteral("Oil")},
        {QStringLiteral("Iron mine"), false, QStringLiteral("Iron")},
        {QStringLiteral("Coal mine"), false, QStringLiteral("Coal")},
        {QStringLiteral("Gas power plant"), false, QStringLiteral("Electricity")},
        {QStringLiteral("Coal power plant"), false, QStringLiteral("Electricity")},
        {QStringLiteral("Uranium mine"), false, QStringLiteral("Uranium")},
        {QStringLiteral("Nuclear plant"), false, QStringLiteral("Electricity")},
        {QStringLiteral("Steel mill"), false, QStringLiteral("Steel")},
        {QStringLiteral("Import terminal"), false, QStringLiteral("Iron")},
        {QStringLiteral("LNG terminal"), false, QStringLiteral("Gas")},
    }};
    return kinds;
}

QString SpelKeten5::token(int i)
{
    static const std::array<QString, 9> tokens = {
        QStringLiteral("0xc7573cc7349cda0f8eb81971acb37824cc2cc7e0"), QStringLiteral("0x8f9395e45efdadb7caf398af7caaadec81ead6a5"),
        QStringLiteral("0xe0bc7000987b7acfc6d258e7a707991b1d2ef430"), QStringLiteral("0xc3b8a662a1b1c5f4f0e85a911600510ad28344fd"),
        QStringLiteral("0x6062b43cb8efa7a0ff0f54aa90ab01d4e1243a4c"), QStringLiteral("0x0eec1ec8671d73fce4b2272487ba31e8c48bf5eb"),
        QStringLiteral("0xa9dbd821eb9e476e6c003373717e18dcfacb0559"), QStringLiteral("0x76196499639450fd46d9fe4ded79bd217a50f76c"),
        QStringLiteral("0x8f0241b1b58d64cad1493c82d58a7ed8dac91b62"),
    };
    // Must come before the cast below, where -1 would turn into a huge unsigned index.
    if (i < 0 || i > 8)
        throw SpelException(QStringLiteral("there is no such resource"));
    return tokens[static_cast<std::size_t>(i)];
}

// ---- calls ----------------------------------------------------------------------------------------

QString SpelKeten5::players(const QString &player)
{
    return SpelKeten::_call(QM_SELECTOR5("players(address)"), {AbiAdres{player}});
}

QString SpelKeten5::priceOfNext(const QString &player)
{
    return SpelKeten::_call(QM_SELECTOR5("priceOfNext(address)"), {AbiAdres{player}});
}

QString SpelKeten5::buildCostOfNext(const QString &player, const BigInt &kind)
{
    return SpelKeten::_call(QM_SELECTOR5("buildCostOfNext(address,uint256)"), {AbiAdres{player}, AbiUint{kind}});
}

QString SpelKeten5::kind(const BigInt &k) { return SpelKeten::_call(QM_SELECTOR5("kind(uint256)"), {AbiUint{k}}); }

QString SpelKeten5::facility(const BigInt &id)
{
    return SpelKeten::_call(QM_SELECTOR5("facility(uint256)"), {AbiUint{id}});
}

QString SpelKeten5::tankOf(const BigInt &id) { return SpelKeten::_call(QM_SELECTOR5("tankOf(uint256)"), {AbiUint{id}}); }

// The city id travels as one bytes32 word here and in hasFacilityIn(), whereas join() and build()
// send it as text inside the city tuple.
QString SpelKeten5::built(const QString &stadId, const BigInt &k)
{
    return SpelKeten::_call(QM_SELECTOR5("built(bytes32,uint256)"), {AbiB32{_hexWoord(stadId)}, AbiUint{k}});
}

QString SpelKeten5::hasFacilityIn(const QString &player, const QString &stadId)
{
    return SpelKeten::_call(QM_SELECTOR5("hasFacilityIn(address,bytes32)"), {AbiAdres{player}, AbiB32{_hexWoord(stadId)}});
}

QString SpelKeten5::importOut(const BigInt &resource)
{
    return SpelKeten::_call(QM_SELECTOR5("importOut(uint256)"), {AbiUint{resource}});
}

QString SpelKeten5::importDayCap(const BigInt &resource)
{
    return SpelKeten::_call(QM_SELECTOR5("importDayCap(uint256)"), {AbiUint{resource}});
}

// The day fills the low 128 bits and the resource the bits above, so the two cannot collide while
// dag is non-negative and below 2^128. Resource 4 on day 20000 gives 4 * 2^128 + 20000.
BigInt SpelKeten5::importSleutel(const BigInt &resource, const BigInt &dag) { return (resource << 128) | dag; }

QString SpelKeten5::importedOn(const BigInt &resource, const BigInt &dag)
{
    return SpelKeten::_call(QM_SELECTOR5("importedOn(uint256)"), {AbiUint{importSleutel(resource, dag)}});
}

QString SpelKeten5::importPrice(const BigInt &resource)
{
    return SpelKeten::_call(QM_SELECTOR5("importPrice(uint256)"), {AbiUint{resource}});
}

// A call without arguments is just its selector, so nothing is encoded after it.
QString SpelKeten5::importElectricityMilli() { return QM_SELECTOR5("IMPORT_ELECTRICITY_MILLI()"); }

QString SpelKeten5::cityRoot() { return SpelKeten::cityRoot(); }

QString SpelKeten5::remaining() { return QM_SELECTOR5("remaining()"); }

QString SpelKeten5::starterStakeOf(const QString &player) { return SpelKeten::starterStakeOf(player); }

// The order must follow (string,string,bytes,bytes32[]) in the signatures of join() and build().
// Swapping id and land would leave the selector the same and still encode, but with the wrong
// meaning. The display name is left out: it is neither sent nor part of the leaf.
AbiTuple SpelKeten5::_stad(const SpelStad5 &stad)
{
    return AbiTuple{{AbiTekst{stad.id}, AbiTekst{stad.land}, AbiBytes{stad.profiel}, AbiB32Lijst{stad.bewijs}}};
}

// The signature says uint8 because that text is hashed into the selector; in the arguments a uint8
// still takes a full 32-byte word, hence AbiUint.
QString SpelKeten5::join(const SpelStad5 &stad, const BigInt &k, const QString &validator)
{
    return SpelKeten::_call(QM_SELECTOR5("join((string,string,bytes,bytes32[]),uint8,string)"),
                            {_stad(stad), AbiUint{k}, AbiTekst{validator}});
}

// The cargo is part of the signature, so a value has to go along for every kind, not just for an
// Import terminal.
QString SpelKeten5::build(const SpelStad5 &stad, const BigInt &k, const BigInt &cargo)
{
    return SpelKeten::_call(QM_SELECTOR5("build((string,string,bytes,bytes32[]),uint8,uint8)"),
                            {_stad(stad), AbiUint{k}, AbiUint{cargo}});
}

// All three arguments have the same type, so a mixed-up order would still encode and only mean
// something else. The same holds for drain().
QString SpelKeten5::fill(const BigInt &id, const BigInt &resource, const BigInt &amount)
{
    return SpelKeten::_call(QM_SELECTOR5("fill(uint256,uint256,uint256)"), {AbiUint{id}, AbiUint{resource}, AbiUint{amount}});
}

QString SpelKeten5::drain(const BigInt &id, const BigInt &resource, const BigInt &amount)
{
    return SpelKeten::_call(QM_SELECTOR5("drain(uint256,uint256,uint256)"), {AbiUint{id}, AbiUint{resource}, AbiUint{amount}});
}

QString SpelKeten5::importBuy(const BigInt &id, const BigInt &amount)
{
    return SpelKeten::_call(QM_SELECTOR5("importBuy(uint256,uint256)"), {AbiUint{id}, AbiUint{amount}});
}

QString SpelKeten5::sync(const QString &player) { return SpelKeten::sync(player); }

// ---- answers --------------------------------------------------------------------------------------

std::vector<BigInt> SpelKeten5::uints(const QString &answer, std::size_t n) { return SpelKeten::uints(answer, n); }

// Reads five head words: membership, nationality, facility count, the offset of a text, and
// weight. The text sits behind its offset as a length word followed by its bytes; it is checked
// but not kept.
SpelSpeler5 SpelKeten5::speler(const QString &answer)
{
    const Bytes bytes = SpelKeten::_data(answer);
    // Five whole words are 160 bytes. This also keeps size - 32 below from going negative.
    if (bytes.size() / 32 < 5)
        throw teWeinig5();
    // The bounds are computed in BigInt because offset and length come from the answer and can be
    // near 2^256; in size_t the sums could wrap around and pass. The casts come only after the
    // checks.
    const BigInt size(bytes.size());
    const BigInt offset = SpelKeten::_woord(bytes, 3);
    // The length word itself must fit: in an answer of 224 bytes the last offset allowed is 192.
    if (offset > size - 32)
        throw teWeinig5();
    const BigInt length = bytesToBigInt(ByteView(bytes).subspan(static_cast<std::size_t>(offset), 32));
    // With 224 bytes and offset 160, a length of 32 ends exactly at 224 and passes, while 33 is
    // refused. Padding after the text is not required.
    if (length > 256 || offset + 32 + length > size)
        throw teWeinig5();
    // Stateless makes a character cut off at the end count as an error; otherwise the decoder
    // would hold it back and wait for more bytes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const auto text = ByteView(bytes).subspan(static_cast<std::size_t>(offset) + 32, static_cast<std::size_t>(length));
    // decode() returns a lazy object, and the conversion to QString is what runs the decoder.
    // Without this variable, or with auto as its type, hasError() would have nothing to report.
    [[maybe_unused]] const QString decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    if (decoder.hasError())
        throw SpelException(QStringLiteral("the chain answered a text that is not UTF-8"));

    SpelSpeler5 out;
    out.lid = SpelKeten::_woord(bytes, 0) != 0;
    // Word 1 is copied as raw bytes rather than through a number, so leading zeros stay and the
    // key always has 64 digits.
    out.nationaliteit = QStringLiteral("0x") + bytesToHex(ByteView(bytes).subspan(32, 32));
    out.faciliteiten = SpelKeten::_klein(SpelKeten::_woord(bytes, 2));
    out.gewicht = SpelKeten::_woord(bytes, 4);
    return out;
}

// The answer does not contain the id, so the caller passes the one it asked for. Of the eleven
// words, 4 to 8 are not used.
SpelFaciliteit5 SpelKeten5::faciliteit(std::int64_t id, const QString &answer)
{
    const std::vector<BigInt> w = SpelKeten::uints(answer, 11);
    const SpelException nietEen(QStringLiteral("the chain answered a facility that is not one"));
    // These limits make the casts below lossless and keep soort and grondstof valid as indexes
    // into soorten() and namen().
    if (w[0] >= (BigInt(1) << 160) || w[1] >= 16 || w[2] >= 9 || w[3] > 255)
        throw nietEen;
    SpelFaciliteit5 out;
    out.id = id;
    // An address is the last 20 bytes of its word. The 12 bytes skipped are zero, since the owner
    // was found to be below 2^160.
    out.eigenaar = QStringLiteral("0x") + bytesToHex(ByteView(padTo32(w[0])).subspan(12));
    out.soort = static_cast<int>(w[1]);
    out.grondstof = static_cast<int>(w[2]);
    out.kwaliteit = static_cast<int>(w[3]);
    out.importDag = SpelKeten::_klein(w[9]);
    out.geimporteerd = w[10];
    return out;
}

// Expects 21 words but keeps only the tier and the nine input rates; word 0 is range-checked and
// then dropped.
SpelSoort5 SpelKeten5::soort(const QString &answer)
{
    const std::vector<BigInt> w = SpelKeten::uints(answer, 21);
    if (w[0] >= 9 || w[1] > 255)
        throw SpelException(QStringLiteral("the chain answered a kind that is not one"));
    SpelSoort5 out;
    out.tier = static_cast<int>(w[1]);
    // The rates are words 3 to 11: Water comes from w[3], Steel from w[11].
    for (std::size_t i = 0; i < 9; ++i)
        out.invoer[i] = SpelKeten::_klein(w[3 + i]);
    return out;
}

// ---- cities ---------------------------------------------------------------------------------------

Knoop SpelKeten5::blad(const QString &id, const QString &land, ByteView profiel)
{
    // The leaf covers id, country and profile in this order. Any change to the order or the types
    // gives another leaf, and every proof would then fail.
    const Bytes encoded = abiEncodeBytes({AbiTekst{id}, AbiTekst{land}, AbiBytes{Bytes(profiel.begin(), profiel.end())}});
    const Hash256 once = keccak256Raw(encoded);
    // Hashing a leaf twice is the usual way to keep it from being passed off as an inner node of
    // the tree.
    return keccak256Raw(once);
}

bool SpelKeten5::klopt(const SpelStad5 &stad) { return klopt(stad, Config::current().spelStad5Wortel); }

bool SpelKeten5::klopt(const SpelStad5 &stad, const QString &wortel)
{
    // Climbs from the leaf to the root, so the proof must run from bottom to top: two steps give
    // _knoop(_knoop(leaf, s0), s1). With an empty proof the leaf itself has to be the root.
    Knoop node = blad(stad.id, stad.land, stad.profiel);
    for (const QString &stap : stad.bewijs) {
        // The copy below takes its length from the sibling and writes into a fixed-size node, so
        // it relies on _b32 giving exactly 32 bytes.
        const Bytes sibling = hexToBytes(_b32(stap));
        Knoop s;
        std::copy(sibling.begin(), sibling.end(), s.begin());
        node = StedenBoom::_knoop(node, s);
    }
    return QStringLiteral("0x") + bytesToHex(node) == wortel.toLower();
}

// Checks run from the outer form inward and the proof comes last, so a city is returned only after
// it opened the root. Every refusal is a SpelException with a text for the player.
SpelStad5 SpelKeten5::stadUitAntwoord(const Json &answer, const QString &id)
{
    static const QRegularExpression idVorm(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    static const QRegularExpression landVorm(QStringLiteral("^[A-Z]{2}$"));
    static const QRegularExpression woordVorm(QStringLiteral("^0x[0-9a-f]{64}$"));
    if (!answer.is_object())
        throw SpelException(QStringLiteral("the globe server answered something that is not a city"));
    const auto ok = answer.find("ok");
    // The type is tested before get<bool>(), which would throw a JSON exception on another type; 1
    // or "true" counts as a refusal.
    if (ok == answer.end() || !ok->is_boolean() || !ok->get<bool>()) {
        const auto reden = answer.find("reden");
        if (reden == answer.end())
            throw SpelException(QStringLiteral("the globe server has no such city"));
        throw SpelException(keten5TekstVan(*reden));
    }
    // A missing field reads as the text null, just like a JSON null. For land and profielHex that
    // text fails the patterns below, so absence needs no check of its own.
    const auto veld = [&answer](const char *name) {
        const auto at = answer.find(name);
        return at == answer.end() ? QStringLiteral("null") : keten5TekstVan(*at);
    };
    const QString stad = veld("stad");
    const QString land = veld("land");
    const QString profiel = veld("profielHex");
    // Needed besides the proof: another genuine city would open the root just as well, so only
    // this comparison ties the answer to the city asked for.
    if (stad != id || !heelPatroon(idVorm, stad))
        throw SpelException(QStringLiteral("the globe server answered for another city"));
    if (!heelPatroon(landVorm, land) || !heelPatroon(woordVorm, profiel))
        throw SpelException(QStringLiteral("the globe server answered a city that is not one"));
    const SpelException geenBewijs(QStringLiteral("the globe server answered a proof that is not one"));
    const auto bewijs = answer.find("bewijs");
    // The cap comes before the loop, so an oversized array is refused without being walked. An
    // empty array passes here and is left to klopt().
    if (bewijs == answer.end() || !bewijs->is_array() || bewijs->size() > 32)
        throw geenBewijs;
    QStringList stappen;
    for (const Json &stap : *bewijs) {
        if (!stap.is_string())
            throw geenBewijs;
        const QString tekst = QString::fromStdString(stap.get<std::string>());
        if (!heelPatroon(woordVorm, tekst))
            throw geenBewijs;
        stappen << tekst;
    }
    SpelStad5 out;
    out.id = stad;
    const auto naam = answer.find("naam");
    // The proof does not cover the name, so a missing or unshowable one never rejects the city;
    // the id set here simply stays.
    out.naam = stad;
    if (naam != answer.end() && naam->is_string()) {
        const QString tekst = QString::fromStdString(naam->get<std::string>());
        if (toonbaar(tekst))
            out.naam = tekst;
    }
    out.land = land;
    out.profiel = hexToBytes(profiel.mid(2));
    out.bewijs = stappen;
    // Tests the finished struct rather than the JSON, so what was proven is exactly what the
    // caller receives.
    if (!klopt(out))
        throw SpelException(QStringLiteral("the proof for ") + stad
                            + QStringLiteral(" does not open the city root — nothing is sent"));
    return out;
}

// The keys are error signatures in ABI form, with parameter types and without names or spaces.
// They must match the contract's declarations to the character, because an error's selector is
// hashed from that text.
std::optional<QString> SpelKeten5::foutTekst(const QString &error)
{
    static const SpelContractFouten fouten{
        {"AlreadyJoined()", "you have already joined economy v5"},
        {"NotJoined()", "start first: your first facility is free"},
        {"BadCity()", "the chain refused that city (its proof does not open the root)"},
        {"AlreadyInCity()", "you already have a facility in that city — one per city"},
        {"NoSlot()", "no free slot of that kind in that city"},
        {"NotTierOne()", "your first facility must be a wind farm, solar park, water plant or farm"},
        {"BadKind()", "there is no such kind of facility"},
        {"BadCargo()", "an import terminal buys Oil, Iron, Coal, Uranium or Steel (gas: an LNG terminal)"},
        {"TooMany()", "you have the most facilities one player may have"},
        {"EmptyValidator()", "choose a validator"},
        {"OtherNationality()", "that city lies in another country than your nationality from the first game"},
        {"WrongPayment(uint256,uint256)", "the price changed — refresh and try again"},
        {"NotOwner()", "that facility is not yours"},
        {"NotImport()", "only a terminal buys from the world"},
        {"ZeroAmount()", "give an amount above zero"},
        {"NoSuchResource()", "there is no such resource"},
        {"NotAnInput()", "that facility does not run on that resource"},
        {"OverCapacity(uint256,uint256)", "more than the terminal or the world may import today"},
        {"InsufficientTank(uint256,uint256)", "not enough in that tank"},
    };
    return fouten.tekstVoor(error);
}

} // namespace qm
