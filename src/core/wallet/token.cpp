/*
 * Holds the tokens followed on one chain at a time, reads their balances for one owner and stores
 * the list per chain. Switching chain empties that state, loads the stored list and starts a
 * detached fill that adds built-in tokens, from a stored cache where possible and otherwise by
 * asking the contracts. Adding and removing take turns, and write the new list to the preferences
 * before changing the one in memory. The work runs in coroutines, so the book may be gone or
 * follow another chain after a wait, and shared state is touched only after checking for that.
 */
#include "wallet/token.h"

#include "base/async.h"
#include "base/json_grens.h"
#include "base/toon_naam.h"
#include "chain/beurs_wire.h"
#include "crypto/keccak.h"
#include "crypto/evm_address.h"
#include "crypto/qm_address.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include <QCoroFuture>
#include <QSet>
#include <QStringList>

#include <cmath>

#include <algorithm>
#include <limits>
#include <optional>

namespace qm {

// --- tokens

namespace {
std::optional<QString> geenId()
{
    return std::nullopt;
}

IngebouwdToken rij(const char *adres, const char *symbool, std::optional<QString> coingecko = geenId())
{
    return IngebouwdToken{QString::fromLatin1(adres), QString::fromUtf8(symbool), std::move(coingecko)};
}

// Rows whose contract address is not known here keep an empty address: they hold their place and
// symbol for the screens, and the book does not read them.
std::vector<IngebouwdToken> rijen(IngebouwdToken eerste, std::initializer_list<const char *> symbols,
                                  std::vector<IngebouwdToken> bekend = {})
{
    // Rows come out in the order of `symbols`, after `eerste`. `bekend` is only a lookup by exact
    // symbol: on Ethereum "USDC" takes its full row from there, while "LINK" gets an empty
    // address. A row in `bekend` whose symbol is not also in `symbols` is dropped silently.
    std::vector<IngebouwdToken> out{std::move(eerste)};
    for (const char *symbol : symbols) {
        // Read as UTF-8 because a symbol may hold characters outside ASCII, such as "USD₮0".
        const QString s = QString::fromUtf8(symbol);
        auto it = std::find_if(bekend.begin(), bekend.end(), [&](const IngebouwdToken &r) { return r.symbool == s; });
        out.push_back(it != bekend.end() ? *it : IngebouwdToken{QString(), s, std::nullopt});
    }
    return out;
}

const IngebouwdeTabel &standaardTabel()
{
    // Built once, on the first call, and kept until the process ends, so references to it stay
    // valid.
    static const IngebouwdeTabel table = [] {
        IngebouwdeTabel t;
        t[QStringLiteral("ethereum")] = rijen(
            rij("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2", "WETH"),
            {"USDC", "USDT", "DAI", "WBTC", "BNB", "USDS", "LEO", "WBT", "LINK", "USD1", "USDe", "TONCOIN", "USDG",
             "UNI", "SHIB", "BUIDL", "PYUSD", "USYC", "CRO", "XAUt", "RLUSD", "OKB", "USDY", "PAXG"},
            {rij("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", "USDC", QStringLiteral("usd-coin")),
             rij("0xdAC17F958D2ee523a2206206994597C13D831ec7", "USDT", QStringLiteral("tether")),
             rij("0x6B175474E89094C44Da98b954EedeAC495271d0F", "DAI", QStringLiteral("dai"))});
        t[QStringLiteral("base")] = rijen(
            rij("0x4200000000000000000000000000000000000006", "WETH"),
            {"USDC", "DAI", "cbBTC", "AERO", "USDS", "LINK", "USDe", "AAVE", "MORPHO", "ENA", "ICP", "eurSAFO", "EUTBL",
             "JTRSY", "VVV", "JAAA", "GHO", "Cake", "USD0", "ETHFI", "SPX", "CRV", "VIRTUAL", "EURC"});
        t[QStringLiteral("arbitrum")] = rijen(
            rij("0x82aF49447D8a07e3bd95BD0d56f35241523fBab1", "WETH"),
            {"USDC", "USD₮0", "ARB", "WBTC", "DAI", "RAIN", "USDS", "LINK", "USDe", "UNI", "BUIDL", "PYUSD", "USDY",
             "AAVE", "MORPHO", "PEPE", "ENA", "eurSAFO", "EUTBL", "GHO", "Cake", "USD0", "ETHFI", "CRV"});
        t[QStringLiteral("optimism")] = rijen(
            rij("0x4200000000000000000000000000000000000006", "WETH"),
            {"USDC", "USDT", "OP", "DAI", "WBTC", "LINK", "USDe", "UNI", "BUIDL", "AAVE", "ENA", "WLD", "CRV", "EURC",
             "ZRO", "PENDLE", "LDO", "OHM", "crvUSD", "FRAX", "DRV", "1INCH", "SNX", "frxUSD"});
        t[QStringLiteral("polygon")] = rijen(
            rij("0x0d500B1d8E8eF31E21C99d1Db9A6444d3ADf1270", "WPOL"),
            {"USDC", "USDT0", "WETH", "DAI", "WBTC", "LINK", "UNI", "BUIDL", "PYUSD", "AAVE", "eurSAFO", "POL", "EUTBL",
             "NEXO", "CRV", "ZRO", "OUSG", "LDO", "Bonk", "crvUSD", "AUSD", "APEPE", "FRAX", "COMP"});
        t[QStringLiteral("bsc")] = rijen(
            rij("0xbb4CdB9CBd36B01bD1cBaEBF2De08d9173bc095c", "WBNB"),
            {"USDT", "USDC", "BUSD", "Cake", "ETH", "LINK", "USD1", "USDe", "TONCOIN", "UNI", "BUIDL", "USYC", "M",
             "USDY", "AAVE", "ASTER", "WLFI", "PEPE", "USDD", "HTX", "USDf", "U", "BTW", "ATOM"});
        t[QStringLiteral("avalanche")] = rijen(
            rij("0xB31f66AA3C1e785363F0875A1B74E27b85FD66c7", "WAVAX"),
            {"USDC", "USDt", "WETH.e", "DAI.e", "LINK.e", "USDe", "UNI.e", "BUIDL", "AAVE.e", "PEPE", "ENA", "JTRSY",
             "JAAA", "GHO", "SPX", "TUSD", "EURC", "ZRO", "KITE", "AUSD", "reUSD", "FRAX", "COMP.e", "GRT.e"});
        return t;
    }();
    return table;
}

// Borrowed, not owned: it points into the living IngebouwdeTokensOverride, and null selects the
// standard table.
const IngebouwdeTabel *tabelOverride = nullptr;

QString wegKey(const QString &key)
{
    // Both side keys grow from the list key, so each chain has its own: for "base" they are
    // "tokens_base weg" and "tokens_base ingebouwd".
    return key + QStringLiteral(" weg");
}

QString cacheKey(const QString &key)
{
    return key + QStringLiteral(" ingebouwd");
}

// A decimal text of at most 78 digits (a uint256 has 78), else none.
std::optional<BigInt> decimalText(const QString &text)
{
    if (text.isEmpty() || text.size() > 78 || !allDecimalDigits(text))
        return std::nullopt;
    return readDecimal(text);
}

// A balance answer: at least one word of hex digits. An empty or short answer (no contract there,
// a function that returns nothing) cannot be read and is no balance of 0.
BigInt balansUit(const QString &answer)
{
    const QStringView digits = withoutHexPrefix(answer);
    if (digits.size() < 64)
        throw TokenException(QStringLiteral("the token did not answer with a balance"));
    return _readBig(answer);
}

bool geldigeDecimalen(std::int64_t decimals)
{
    // The lower bound matters too: fromJson turns an out-of-range value into -1 and relies on this
    // check to refuse it.
    return decimals >= 0 && decimals <= maxTokenDecimals;
}

[[noreturn]] void boekWeg()
{
    // Raised when the book or its service was destroyed during a wait, and also when the book has
    // moved to another chain since.
    throw TokenException(QStringLiteral("the token list is gone"));
}
} // namespace

const IngebouwdeTabel &ingebouwdeTokens()
{
    return tabelOverride ? *tabelOverride : standaardTabel();
}

// The table sits on the heap so that its address holds for the whole scope. The previous pointer
// is saved before the body replaces it, which lets overrides nest as long as they end in reverse
// order.
IngebouwdeTokensOverride::IngebouwdeTokensOverride(IngebouwdeTabel table)
    : _table(std::make_unique<IngebouwdeTabel>(std::move(table))), _previous(tabelOverride)
{
    tabelOverride = _table.get();
}

IngebouwdeTokensOverride::~IngebouwdeTokensOverride()
{
    // Runs before the members are destroyed, so the global pointer has left this table by the time
    // it is freed.
    tabelOverride = _previous;
}

// Inside the initialisers `name` and `symbol` mean the parameters, so tokens read from a contract
// and tokens read from storage both pass through toonNaam here. The address is kept as given: the
// caller must pass it in lower case, since lists and balances compare it exactly.
TokenInfo::TokenInfo(QString address, QString name, QString symbol, std::int64_t decimals, BigInt faucetAmount,
                     bool ingebouwd)
    : address(std::move(address)), name(toonNaam(name)), symbol(toonNaam(symbol)), decimals(decimals),
      faucetAmount(std::move(faucetAmount)), ingebouwd(ingebouwd)
{
}

QString TokenInfo::displayAddress() const
{
    return toDisplayAddress(address);
}

nlohmann::ordered_json TokenInfo::toJson() const
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["address"] = address.toStdString();
    j["name"] = name.toStdString();
    j["symbol"] = symbol.toStdString();
    j["decimals"] = decimals;
    // Written as text because a uint256 amount can be far larger than a 64-bit JSON integer.
    j["faucet"] = faucetAmount.str();
    j["ingebouwd"] = ingebouwd;
    return j;
}

