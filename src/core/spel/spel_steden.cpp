// The company game's city tree (spel_keten.h): the list, its Merkle tree, proofs and the search.

#include "spel/spel_keten.h"

#include "base/json_grens.h"
#include "config/config.h"
#include "crypto/keccak.h"

#include <QFile>

#include <algorithm>
#include <cstring>

// The city list lives in the core's resources; a static library's resource is linked into a
// program only when code names it (see mnemonic.cpp). Outside any namespace.
static void initSpelStedenResource()
{
    Q_INIT_RESOURCE(spel_steden);
}

namespace qm {

namespace {

SpelException onleesbaar() { return SpelException(QStringLiteral("city list unreadable")); }

// Numbers are accepted as well as strings: 123 and "123" both give the text 123, so bouw() sees
// them as the same id.
QString tekstVan(const nlohmann::json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Knoop knoopUit(const QString &hex)
{
    const Bytes bytes = hexToBytes(_b32(hex));
    Knoop out;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

QString knoopTekst(const Knoop &knoop) { return QStringLiteral("0x") + bytesToHex(knoop); }

} // namespace

// One entry that is not an array of exactly three values rejects the whole list. Skipping it would
// change the leaves and with them the root.
StedenBoom StedenBoom::uitJson(const QByteArray &text)
{
    const nlohmann::json doc = leesJsonBegrensd<nlohmann::json>(std::string_view(text.constData(), std::size_t(text.size())));
    if (doc.is_discarded())
        throw FormatError(QStringLiteral("the city list is not JSON"));
    if (!doc.is_object())
        throw onleesbaar();
    const auto lijst = doc.find("steden");
    if (lijst == doc.end() || !lijst->is_array())
        throw onleesbaar();
    std::vector<SpelStad> steden;
    steden.reserve(lijst->size());
    for (const nlohmann::json &entry : *lijst) {
        if (!entry.is_array() || entry.size() != 3)
            throw onleesbaar();
        steden.push_back(SpelStad{tekstVan(entry[0]), tekstVan(entry[1]), tekstVan(entry[2])});
    }
    return bouw(std::move(steden));
}

// The resource is registered before the file is opened, since the ":/" path can only be found
// after that.
QByteArray StedenBoom::assetTekst()
{
    initSpelStedenResource();
    QFile file(QStringLiteral(":/qm/spel/spel_steden.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw SpelException(QStringLiteral("the city list is missing from this app"));
    return file.readAll();
}

// Builds the layers from the leaves up: _lagen[0] holds one leaf per city in list order and the
// last layer only the root. Five cities give layers of 5, 3, 2 and 1 nodes. The order of the list
// is part of the root, and an empty list is refused, so a root always exists.
StedenBoom StedenBoom::bouw(std::vector<SpelStad> steden)
{
    if (steden.empty())
        throw SpelException(QStringLiteral("no cities"));
    StedenBoom boom;
    std::vector<Knoop> bladeren;
    bladeren.reserve(steden.size());
    for (std::size_t i = 0; i < steden.size(); ++i) {
        const SpelStad &stad = steden[i];
        // _plek maps an id to its position, which is the same in _steden and in the leaf layer;
        // bewijs() and stad() depend on that. A duplicate id would leave one of its leaves out of
        // reach.
        if (!boom._plek.emplace(stad.id, i).second)
            throw SpelException(QStringLiteral("city ") + stad.id + QStringLiteral(" twice"));
        bladeren.push_back(blad(stad.id, stad.land));
    }
    boom._lagen.push_back(std::move(bladeren));
    while (boom._lagen.back().size() >= 2) {
        // This reference points into _lagen, so it must not be used after the push_back at the end
        // of the loop, which can move the layers.
        const std::vector<Knoop> &onder = boom._lagen.back();
        std::vector<Knoop> boven;
        boven.reserve((onder.size() + 1) / 2);
        for (std::size_t i = 0; i + 1 < onder.size(); i += 2)
            boven.push_back(_knoop(onder[i], onder[i + 1]));
        // An odd last node goes up unchanged instead of being paired with itself; bewijs() adds no
        // step for it on that layer.
        if (onder.size() % 2 == 1)
            boven.push_back(onder.back());
        boom._lagen.push_back(std::move(boven));
    }
    boom._steden = std::move(steden);
    return boom;
}

// The leaf covers id and country but not the city's name, so a changed name leaves the root as it
// was. Hashing twice keeps a leaf apart from an inner node, which is one hash over 64 bytes.
Knoop StedenBoom::blad(const QString &id, const QString &land)
{
    const Bytes encoded = abiEncodeBytes({AbiTekst{id}, AbiTekst{land}});
    const Hash256 once = keccak256Raw(encoded);
    return keccak256Raw(once);
}

bool StedenBoom::_kleiner(const Knoop &a, const Knoop &b)
{
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// The smaller node goes first, so the parent is the same whichever side each child was on. That is
// why a proof lists only nodes, without left or right.
Knoop StedenBoom::_knoop(const Knoop &a, const Knoop &b)
{
    std::uint8_t pair[64];
    const Knoop &eerst = _kleiner(b, a) ? b : a;
    const Knoop &dan = &eerst == &a ? b : a;
    std::memcpy(pair, eerst.data(), 32);
    std::memcpy(pair + 32, dan.data(), 32);
    return keccak256Raw(ByteView(pair, sizeof pair));
}

bool StedenBoom::klopt(const QStringList &bewijs, const QString &id, const QString &land)
{
    return klopt(bewijs, id, land, Config::current().spelStadWortel);
}

// Folds the proof into the leaf step by step and compares the result with the root. With an empty
// proof the leaf itself must be the root, as in a tree of one city. The given root may have
// upper-case hex digits.
bool StedenBoom::klopt(const QStringList &bewijs, const QString &id, const QString &land, const QString &wortel)
{
    Knoop h = blad(id, land);
    for (const QString &stap : bewijs)
        h = _knoop(h, knoopUit(stap));
    return knoopTekst(h) == wortel.toLower();
}

// Returns the partners from the leaf layer upwards, in the order klopt() folds them. An unknown id
// gives an empty list, and so does the only city of a one-city tree; stad() tells the two apart.
QStringList StedenBoom::bewijs(const QString &id) const
{
    const auto at = _plek.find(id);
    if (at == _plek.end())
        return {};
    QStringList out;
    std::size_t i = at->second;
    for (std::size_t laag = 0; laag + 1 < _lagen.size(); ++laag) {
        // Flipping the lowest bit gives the neighbour in the pair. With five cities, position 2
        // takes nodes 3, 0 and 1 on successive layers; position 4 has no partner on the first two
        // layers and takes only node 0 on the third.
        const std::size_t partner = i ^ 1U;
        if (partner < _lagen[laag].size())
            out << knoopTekst(_lagen[laag][partner]);
        i /= 2;
    }
    return out;
}

std::optional<SpelStad> StedenBoom::stad(const QString &id) const
{
    const auto at = _plek.find(id);
    if (at == _plek.end())
        return std::nullopt;
    return _steden[at->second];
}

QString StedenBoom::wortel() const { return knoopTekst(_lagen.back().front()); }

// The two strings pair up by position, so they must stay equally long. Lower-casing comes first
// because the table holds small letters only: "Århus" becomes "arhus". Each letter gives one
// letter, so ß becomes a single s.
QString StedenBoom::_plat(const QString &text)
{
    static const QString van = QStringLiteral("àáâäãåçèéêëìíîïñòóôöõùúûüýÿß");
    static const QString naar = QStringLiteral("aaaaaaceeeeiiiinooooouuuuyys");
    QString out = text.toLower();
    for (QChar &c : out) {
        const qsizetype at = van.indexOf(c);
        if (at >= 0)
            c = naar[at];
    }
    return out;
}

// Names that start with the query come before names that only contain it, each group in list
// order. An empty query gives the first 40 cities, within the country if one is given; the country
// must match exactly.
std::vector<SpelStad> StedenBoom::zoek(const QString &query, const std::optional<QString> &land) const
{
    const QString q = _plat(query.trimmed());
    std::vector<SpelStad> begin;
    std::vector<SpelStad> midden;
    for (const SpelStad &stad : _steden) {
        if (land && stad.land != *land)
            continue;
        if (q.isEmpty()) {
            begin.push_back(stad);
            if (begin.size() >= 40)
                break;
            continue;
        }
        const QString n = _plat(stad.naam);
        if (n.startsWith(q)) {
            begin.push_back(stad);
            // Forty prefix matches already fill the answer, and later matches of either kind could
            // not get in.
            if (begin.size() >= 40)
                break;
        } else if (midden.size() < 40 && n.contains(q)) {
            midden.push_back(stad);
        }
    }
    begin.insert(begin.end(), midden.begin(), midden.end());
    // With 12 prefix matches and 40 others, the joined list of 52 is cut to 40, which keeps all 12
    // and the first 28 others.
    if (begin.size() > 40)
        begin.resize(40);
    return begin;
}

} // namespace qm
