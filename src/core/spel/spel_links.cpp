/*
 * Recognises two paths on the world host and turns their query into a typed request. Both parsers
 * first test host and path, then collect the query into a map and hold it to strict patterns. No
 * value at all means the address is some other link, while a right path with a bad query still
 * gives a result, so a caller can tell the two apart. The overloads without a host take it from
 * the configuration; nothing is kept between calls.
 */
#include "spel/spel_links.h"

#include "config/config.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <map>

namespace qm {
namespace {

// The query as a map from each key to all its values, in the order given.
using LinkQuery = std::map<QString, QStringList>;

// Repeated keys are gathered, not overwritten, so "r=1&r=2" is one key with two values and
// linkEnkel() can refuse it. Percent escapes are decoded first, so the patterns judge the final
// text.
LinkQuery linkQueryOf(const QUrl &address)
{
    LinkQuery query;
    const QUrlQuery items(address);
    for (const auto &[key, value] : items.queryItems(QUrl::FullyDecoded))
        query[key].append(value);
    return query;
}

bool linkOpPad(const QUrl &address, const QString &wereldHost, const QString &path)
{
    // Without the isEmpty() test, an unset host would equal the empty host of an address that has
    // none. Host names ignore case; the path below must match exactly, so a trailing slash is
    // refused.
    if (wereldHost.isEmpty() || address.host().compare(wereldHost, Qt::CaseInsensitive) != 0)
        return false;
    return address.path(QUrl::FullyDecoded) == path;
}

// The whole value matches: anchored at both ends, so a final line break ("%0A") does not slip
// past a "$" as it would in an unanchored pattern. Only ASCII classes are used.
bool linkPast(const QString &value, const char *pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    return re.match(value).hasMatch();
}

// The one value of a key that occurs exactly once, else none.
std::optional<QString> linkEnkel(const LinkQuery &query, const QString &key)
{
    const auto found = query.find(key);
    if (found == query.end() || found->second.size() != 1)
        return std::nullopt;
    return found->second.front();
}

const char *const kLinkHash = "0x[0-9a-f]{64}";

} // namespace

// Takes an optional so that the result of linkEnkel() can be passed straight in. Ten digits always
// fit in 64 bits, so the conversion cannot overflow; 9999999999 is read properly and then fails
// the range. Leading zeros are accepted: "007" gives 7.
std::optional<std::int64_t> DoeVraag::_id(const std::optional<QString> &text)
{
    if (!text || !linkPast(*text, "[0-9]{1,10}"))
        return std::nullopt;
    const std::int64_t value = text->toLongLong();
    if (value < 1 || value > 2147483648LL)
        return std::nullopt;
    return value;
}

std::optional<DoeVraag::Uitslag> DoeVraag::uit(const QUrl &address)
{
    return uit(address, Config::current().worldHost);
}

std::optional<DoeVraag::Uitslag> DoeVraag::uit(const QUrl &address, const QString &wereldHost)
{
    if (!linkOpPad(address, wereldHost, QStringLiteral("/spel/app-doe")))
        return std::nullopt;
    const Uitslag fout{false, std::nullopt};
    const LinkQuery query = linkQueryOf(address);
    // Counts distinct keys, with doe among them. Each branch compares it with the number it
    // expects and fetches each of those through linkEnkel(), which together rule out extra keys:
    // "doe=stake&r=3" has 2 and passes, while adding "&x=1" makes 3 and fails.
    const auto keys = query.size();
    const auto doe = linkEnkel(query, QStringLiteral("doe"));
    // Every word here needs its own branch below. The final else takes whatever is left as
    // importeer5, so a word added only to this list would be parsed as that.
    static const QStringList woorden = {
        QStringLiteral("claim"), QStringLiteral("stake"), QStringLiteral("unstake"), QStringLiteral("koop"),
        QStringLiteral("annuleer"), QStringLiteral("opnemen"), QStringLiteral("verkoop"), QStringLiteral("bedrijf"),
        QStringLiteral("starter"), QStringLiteral("leger"), QStringLiteral("schatkist"), QStringLiteral("bouw5"),
        QStringLiteral("vul5"), QStringLiteral("tap5"), QStringLiteral("importeer5")};
    if (!doe || !woorden.contains(*doe))
        return fout;

    DoeVraag vraag;
    vraag.doe = *doe;
    const QString &w = *doe;
    auto is = [&](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (w == QLatin1String(name))
                return true;
        return false;
    };

    if (is({"claim", "opnemen", "verkoop", "starter"})) {
        if (keys != 1)
            return fout;
    } else if (is({"stake", "unstake"})) {
        // One digit, 0 to 5; vul5 and tap5 below accept 0 to 8 under the same key.
        const auto r = linkEnkel(query, QStringLiteral("r"));
        if (keys != 2 || !r || !linkPast(*r, "[0-5]"))
            return fout;
        vraag.r = r->toInt();
    } else if (is({"koop", "annuleer"})) {
        const auto id = linkEnkel(query, QStringLiteral("id"));
        // Does not use _id() because 0 is a valid id here; the upper limit is the same.
        if (keys != 2 || !id || !linkPast(*id, "[0-9]{1,10}") || id->toLongLong() > 2147483648LL)
            return fout;
        vraag.id = id->toLongLong();
    } else if (w == QLatin1String("bedrijf")) {
        const auto stad = linkEnkel(query, QStringLiteral("stad"));
        if (keys != 2 || !stad || !linkPast(*stad, "c[0-9]{4}"))
            return fout;
        vraag.stad = *stad;
    } else if (w == QLatin1String("leger")) {
        // Exactly one of land and beweging may accompany doe. If land is present but malformed,
        // the lookup of beweging finds nothing, since both keys are already accounted for, and the
        // request is refused.
        if (keys != 2)
            return fout;
        const auto land = linkEnkel(query, QStringLiteral("land"));
        if (land && linkPast(*land, "[A-Z]{2}")) {
            vraag.land = *land;
        } else {
            const auto beweging = linkEnkel(query, QStringLiteral("beweging"));
            // A hash of 64 zeros fits the pattern, so it has to be refused separately.
            if (!beweging || !linkPast(*beweging, kLinkHash)
                || *beweging == QStringLiteral("0x") + QString(64, QLatin1Char('0')))
                return fout;
            vraag.beweging = *beweging;
        }
    } else if (w == QLatin1String("schatkist")) {
        const auto land = linkEnkel(query, QStringLiteral("land"));
        if (!land || !linkPast(*land, "[A-Z]{2}"))
            return fout;
        vraag.land = *land;
        // Leaving the proof out is allowed and gives an empty list; a bewijs key that is present
        // must hold at least one hash.
        if (keys == 2) {
            vraag.bewijs = QStringList{};
        } else {
            const auto bewijs = linkEnkel(query, QStringLiteral("bewijs"));
            if (keys != 3 || !bewijs)
                return fout;
            // split() keeps empty parts, so "bewijs=" or a trailing comma yields an empty part
            // that fails the hash pattern.
            const QStringList delen = bewijs->split(QLatin1Char(','));
            if (delen.size() > 20)
                return fout;
            for (const QString &deel : delen)
                if (!linkPast(deel, kLinkHash))
                    return fout;
            vraag.bewijs = delen;
        }
    } else if (w == QLatin1String("bouw5")) {
        const auto stad = linkEnkel(query, QStringLiteral("stad"));
        const auto soort = linkEnkel(query, QStringLiteral("soort"));
        const auto cargo = linkEnkel(query, QStringLiteral("cargo"));
        // The patterns come before the conversions, so toInt() sees only digits. Two digits allow
        // up to 99, hence the separate limit of 15; "07" is kind 7. The cargo is required for
        // every kind.
        if (keys != 4 || !stad || !soort || !cargo || !linkPast(*stad, "[A-Za-z0-9_-]{1,32}")
            || !linkPast(*soort, "[0-9]{1,2}") || soort->toInt() > 15 || !linkPast(*cargo, "[0-9]")
            || cargo->toInt() > 8)
            return fout;
        vraag.stad = *stad;
        vraag.soort = soort->toInt();
        vraag.cargo = cargo->toInt();
    } else if (is({"vul5", "tap5"})) {
        const auto r = linkEnkel(query, QStringLiteral("r"));
        const auto id = _id(linkEnkel(query, QStringLiteral("id")));
        if (keys != 3 || !r || !linkPast(*r, "[0-8]") || !id)
            return fout;
        vraag.r = r->toInt();
        vraag.id = *id;
    } else {   // importeer5
        const auto id = _id(linkEnkel(query, QStringLiteral("id")));
        if (keys != 2 || !id)
            return fout;
        vraag.id = *id;
    }
    return Uitslag{true, std::move(vraag)};
}

std::optional<BedrijfVraag> BedrijfVraag::uit(const QUrl &address)
{
    return uit(address, Config::current().worldHost);
}

std::optional<BedrijfVraag> BedrijfVraag::uit(const QUrl &address, const QString &wereldHost)
{
    if (!linkOpPad(address, wereldHost, QStringLiteral("/spel/app-bedrijf")))
        return std::nullopt;
    const LinkQuery query = linkQueryOf(address);
    // A bare link is valid and names neither a city nor a tab.
    if (query.empty())
        return BedrijfVraag{std::nullopt, std::nullopt, true};
    // With one distinct key at most, stad and tab can never be combined.
    if (query.size() > 1)
        return BedrijfVraag{};
    const auto &[key, values] = *query.begin();
    if (values.size() != 1)
        return BedrijfVraag{};
    const QString &value = values.front();
    // A malformed stad is not refused here but falls through: its key is not tab either, so it
    // ends at the last return.
    if (key == QLatin1String("stad") && linkPast(value, "c[0-9]{4}"))
        return BedrijfVraag{value, std::nullopt, true};
    static const QStringList tabs = {QStringLiteral("overzicht"), QStringLiteral("bedrijven"),
                                     QStringLiteral("grondstoffen"), QStringLiteral("markt")};
    if (key == QLatin1String("tab") && tabs.contains(value))
        return BedrijfVraag{std::nullopt, value, true};
    return BedrijfVraag{};
}

} // namespace qm