TokenInfo TokenInfo::fromJson(const nlohmann::ordered_json &json)
{
    const auto unreadable = [] { return FormatError(QStringLiteral("not a stored token")); };
    // Presence is tested before each lookup, because operator[] on a const JSON object has
    // undefined behaviour for a missing key.
    if (!json.is_object() || !json.contains("address") || !json["address"].is_string())
        throw unreadable();
    const auto text = [&](const char *key) -> QString {
        if (!json.contains(key) || json[key].is_null())
            return {};
        if (!json[key].is_string())
            throw unreadable();
        return QString::fromStdString(json[key].get<std::string>());
    };
    const QString name = text("name");
    const QString symbol = text("symbol");

    std::int64_t decimals = 18;
    if (json.contains("decimals") && !json["decimals"].is_null()) {
        const auto &d = json["decimals"];
        // Unsigned is tested first because is_number_integer() is true for unsigned numbers as
        // well. A value such as 78 becomes -1 and is refused below.
        if (d.is_number_unsigned())
            decimals = d.get<std::uint64_t>() > static_cast<std::uint64_t>(maxTokenDecimals) ? -1 : d.get<std::int64_t>();
        else if (d.is_number_integer())
            decimals = d.get<std::int64_t>();
        else if (d.is_number_float()) {
            // Cut before the range test, so 18.9 gives 18 and 77.9 gives 77. The range test comes
            // before the cast because converting a double that does not fit is undefined; a NaN
            // fails both comparisons and becomes -1.
            const double v = std::trunc(d.get<double>());
            decimals = (v >= 0 && v <= static_cast<double>(maxTokenDecimals)) ? static_cast<std::int64_t>(v) : -1;
        } else
            throw unreadable();
    }
    if (!geldigeDecimalen(decimals))
        throw unreadable();

    // More lenient than the decimals: a negative number, a fraction or text that is not plain
    // digits leaves 0, and the token still loads.
    BigInt faucet = 0;
    if (json.contains("faucet")) {
        const auto &f = json["faucet"];
        if (f.is_string())
            faucet = decimalText(QString::fromStdString(f.get<std::string>())).value_or(BigInt(0));
        else if (f.is_number_unsigned())
            faucet = BigInt(f.get<std::uint64_t>());
        else if (f.is_number_integer() && f.get<std::int64_t>() >= 0)
            faucet = BigInt(f.get<std::int64_t>());
    }
    const bool ingebouwd = json.contains("ingebouwd") && json["ingebouwd"].is_boolean() && json["ingebouwd"].get<bool>();
    return TokenInfo(QString::fromStdString(json["address"].get<std::string>()), name, symbol, decimals, faucet,
                     ingebouwd);
}

