/*
 * Keeps a copy of the token book's list and turns it into display rows on demand: each read of the
 * rows sorts, filters and formats afresh from that copy, the search text and the prices gathered
 * so far. Prices come from a coroutine that starts once QML has completed the object and fills the
 * price map group by group. The coroutine can outlive the object, so it works from its own copies
 * and looks at the object again only after checking that it still exists. A single change signal
 * tells the view to read everything again.
 */
#include "market_sheet_state.h"

#include "base/async.h"
#include "chain/beurs_wire.h"
#include "geld_tekst.h"

#include <algorithm>

namespace qm {

MarketSheetState::MarketSheetState(QObject *parent) : QObject(parent) {}

void MarketSheetState::setChainKey(const QString &key)
{
    if (key == _chainKey)
        return;
    // No rebuild is needed here: the built-in order is looked up under the current key each time
    // the rows are read.
    _chainKey = key;
    Q_EMIT changed();
}

void MarketSheetState::setChainName(const QString &name)
{
    if (name == _chainName)
        return;
    _chainName = name;
    Q_EMIT changed();
}

QObject *MarketSheetState::tokenBook() const
{
    return _book.data();
}

void MarketSheetState::setTokenBook(QObject *book)
{
    // An object of another type casts to null, which counts as having no book and empties the
    // list.
    auto *tokens = qobject_cast<TokenBook *>(book);
    if (tokens == _book)
        return;
    _book = tokens;
    rebuild();
}

void MarketSheetState::setSearch(const QString &text)
{
    if (text == _search)
        return;
    _search = text;
    rebuild();
}

void MarketSheetState::rebuild()
{
    // As a copy, the list stays readable after the book is destroyed; the guarded pointer then
    // turns null, and the next rebuild empties the list.
    _tokens = _book ? _book->tokens() : std::vector<TokenInfo>{};
    _teLezen = _book ? _book->teLezen() : 0;
    Q_EMIT changed();
}

bool MarketSheetState::ketenHeeftMarkt(const QString &chainKey)
{
    return !beurzenVan(chainKey).empty();
}

std::vector<TokenInfo> MarketSheetState::_alles() const
{
    std::vector<QString> order;
    const IngebouwdeTabel &table = ingebouwdeTokens();
    if (const auto it = table.find(_chainKey); it != table.end())
        for (const IngebouwdToken &row : it->second)
            order.push_back(row.adres.toLower());
    const auto position = [&](const TokenInfo &token) {
        const auto at = std::find(order.begin(), order.end(), token.address.toLower());
        // Unlisted tokens share rank 999, and the stable sort keeps them in the book's own order.
        // They come last as long as the built-in list has no more than 999 rows.
        return at == order.end() ? 999 : int(at - order.begin());
    };
    std::vector<TokenInfo> out = _tokens;
    std::stable_sort(out.begin(), out.end(),
                     [&](const TokenInfo &a, const TokenInfo &b) { return position(a) < position(b); });
    return out;
}

std::vector<TokenInfo> MarketSheetState::_zichtbaar() const
{
    const QString q = _search.trimmed().toLower();
    std::vector<TokenInfo> all = _alles();
    if (q.isEmpty())
        return all;
    std::vector<TokenInfo> out;
    for (const TokenInfo &token : all)
        if (token.symbol.toLower().contains(q) || token.name.toLower().contains(q))
            out.push_back(token);
    return out;
}

QVariantList MarketSheetState::rows() const
{
    QVariantList out;
    int number = 0;
    for (const TokenInfo &token : _zichtbaar()) {
        // Counts the rows shown, so a search numbers its matches from 1 again.
        ++number;
        QVariantMap row{{QStringLiteral("number"), number},
                        {QStringLiteral("address"), token.address},
                        {QStringLiteral("symbol"), token.symbol},
                        {QStringLiteral("name"), token.name},
                        {QStringLiteral("letter"), token.symbol.isEmpty() ? QStringLiteral("?")
                                                                          : token.symbol.left(1).toUpper()},
                        {QStringLiteral("accent"), GeldTekst::kleurVan(token.symbol)},
                        {QStringLiteral("holds"), _book && _book->balanceOf(token) > 0}};
        // Prices are keyed by the address exactly as the token spells it, not in lower case; the
        // fetch stores them under the same spelling, and the two must stay alike.
        const auto price = _prices.find(token.address);
        if (price != _prices.end()) {
            const double change = price->second.verschil();
            row.insert(QStringLiteral("hasPrice"), true);
            row.insert(QStringLiteral("price"), QStringLiteral("$") + GeldTekst::munt(price->second.laatste()));
            // Only the plus has to be added, since a negative number brings its own minus: 3.14
            // gives "+3.1%", -2.5 gives "-2.5%".
            row.insert(QStringLiteral("change"), (change >= 0 ? QStringLiteral("+") : QString())
                                                     + QString::number(change, 'f', 1) + QStringLiteral("%"));
            row.insert(QStringLiteral("changeUp"), change >= 0);
        } else {
            // A row without a price carries the same keys, so the view finds each of them in
            // either case.
            row.insert(QStringLiteral("hasPrice"), false);
            row.insert(QStringLiteral("price"), QStringLiteral("—"));
            row.insert(QStringLiteral("change"), QString());
            row.insert(QStringLiteral("changeUp"), true);
        }
        out << row;
    }
    return out;
}

QString MarketSheetState::readingNote() const
{
    if (_teLezen <= 0)
        return {};
    return QStringLiteral("Still reading ") + QString::number(_teLezen) + QStringLiteral(" of them from the chain.");
}

QString MarketSheetState::emptyTitle() const
{
    // Judged after the search filter: a search without a match while tokens are still being read
    // says so, rather than that nothing is here.
    if (!_zichtbaar().empty())
        return {};
    return _teLezen > 0 ? QStringLiteral("STILL READING") : QStringLiteral("NOTHING HERE");
}

QString MarketSheetState::emptyText() const
{
    if (!_zichtbaar().empty())
        return {};
    return _teLezen > 0 ? QStringLiteral("Each coin is asked for its own symbol and precision before it appears. A moment.")
                        : QStringLiteral("No coin here matches that. You can still follow any contract by its address.");
}

QString MarketSheetState::footText() const
{
    if (_fetching)
        return QStringLiteral("Fetching prices…");
    return QStringLiteral("Prices come from outside the chain — no contract knows what a coin is worth. What that "
                          "service sees is which coin was asked about, never your address.");
}

// QML calls this after the initial property values are set, so the chain key and the book given
// there are in place when the fetch takes its list.
void MarketSheetState::componentComplete()
{
    if (_started)
        return;
    _started = true;
    startDetached(_haalKoersen());
}

QCoro::Task<> MarketSheetState::_haalKoersen()
{
    // The object may be destroyed while the coroutine is suspended. This pointer lives in the
    // coroutine's frame and turns null then, so it must be tested after the awaits before a member
    // is touched.
    QPointer<MarketSheetState> self(this);
    // Set here as well, so that a direct call made earlier keeps componentComplete from starting a
    // second fetch.
    _started = true;
    _fetching = true;
    Q_EMIT changed();
    // Taken once, without the search filter: typing during the fetch neither shifts the indexes
    // nor leaves a token unpriced.
    const std::vector<TokenInfo> lijst = _alles();
    const QString chainKey = _chainKey;
    std::map<QString, std::optional<QString>> coinIds;
    const IngebouwdeTabel &table = ingebouwdeTokens();
    if (const auto it = table.find(chainKey); it != table.end())
        for (const IngebouwdToken &row : it->second)
            coinIds.emplace(row.adres.toLower(), row.coingecko);

    for (std::size_t begin = 0; begin < lijst.size(); begin += kGroep) {
        if (!self)
            co_return;
        // The last group may be short: 10 tokens go as 0 to 3, 4 to 7, then 8 and 9.
        const std::size_t end = std::min(lijst.size(), begin + kGroep);
        // The group's requests all go out before the first answer is awaited.
        std::vector<QCoro::Task<Koers>> group;
        for (std::size_t i = begin; i < end; ++i) {
            const auto id = coinIds.find(lijst[i].address.toLower());
            group.push_back(tokenKoers(id == coinIds.end() ? std::nullopt : id->second, lijst[i].address, 1, chainKey));
        }
        std::vector<Koers> answers;
        // Awaited in the order asked, so answers[k] belongs to lijst[begin + k] whichever reply
        // arrives first. No member is touched in this loop, as the object may already be gone.
        for (auto &task : group) {
            Koers answer = co_await std::move(task);
            answers.push_back(std::move(answer));
        }
        if (!self)
            co_return;
        for (std::size_t i = begin; i < end; ++i)
            if (!answers[i - begin].leeg())
                _prices[lijst[i].address] = answers[i - begin];
        rebuild();
    }
    if (!self)
        co_return;
    // Reached with an empty list too, so the foot text goes back to the explanation even when
    // there was nothing to ask.
    _fetching = false;
    Q_EMIT changed();
}

void MarketSheetState::choose(const QString &address)
{
    Q_EMIT selectionClick();
    Q_EMIT closeAsked();
    Q_EMIT chosen(address);
}

} // namespace qm
