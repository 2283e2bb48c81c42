/*
 * Builds the chain descriptions and keeps the book of them: a fixed list made from the settings,
 * then the user's own EVM chains, plus one selected id. The readers work on a fresh list from
 * all() and look the selection up by id, so an id without a chain yields the own chain. A change
 * waits for its turn in _beurten, writes to the preferences, and only then alters memory and emits
 * changed(). The book may be destroyed while a change is suspended, so a resumed coroutine checks
 * its QPointer before it touches a member again.
 */
#include "chain/chains.h"

#include "base/json_grens.h"
#include "config/config.h"
#include "crypto/evm_address.h"
#include "crypto/hex.h"
#include "crypto/qm_address.h"
#include "platform/preferences.h"

#include <QCoroFuture>
#include <QPointer>

#include <cmath>
#include <limits>

namespace qm {

namespace {

using OJson = nlohmann::ordered_json;

// These two keys name data already on users' devices: with another text here, a stored selection
// or chain list would no longer be found.
const QString keySelected = QStringLiteral("chain_selected");
const QString keyChains = QStringLiteral("chains_v1");
// Serves both as the default selection and as the id by which isQuenmark knows the own chain. The
// scheme name in stored JSON has the same text but is a separate value.
const QString ownId = QStringLiteral("quenmark");

// A stored member as text: a string as it is, a missing member or null as "null", anything else
// as its JSON text.
QString tekstVan(const OJson &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return QStringLiteral("null");
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A stored number 5 becomes "5". The replace handler substitutes bytes that are not valid
    // UTF-8, where the default handler would throw.
    return QString::fromStdString(it->dump(-1, ' ', false, OJson::error_handler_t::replace));
}

} // namespace

QString addressSchemeName(AddressScheme scheme)
{
    switch (scheme) {
    case AddressScheme::quenmark:
        return QStringLiteral("quenmark");
    case AddressScheme::ethereum:
        return QStringLiteral("ethereum");
    case AddressScheme::bitcoin:
        return QStringLiteral("bitcoin");
    case AddressScheme::solana:
        return QStringLiteral("solana");
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return QStringLiteral("ethereum");
}

QString displayAddressOn(AddressScheme scheme, const QString &address)
{
    switch (scheme) {
    case AddressScheme::quenmark:
        return toDisplayAddress(address);
    case AddressScheme::ethereum:
        return toEvmDisplayAddress(address);
    // Bitcoin and Solana addresses must keep their letters as they are: base58 is case-sensitive,
    // so a change of case would name something else or nothing.
    default:
        return address;
    }
}

QString shortAddressOn(AddressScheme scheme, const QString &address)
{
    // Converted first and cut afterwards, so the short text shows the start and end of the address
    // the user sees in full elsewhere.
    return shortenAddressText(displayAddressOn(scheme, address));
}

QString toString(AddressScheme scheme)
{
    return QStringLiteral("AddressScheme.") + addressSchemeName(scheme);
}

// ================= ChainDef =================

OJson ChainDef::toJson() const
{
    // Coin type, hrp, version, backend and reserves are not written. fromJson leaves them at the
    // defaults of Fields (60, none, none, "evm", empty), which is also what voegToe gives a new
    // chain. A user chain that sets one of them would lose it at the next load.
    OJson out = OJson::object();
    out["id"] = _f.id.toStdString();
    out["name"] = _f.name.toStdString();
    out["chainId"] = _f.chainId;
    out["symbol"] = _f.symbol.toStdString();
    out["scheme"] = addressSchemeName(_f.scheme).toStdString();
    out["rpc"] = _f.rpc.toStdString();
    out["eigen"] = true;
    return out;
}

ChainDef ChainDef::fromJson(const OJson &map)
{
    if (!map.is_object())
        throw FormatError(QStringLiteral("a stored chain is not an object"));
    const auto id = map.find("chainId");
    if (id == map.end() || !id->is_number())
        throw FormatError(QStringLiteral("a stored chain has no chain id"));
    std::int64_t chainId = 0;
    if (id->is_number_integer()) {
        // An unsigned JSON number can exceed the signed range, and get<std::int64_t> would wrap it
        // to a negative id instead of failing.
        if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw FormatError(QStringLiteral("a stored chain id is out of range"));
        chainId = id->get<std::int64_t>();
    } else {
        // A real is cut towards zero, so 56.9 gives 56. The range is checked before the cast,
        // because casting a double that does not fit is undefined behaviour; isfinite is needed
        // for NaN, for which both comparisons are false.
        const double whole = std::trunc(id->get<double>());
        // 2^63 itself does not fit.
        if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
            throw FormatError(QStringLiteral("a stored chain id is out of range"));
        chainId = static_cast<std::int64_t>(whole);
    }
    const auto scheme = map.find("scheme");
    // Any other scheme text, "bitcoin" and "solana" included, falls back to ethereum, as does a
    // missing one.
    const bool own = scheme != map.end() && scheme->is_string() && scheme->get<std::string>() == "quenmark";
    return ChainDef(Fields{
        .id = tekstVan(map, "id"),
        .name = tekstVan(map, "name"),
        .chainId = chainId,
        .symbol = tekstVan(map, "symbol"),
        .scheme = own ? AddressScheme::quenmark : AddressScheme::ethereum,
        .rpc = tekstVan(map, "rpc"),
        .eigen = true,
    });
}

bool ChainDef::isQuenmark() const
{
    // Decided by id alone: a stored chain whose scheme is quenmark but whose id differs is not the
    // own chain.
    return _f.id == ownId;
}

QStringList ChainDef::wegen() const
{
    // Holds at least one entry: for the own chain, which has no rpc, that is a single empty text.
    QStringList out{_f.rpc};
    out.append(_f.reserves);
    return out;
}

bool ChainDef::overTor() const
{
    // Only the first endpoint is looked at, not the reserves. Dogecoin needs the backend test
    // because its rpc is "doge", which is no URL. The prefix is compared case-sensitively, in the
    // same lower case that voegToe demands.
    return isQuenmark() || _f.rpc.startsWith(QStringLiteral("https://")) || _f.backend == QStringLiteral("blockcypher");
}

// ================= ChainBook =================

ChainBook::ChainBook(QObject *parent) : QObject(parent), _selected(ownId) {}

std::vector<ChainDef> ChainBook::ingebouwd()
{
    // Read again at each call, so a list built earlier keeps the endpoints it was built with.
    const Config config = Config::current();
    // The first endpoint of a chain's setting and the rest as reserves.
    const auto eerste = [&](const QString &id) { return config.chainEndpoints.value(id).value(0); };
    // With endpoints a, b, c the rpc is a and the reserves are b, c. A chain without a setting
    // gets an empty rpc and no reserves, since value(0) and mid(1) both accept an empty list.
    const auto reserves = [&](const QString &id) { return config.chainEndpoints.value(id).mid(1); };
    const auto evm = [&](const char *id, const char *name, std::int64_t chainId, const char *symbol) {
        const QString key = QString::fromLatin1(id);
        return ChainDef({.id = key,
                         .name = QString::fromUtf8(name),
                         .chainId = chainId,
                         .symbol = QString::fromLatin1(symbol),
                         .scheme = AddressScheme::ethereum,
                         .rpc = eerste(key),
                         .reserves = reserves(key)});
    };
    const QString bitcoin = QStringLiteral("bitcoin");
    const QString litecoin = QStringLiteral("litecoin");
    const QString solana = QStringLiteral("solana");
    // The own chain must stay first, because current() falls back to the front of the list. The
    // Bitcoin family and Solana keep chain id 0, which voegToe refuses for user chains, so its
    // duplicate check cannot hit them.
    return {
        ChainDef({.id = ownId, .name = QStringLiteral("Quen Mark"), .chainId = 79791, .symbol = QStringLiteral("QUEN"),
                  .scheme = AddressScheme::quenmark}),
        evm("base", "Base", 8453, "ETH"),
        evm("ethereum", "Ethereum", 1, "ETH"),
        evm("bsc", "BNB Chain", 56, "BNB"),
        evm("polygon", "Polygon", 137, "POL"),
        evm("arbitrum", "Arbitrum", 42161, "ETH"),
        evm("optimism", "Optimism", 10, "ETH"),
        evm("avalanche", "Avalanche", 43114, "AVAX"),
        ChainDef({.id = bitcoin, .name = QStringLiteral("Bitcoin"), .symbol = QStringLiteral("BTC"),
                  .scheme = AddressScheme::bitcoin, .rpc = eerste(bitcoin), .coinType = 0,
                  .hrp = QStringLiteral("bc"), .backend = QStringLiteral("esplora"), .reserves = reserves(bitcoin)}),
        ChainDef({.id = litecoin, .name = QStringLiteral("Litecoin"), .symbol = QStringLiteral("LTC"),
                  .scheme = AddressScheme::bitcoin, .rpc = eerste(litecoin), .coinType = 2,
                  .hrp = QStringLiteral("ltc"), .blockcypherCoin = QStringLiteral("ltc"),
                  .backend = QStringLiteral("esplora"), .reserves = reserves(litecoin)}),
        ChainDef({.id = QStringLiteral("dogecoin"), .name = QStringLiteral("Dogecoin"), .symbol = QStringLiteral("DOGE"),
                  .scheme = AddressScheme::bitcoin, .rpc = QStringLiteral("doge"), .coinType = 3, .version = 30,
                  .backend = QStringLiteral("blockcypher")}),
        ChainDef({.id = solana, .name = QStringLiteral("Solana"), .symbol = QStringLiteral("SOL"),
                  .scheme = AddressScheme::solana, .rpc = eerste(solana), .coinType = 501,
                  .backend = QStringLiteral("solana"), .reserves = reserves(solana)}),
    };
}

QCoro::Task<void> ChainBook::load()
{
    Preferences &prefs = Preferences::current();
    // The id is not checked against the list here; current() deals with one that no chain has.
    _selected = prefs.getString(keySelected).value_or(ownId);
    if (const auto stored = prefs.getString(keyChains)) {
        const OJson list = leesJsonBegrensd<OJson>(stored->toStdString());
        if (list.is_array()) {
            for (const OJson &element : list) {
                try {
                    _eigen.push_back(ChainDef::fromJson(element));
                } catch (const std::exception &) {
                    // The chains read so far stay; the rest of a damaged list is dropped.
                    break;
                }
            }
        }
    }
    // Emitted even when nothing was stored, so listeners can take it as the end of loading.
    Q_EMIT changed();
    co_return;
}

std::vector<ChainDef> ChainBook::all() const
{
    std::vector<ChainDef> out = ingebouwd();
    out.insert(out.end(), _eigen.begin(), _eigen.end());
    return out;
}

ChainDef ChainBook::current() const
{
    // The first match wins, so a built-in chain goes before a user chain with the same id. The
    // fallback leaves _selected as it is: if a chain with that id appears later, it becomes
    // current.
    std::vector<ChainDef> list = all();
    for (const ChainDef &chain : list)
        if (chain.id() == _selected)
            return chain;
    return list.front();
}

QCoro::Task<void> ChainBook::kies(QString id)
{
    // Taken once it is on disk: a choice a restart would not find is not shown.
    QPointer<ChainBook> self(this);
    // The turn is held by this local until the coroutine ends, so a second change starts only
    // after this one has been stored or has failed.
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    QFuture<void> writing = Preferences::current().setString(keySelected, id);
    try {
        co_await writing;
    } catch (const PreferencesError &error) {
        throw ChainBookException(QStringLiteral("this device could not keep the chain chosen: ") + error.text());
    }
    if (!self)
        co_return;
    _selected = std::move(id);
    Q_EMIT changed();
}

QCoro::Task<void> ChainBook::voegToe(std::int64_t chainId, QString name, QString rpc, QString symbol)
{
    const QString naam = name.trimmed();
    const QString adres = rpc.trimmed();
    if (naam.isEmpty())
        throw ChainBookException(QStringLiteral("give it a name"));
    if (chainId < 1)
        throw ChainBookException(QStringLiteral("a chain id is a positive number"));
    if (!adres.startsWith(QStringLiteral("http://")) && !adres.startsWith(QStringLiteral("https://")))
        throw ChainBookException(QStringLiteral("the RPC address starts with http:// or https://"));
    // Built on the list as the change before this one left it.
    QPointer<ChainBook> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    // Checked after the wait, not with the other inputs above, because an earlier change may have
    // just added the same chain id. Adding 8453, for example, is refused because Base has it.
    for (const ChainDef &chain : all())
        if (chain.chainId() == chainId)
            throw ChainBookException(QStringLiteral("chain id ") + QString::number(chainId)
                                     + QStringLiteral(" is already in the list"));
    const QString teken = symbol.trimmed().toUpper();
    // Works on a copy: if the write fails, _eigen still matches what is stored. The id is derived
    // from the unique chain id, so chain 250 becomes "eigen-250".
    std::vector<ChainDef> eigen = _eigen;
    eigen.push_back(ChainDef({.id = QStringLiteral("eigen-") + QString::number(chainId),
                              .name = naam,
                              .chainId = chainId,
                              .symbol = teken.isEmpty() ? QStringLiteral("ETH") : teken,
                              .scheme = AddressScheme::ethereum,
                              .rpc = adres,
                              .eigen = true}));
    auto storing = _bewaar(std::move(eigen), std::nullopt);
    co_await std::move(storing);
}

QCoro::Task<void> ChainBook::verwijder(QString id)
{
    QPointer<ChainBook> self(this);
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self)
        co_return;
    std::vector<ChainDef> eigen = _eigen;
    // An id that no user chain has removes nothing, yet the list is still written and changed()
    // still emitted.
    std::erase_if(eigen, [&](const ChainDef &chain) { return chain.id() == id; });
    // Passed along with the list so that both reach the store in one write; none leaves the stored
    // selection alone.
    const std::optional<QString> selected = _selected == id ? std::optional<QString>(ownId) : std::nullopt;
    auto storing = _bewaar(std::move(eigen), selected);
    co_await std::move(storing);
}

std::vector<ChainDef> ChainBook::zichtbaar(bool torAlleen) const
{
    std::vector<ChainDef> out = all();
    // This only filters the result. A hidden chain stays in the book and may still be the selected
    // one, which is why magNu exists.
    if (torAlleen)
        std::erase_if(out, [](const ChainDef &chain) { return !chain.overTor(); });
    return out;
}

bool ChainBook::opQuenmark() const
{
    // Asks current() and not _selected, so a selected id that no chain has counts as the own
    // chain.
    return current().id() == ownId;
}

bool ChainBook::magNu(bool torGedwongen) const
{
    return !torGedwongen || current().overTor();
}

QCoro::Task<void> ChainBook::_bewaar(std::vector<ChainDef> eigen, std::optional<QString> selected)
{
    // Takes no turn itself: the caller already holds one, and waiting here would wait for that
    // caller to finish.
    QPointer<ChainBook> self(this);
    OJson list = OJson::array();
    for (const ChainDef &chain : eigen)
        list.push_back(chain.toJson());
    Preferences::Changes changes{
        {keyChains, Preferences::Value(QString::fromStdString(list.dump(-1, ' ', false, OJson::error_handler_t::replace)))}};
    if (selected)
        changes.push_back({keySelected, Preferences::Value(*selected)});
    // The list is serialised before this point, so eigen is still whole and can be moved into
    // memory once the write has succeeded.
    QFuture<void> writing = Preferences::current().apply(std::move(changes));
    try {
        co_await writing;
    } catch (const PreferencesError &error) {
        throw ChainBookException(QStringLiteral("this device could not keep its chains: ") + error.text());
    }
    if (!self)
        co_return;
    _eigen = std::move(eigen);
    if (selected)
        _selected = *selected;
    Q_EMIT changed();
}

} // namespace qm