// --- the token book

TokenBook::TokenBook(ApiService *api, QObject *parent) : QObject(parent), _api(api), _chainKey(QStringLiteral("quenmark"))
{
}

QString TokenBook::_key() const
{
    // The removed list and the cache derive their keys from this one, so changing either text
    // would leave all three stored lists of a chain unread.
    if (_chainKey == QStringLiteral("quenmark"))
        return QStringLiteral("quenmark_tokens");
    return QStringLiteral("tokens_") + _chainKey;
}

TokenBook::Bron TokenBook::bron() const
{
    // A snapshot: reads already started keep their source when volgKeten replaces the reader.
    return Bron{_reader, _api};
}

// Static and fed by value, so a read that is waiting when the book is destroyed still has
// everything it uses in its own frame.
QCoro::Task<QString> TokenBook::_call(Bron bron, QString contract, QString data)
{
    // With a reader the answer is the followed chain's, whatever it is: falling back to the own
    // chain would read another chain's contract at the same address.
    if (bron.reader) {
        const TokenLezer reader = *bron.reader;
        QString answer = co_await reader(contract, data);
        co_return answer;
    }
    // The QPointer is null once the service has been destroyed, so this must be tested before the
    // call.
    if (!bron.api)
        boekWeg();
    QString answer = co_await bron.api->quenmarkCall(contract, data, Route::ordinary);
    co_return answer;
}

QCoro::Task<BigInt> TokenBook::_tryNumber(Bron bron, QString address, QString data)
{
    // Turns any failed read into 0. That suits the faucet amount, which an ordinary token does not
    // offer, but not a balance, where a failure must stay distinct from zero.
    try {
        const QString answer = co_await _call(bron, address, data);
        const BigInt value = _readBig(answer);
        co_return value;
    } catch (const std::exception &) {
        co_return BigInt(0);
    }
}

QCoro::Task<std::optional<TokenInfo>> TokenBook::_lees(Bron bron, IngebouwdToken row)
{
    std::optional<TokenInfo> none;
    try {
        // The conversion is inside the try as well, so a malformed table address yields none like
        // a failed read does. Callers can therefore wait for several rows without one failure
        // ending the group.
        const QString address = toWireAddress(row.adres);
        const QString symbolAnswer = co_await _call(bron, address, Erc::symbol());
        const QString symbol = toonNaam(_readString(symbolAnswer));
        // The symbol is read first, so a contract that does not match its row costs a single call.
        // Case is ignored: "usdt" passes for "USDT", and the contract's own spelling is the one
        // kept.
        if (symbol.isEmpty() || symbol.compare(row.symbool, Qt::CaseInsensitive) != 0)
            co_return none;
        const QString nameAnswer = co_await _call(bron, address, Erc::name());
        const QString decimalsAnswer = co_await _call(bron, address, Erc::decimals());
        const std::int64_t decimals = _readInt(decimalsAnswer);
        if (!geldigeDecimalen(decimals))
            co_return none;
        std::optional<TokenInfo> info(std::in_place, address, _readString(nameAnswer), symbol, decimals, BigInt(0), true);
        co_return info;
    } catch (const std::exception &) {
        co_return none;
    }
}

QCoro::Task<void> TokenBook::load()
{
    const QStringList rows = Preferences::current().getStringList(_key()).value_or(QStringList());
    std::vector<TokenInfo> list;
    for (const QString &row : rows) {
        try {
            const auto json = leesJsonBegrensd(row.toStdString());
            if (!json.is_object())
                continue;
            list.push_back(TokenInfo::fromJson(json));
        } catch (const std::exception &) {
            // An unreadable row is skipped; the others load.
        }
    }
    // The list is built aside and swapped in whole, so listeners never see it half loaded.
    // Balances are left alone; volgKeten clears them before it loads.
    _tokens = std::move(list);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> TokenBook::volgKeten(QString chainKey, std::optional<TokenLezer> reader)
{
    // Set before the key is compared, so following the same chain again still takes the new reader
    // while keeping the list and balances.
    _reader = std::move(reader);
    if (chainKey == _chainKey)
        co_return;
    _chainKey = chainKey;
    // Must be emptied before the new list appears. The same address can exist on two chains: WETH
    // is at 0x4200000000000000000000000000000000000006 on both Base and Optimism, so an old
    // balance would show under the new chain's token. The owner is kept.
    _tokens.clear();
    _balances.clear();
    _fout.reset();
    _teLezen = 0;
    QPointer<TokenBook> self(this);
    co_await load();
    if (!self)
        co_return;
    startDetached(vulAan());
}

QCoro::Task<void> TokenBook::vulAan()
{
    QPointer<TokenBook> self(this);
    // The chain this run works for. It is compared with the current one between groups, and a
    // mismatch ends the run.
    const QString k0 = _chainKey;
    const IngebouwdeTabel &table = ingebouwdeTokens();
    const auto found = table.find(k0);
    if (found == table.end() || found->second.empty())
        co_return;
    // Copied because the table may be replaced, and an override's table freed, while this
    // coroutine waits.
    const std::vector<IngebouwdToken> rows = found->second;
    // Taken once, so the cache is written back under the key it was read from.
    const QString key = _key();
    Preferences &prefs = Preferences::current();

    QSet<QString> weg;
    for (const QString &a : prefs.getStringList(wegKey(key)).value_or(QStringList()))
        weg.insert(a.toLower());
    // The cache, in the order it was stored, by address.
    std::vector<TokenInfo> cache;
    for (const QString &row : prefs.getStringList(cacheKey(key)).value_or(QStringList())) {
        try {
            const auto json = leesJsonBegrensd(row.toStdString());
            if (!json.is_object())
                continue;
            TokenInfo info = TokenInfo::fromJson(json);
            // Lower case makes the exact comparisons below work. Of two cached rows with one
            // address, the first is kept.
            info.address = info.address.toLower();
            const auto same = [&](const TokenInfo &t) { return t.address == info.address; };
            if (std::find_if(cache.begin(), cache.end(), same) == cache.end())
                cache.push_back(std::move(info));
        } catch (const std::exception &) {
        }
    }
    const auto inList = [this](const QString &address) {
        return std::any_of(_tokens.begin(), _tokens.end(), [&](const TokenInfo &t) { return t.address == address; });
    };

    // Splits the table into tokens known from the cache and rows to ask for. On Ethereum four rows
    // have an address (WETH, USDC, USDT, DAI); with WETH and DAI cached, only USDC and USDT are
    // read from their contracts.
    std::vector<IngebouwdToken> teLezen;
    for (const IngebouwdToken &row : rows) {
        if (row.adres.isEmpty())
            continue;
        QString address;
        try {
            address = toWireAddress(row.adres);
        } catch (const std::exception &) {
            continue;
        }
        // A token the user removed stays out, and one already listed is left as it is, so a token
        // the user added keeps its own entry.
        if (weg.contains(address) || inList(address))
            continue;
        const auto cached = std::find_if(cache.begin(), cache.end(), [&](const TokenInfo &t) { return t.address == address; });
        if (cached != cache.end())
            _tokens.push_back(*cached);
        else
            teLezen.push_back(row);
    }
    if (!_tokens.empty())
        Q_EMIT changed();
    if (teLezen.empty())
        co_return;

    const int total = static_cast<int>(teLezen.size());
    _teLezen = total;
    Q_EMIT changed();
    bool readAny = false;
    constexpr int groep = 6;
    // With 14 rows the groups are 0-5, 6-11 and 12-13, and the count left to read goes from 14 to
    // 8, 2 and 0.
    for (int start = 0; start < total; start += groep) {
        // Listeners run during changed() and may already have switched the chain.
        if (_chainKey != k0)
            co_return;
        const int end = std::min(total, start + groep);
        // Taken anew for each group, so a reader replaced on the same chain serves from the next
        // group on.
        const Bron b = bron();
        // The rows of a group are read at the same time: each task runs until its first wait.
        std::vector<QCoro::Task<std::optional<TokenInfo>>> running;
        for (int i = start; i < end; ++i)
            running.push_back(_lees(b, teLezen[static_cast<std::size_t>(i)]));
        std::vector<std::optional<TokenInfo>> results;
        // Waited for in starting order, so tokens join the list in table order whichever answer
        // comes first. No member is touched until the check after this loop.
        for (auto &task : running) {
            auto result = co_await std::move(task);
            results.push_back(std::move(result));
        }
        if (!self || _chainKey != k0)
            co_return;
        for (auto &result : results) {
            if (!result)
                continue;
            _tokens.push_back(*result);
            const auto same = [&](const TokenInfo &t) { return t.address == result->address; };
            cache.erase(std::remove_if(cache.begin(), cache.end(), same), cache.end());
            cache.push_back(*result);
            readAny = true;
        }
        _teLezen = total - end;
        Q_EMIT changed();
    }
    _teLezen = 0;
    // Stored only after the last group: a run cut short by a chain switch writes nothing, and its
    // rows are asked for again next time. Rows that failed to read are not in the cache either, so
    // a later run retries them.
    if (readAny) {
        QStringList stored;
        for (const TokenInfo &t : cache)
            stored.append(QString::fromStdString(t.toJson().dump()));
        prefs.setStringList(cacheKey(key), stored);
    }
    // The new tokens have no balances yet, so all are read again for the current owner. The
    // refresh waits on the network, hence the second check of `self`.
    if (_owner) {
        co_await refresh(_owner);
        if (!self)
            co_return;
    }
    Q_EMIT changed();
}

QCoro::Task<void> TokenBook::refresh(std::optional<QString> owner)
{
    // Only the newest refresh writes, and only while the book still follows the chain it read:
    // an answer for the previous account or chain never lands on the current one.
    const std::uint64_t run = ++_refreshRun;
    const QString chainKey = _chainKey;
    // Another owner's balances are never shown for this one, not even while its own are read.
    if (owner != _owner)
        _balances.clear();
    _owner = owner;
    // The run counter has already moved on, so an older refresh still waiting stops at its next
    // check and cannot fill the emptied balances.
    if (!owner) {
        Q_EMIT changed();
        co_return;
    }
    _fout.reset();
    QPointer<TokenBook> self(this);
    // A copy, because add, remove or the built-in fill may change `_tokens` during a wait and
    // invalidate the loop. A token added meanwhile is not read by this run.
    const std::vector<TokenInfo> list = _tokens;
    const Bron b = bron();
    // `self` must come first: the other two tests read members, which is only allowed while the
    // book exists. If run 6 starts while run 5 waits, run 5 finds 6 in the counter and returns
    // without a signal.
    const auto current = [&] { return self && _refreshRun == run && _chainKey == chainKey; };
    for (const TokenInfo &token : list) {
        try {
            // Built inside the try, so an owner address that is refused counts as a failed read of
            // the token instead of ending the refresh.
            const QString data = Erc::balanceOf() + Erc::word(*owner);
            const QString answer = co_await _call(b, token.address, data);
            if (!current())
                co_return;
            _balances[token.address] = balansUit(answer);
        } catch (const std::exception &e) {
            if (!current())
                co_return;
            // Drops an amount from an earlier refresh too, so an old balance is not shown as
            // current. When several tokens fail, the text of the last one remains.
            _balances.erase(token.address);
            _fout = displayText(e);
        }
    }
    // Raised once, after the last token, so listeners are not told of each balance as it arrives.
    Q_EMIT changed();
}

std::optional<BigInt> TokenBook::balans(const TokenInfo &token) const
{
    const auto it = _balances.find(token.address);
    if (it == _balances.end())
        return std::nullopt;
    return it->second;
}

BigInt TokenBook::balanceOf(const TokenInfo &token) const
{
    return balans(token).value_or(BigInt(0));
}

QString TokenBook::formatted(const TokenInfo &token) const
{
    const auto value = balans(token);
    if (!value)
        return {};
    return formatUnits(*value, token.decimals, 4);
}

QCoro::Task<TokenInfo> TokenBook::add(QString address)
{
    // One source for the whole add, so the code check, name, symbol and decimals all come from the
    // same place.
    const Bron b = bron();
    // On the own chain (no reader) the contract is read as every own-chain address field reads
    // one: Ethereum's mixed-case form names an account out of reach there. On another chain as
    // every EVM field reads one: the own chain's qmk1 form and a failed checksum are refused.
    const QString wire = b.reader
        ? readEvmAddress(address, QStringLiteral("on this chain an address is 0x followed by 40 hex characters"))
        : readOwnChainRecipient(address).wire;
    // Spares the contract reads for a known token. The same test follows again once the turn is
    // held, because the list can change during the waits in between.
    if (std::any_of(_tokens.begin(), _tokens.end(), [&](const TokenInfo &t) { return t.address == wire; }))
        throw TokenException(QStringLiteral("this token is already in the list"));
    QPointer<TokenBook> self(this);
    if (!b.reader) {
        if (!b.api)
            boekWeg();
        // A call to an address without code can return an empty answer, so the code is checked
        // first to give the user the clearer message.
        const QString code = co_await b.api->quenmarkCode(wire, Route::ordinary);
        if (!self)
            boekWeg();
        if (code.isEmpty() || code == QStringLiteral("0x"))
            throw TokenException(QStringLiteral("there is no contract at that address"));
    }
    const QString nameAnswer = co_await _call(b, wire, Erc::name());
    const QString symbolAnswer = co_await _call(b, wire, Erc::symbol());
    const QString decimalsAnswer = co_await _call(b, wire, Erc::decimals());
    // The only optional answer: a failure here gives 0, while a failed name, symbol or decimals
    // read ends the add with its error.
    const BigInt faucet = co_await _tryNumber(b, wire, Erc::faucetAmount());
    if (!self)
        boekWeg();
    // A symbol that shows nothing (only blanks, marks or joiners) names no token.
    const QString symbol = toonNaam(_readString(symbolAnswer));
    const std::int64_t decimals = _readInt(decimalsAnswer);
    // A token with more decimals than a uint256 amount can carry does not answer like a token.
    if (symbol.isEmpty() || !geldigeDecimalen(decimals))
        throw TokenException(QStringLiteral("that contract does not answer like a token"));
    // Stored on the list as the change before this one left it.
    const QString chainKey = _chainKey;
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self || _chainKey != chainKey)
        boekWeg();
    if (std::any_of(_tokens.begin(), _tokens.end(), [&](const TokenInfo &t) { return t.address == wire; }))
        throw TokenException(QStringLiteral("this token is already in the list"));

    TokenInfo info(wire, _readString(nameAnswer), symbol, decimals, faucet, false);
    // Followed once the list is on disk.
    std::vector<TokenInfo> next = _tokens;
    next.push_back(info);
    auto saving = _save(next, {});
    co_await std::move(saving);
    if (!self || _chainKey != chainKey)
        boekWeg();
    // Added to the list as it is now: a built-in token read in meanwhile stays.
    if (std::none_of(_tokens.begin(), _tokens.end(), [&](const TokenInfo &t) { return t.address == wire; }))
        _tokens.push_back(info);
    // Passed on before the refresh, as both the stored list and the one in memory now hold the
    // token.
    beurt.geefDoor();
    // This is also what raises changed() for the new token. The caller has to refresh with an
    // owner again to get balances back.
    co_await refresh(std::nullopt);
    co_return info;
}

QCoro::Task<void> TokenBook::remove(TokenInfo token)
{
    QPointer<TokenBook> self(this);
    // Taken before waiting for the turn, so a chain switch in the queue ends the removal quietly
    // and the other chain's list is not written.
    const QString chainKey = _chainKey;
    Beurten::Beurt beurt = co_await _beurten.wacht();
    if (!self || _chainKey != chainKey)
        co_return;
    const QString address = token.address;
    std::vector<TokenInfo> next = _tokens;
    next.erase(std::remove_if(next.begin(), next.end(), [&](const TokenInfo &t) { return t.address == address; }),
               next.end());
    Preferences::Changes also;
    // Without this mark the next fill would bring the token back from the table or the cache,
    // which still holds it. Only the fill looks at the mark, so the user can still add the address
    // by hand.
    if (token.ingebouwd) {
        QStringList weg = Preferences::current().getStringList(wegKey(_key())).value_or(QStringList());
        if (!weg.contains(address.toLower()))
            weg.append(address.toLower());
        also.push_back({wegKey(_key()), Preferences::Value(weg)});
    }
    // Gone from the list once that is on disk.
    auto saving = _save(next, std::move(also));
    co_await std::move(saving);
    if (!self || _chainKey != chainKey)
        co_return;
    std::erase_if(_tokens, [&](const TokenInfo &t) { return t.address == address; });
    _balances.erase(address);
    Q_EMIT changed();
}

QCoro::Task<void> TokenBook::_save(std::vector<TokenInfo> tokens, Preferences::Changes also) const
{
    // The callers pass the whole list, built-in tokens included, with their flag. After the next
    // load these come from the list itself and the fill skips them.
    QStringList rows;
    for (const TokenInfo &t : tokens)
        rows.append(QString::fromStdString(t.toJson().dump()));
    // The list goes into the same set of changes as the removed mark, so both are handed to the
    // store together. `_tokens` is not changed here; that is left to the caller once this returns.
    also.push_back({_key(), Preferences::Value(rows)});
    QFuture<void> writing = Preferences::current().apply(std::move(also));
    try {
        co_await writing;
    } catch (const PreferencesError &error) {
        throw TokenException(QStringLiteral("this device could not keep the token list: ") + error.text());
    }
}

QString TokenBook::transferData(const QString &to, const BigInt &amount)
{
    // The amount is in the token's smallest unit, as decimals are not applied here: 1.5 of a token
    // with 6 decimals must arrive as 1500000, which ends the last word as 16e360 after its leading
    // zeros.
    return Erc::transfer() + Erc::word(to) + getalVan(amount);
}

} // namespace qm
