// Finding the market contract among candidates, and the chain check that throws a book away when
// its chain started over or its contract is gone.

#include "market/market_book.h"

#include "base/error.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace qm {

namespace {

// The first "Exception: " goes; a text longer than the screen's line is cut with "…".
QString foutTekst(const std::exception &error)
{
    QString text = displayText(error);
    // The limit counts the text before the mark, so a cut result is kFoutLengte + 1 characters
    // long.
    if (text.size() > MarketBook::kFoutLengte)
        text = text.left(MarketBook::kFoutLengte) + QStringLiteral("…");
    return text;
}

// A count answer ("0x" + hex); 0 when empty or unreadable.
std::int64_t telling(const QString &answer)
{
    const std::optional<BigInt> n = readHexNumber(withoutHexPrefix(answer));
    // A number above INT64_MAX also counts as 0, so the cast below does not cut off high bits.
    if (!n || *n > INT64_MAX)
        return 0;
    return static_cast<std::int64_t>(*n);
}

// Looks for the selector's digits, without their "0x", in the hex text of the code. A match is a
// hint and no proof, so both callers go on to ask the contract for its label and token.
bool heeftList(const QString &code)
{
    return code.contains(Market::list().mid(2), Qt::CaseInsensitive);
}

} // namespace

// The busiest candidate wins; a tie goes to the lowest address in lower case, so the choice does
// not hang on the order of the candidates. With 3 at 0xb, 7 at 0xC and 7 at 0xa the answer is 0xa.
std::optional<QString> MarketBook::kiesMarkt(const std::vector<MarktKandidaat> &found)
{
    if (found.empty())
        return std::nullopt;
    std::vector<MarktKandidaat> sorted = found;
    std::stable_sort(sorted.begin(), sorted.end(), [](const MarktKandidaat &a, const MarktKandidaat &b) {
        if (a.drukte != b.drukte)
            return a.drukte > b.drukte;
        return a.adres.toLower() < b.adres.toLower();
    });
    return sorted.front().adres;
}

// The result has two levels: an empty string means the token fits (no digit other than 0), and
// none means the contract names a token and is not the market sought. An answer without digits
// passes too, since all_of holds on an empty range.
std::optional<QString> MarketBook::tokenKlopt(const QString &answer)
{
    const QStringView digits = withoutHexPrefix(answer);
    if (std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == QLatin1Char('0'); }))
        return QString();
    return std::nullopt;
}

QCoro::Task<std::int64_t> MarketBook::_drukte(QString address)
{
    // The service, path and route are copied before the first co_await, so the loop reads no
    // member after a suspension and the service lives until both calls are done.
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    std::int64_t total = 0;
    const std::array<QString, 2> counts{Market::listingCount(), Market::orderCount()};
    for (const QString &selector : counts) {
        try {
            const QString answer = co_await api->quenmarkCall(address, selector, route, pad);
            // Two counts of a hostile answer may each be the largest there is: the sum stops there.
            const std::int64_t count = telling(answer);
            total = count > INT64_MAX - total ? INT64_MAX : total + count;
        } catch (const std::exception &) {
            // A count that cannot be read counts 0; the other still competes.
        }
    }
    co_return total;
}

// Compares the contract's label with the flavour as it was when the question began. A failed call
// or a malformed answer counts as another name.
QCoro::Task<bool> MarketBook::_heetZo(QString address)
{
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    const QString flavour = _flavour;
    QString answer;
    try {
        answer = co_await api->quenmarkCall(address, Market::label(), route, pad);
    } catch (const std::exception &) {
        co_return false;
    }
    const QString digits = withoutHexPrefix(answer).toString();
    // The label is one 32-byte word, so 64 hex digits must be there; what follows them is ignored.
    if (digits.size() < 64 || !isHexDigits(QStringView(digits).left(64)))
        co_return false;
    Bytes word = hexToBytes(digits.left(64));
    // The text stands at the front of the word and ends at the first zero byte: 6162 followed by
    // zeros reads "ab". Without a zero byte all 32 bytes are text.
    const auto zero = std::find(word.begin(), word.end(), std::uint8_t(0));
    word.erase(zero, word.end());
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(word.data()), qsizetype(word.size()));
    co_return text == flavour;
}

QCoro::Task<std::optional<QString>> MarketBook::tokenVan(QString address)
{
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    QString answer;
    try {
        answer = co_await api->quenmarkCall(address, Market::token(), route, pad);
    } catch (const std::exception &) {
        // A failed call gives the same answer as a zero token, so a contract is dropped only when
        // it really answers with a token.
        co_return QString();
    }
    co_return tokenKlopt(answer);
}

// Tests the code first, then the token, then the label. False makes controleerKeten throw the book
// away.
QCoro::Task<bool> MarketBook::_isOnzeMarkt(QString address)
{
    QPointer<MarketBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    QString code;
    try {
        code = co_await api->quenmarkCode(address, route, pad);
    } catch (const std::exception &) {
        // The stored contract stays while the chain cannot be asked.
        co_return true;
    }
    // The book is gone and its members may not be touched. The value no longer matters, because
    // controleerKeten checks its own pointer before using it.
    if (!self)
        co_return true;
    // An address without code answers "0x", two characters.
    if (code.size() <= 2 || !heeftList(code))
        co_return false;
    const std::optional<QString> token = co_await tokenVan(address);
    if (!self)
        co_return true;
    if (!token)
        co_return false;
    co_return co_await _heetZo(address);
}

QCoro::Task<QString> MarketBook::_ketenMerk()
{
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    try {
        co_return co_await api->ketenMerk(route, pad);
    } catch (const std::exception &) {
        // Empty stands for unknown; controleerKeten then draws no conclusion and leaves everything
        // as it is.
        co_return QString();
    }
}

QCoro::Task<void> MarketBook::discover(QStringList candidates)
{
    // _discovering is set before the first co_await, so a second call during a search ends here.
    if (!_contract.isEmpty() || _discovering)
        co_return;
    QPointer<MarketBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    const QString pad = _lane->pad;
    const Route route = this->route();
    _discovering = true;
    _searching = candidates;
    _discoverError.clear();
    Q_EMIT changed();

    int probed = 0;
    int failed = 0;
    // Ends a search early. It writes members through this, so call it only while self still
    // stands.
    const auto stop = [&]() {
        _probed = 0;
        _failed = 0;
        _discovering = false;
        Q_EMIT changed();
    };

    if (*_lane == KetenBaan::ruza()) {
        QString mark;
        try {
            mark = co_await api->ketenMerk(route, pad);
        } catch (...) {
            // Without this reset _discovering would stay true and the guard at the top would turn
            // away later searches. The error itself still goes to the caller.
            if (self)
                stop();
            throw;
        }
        if (!self)
            co_return;
        // The chain id is the part of the mark before the first ":", in hex: "0x2a:…" gives 42.
        const QString idText = mark.section(QLatin1Char(':'), 0, 0);
        const std::optional<BigInt> id = readHexNumber(withoutHexPrefix(idText));
        if (!id || *id != KetenBaan::ruza().chainId) {
            _discoverError = QStringLiteral("the chain behind /ruza answers chain id ")
                + (id ? QString::fromStdString(id->str()) : QStringLiteral("null")) + QStringLiteral(", not ")
                + QString::number(KetenBaan::ruza().chainId)
                + QStringLiteral(" — nothing is read from a chain that is not the testnet");
            stop();
            co_return;
        }
    }

    std::vector<MarktKandidaat> found;
    for (const QString &address : candidates) {
        QString code;
        try {
            code = co_await api->quenmarkCode(address, route, pad);
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            // Counts candidates whose code could not be read; only the first error text is kept.
            // The search goes on with the next candidate.
            ++failed;
            if (_discoverError.isEmpty())
                _discoverError = foutTekst(e);
            continue;
        }
        if (!self)
            co_return;
        ++probed;
        // This test needs no further call, so most of the questions below are spared for an
        // address that is no market.
        if (!heeftList(code))
            continue;
        const bool named = co_await _heetZo(address);
        if (!self)
            co_return;
        if (!named)
            continue;
        const std::optional<QString> token = co_await tokenVan(address);
        if (!self)
            co_return;
        if (!token)
            continue;
        const std::int64_t drukte = co_await _drukte(address);
        if (!self)
            co_return;
        found.push_back(MarktKandidaat{address, drukte});
    }

    // _contract is looked at again because it may have been filled while the search was suspended;
    // a contract already there is not replaced.
    if (const std::optional<QString> winner = kiesMarkt(found); winner && _contract.isEmpty()) {
        const std::optional<QString> token = co_await tokenVan(*winner);
        if (!self)
            co_return;
        _contract = *winner;
        _tk = token.value_or(QString());
        // With a market found, the candidates that failed no longer matter, so their error and
        // count are dropped.
        _discoverError.clear();
        failed = 0;
    }
    _probed = probed;
    _failed = failed;
    _discovering = false;
    Q_EMIT changed();
}

// Tells whether the book holds a listing the chain does not have yet, a sign that the chain
// started over. When the count cannot be learned the answer is false.
QCoro::Task<bool> MarketBook::_voorbijHetEinde()
{
    if (_contract.isEmpty() || _listings.empty())
        co_return false;
    QPointer<MarketBook> self(this);
    const std::shared_ptr<ApiService> api = _api;
    QString answer;
    try {
        answer = co_await api->quenmarkCall(_contract, Market::listingCount(), route(), _lane->pad);
    } catch (const std::exception &) {
        co_return false;
    }
    if (!self)
        co_return false;
    const QStringView digits = withoutHexPrefix(answer);
    // No answer is not a count of 0, which would condemn every listing held.
    if (digits.isEmpty())
        co_return false;
    const std::optional<BigInt> count = readHexNumber(digits);
    if (!count)
        co_return false;
    for (const auto &[id, listing] : _listings) {
        // Ids run below the count: with a count of 3 the ids 0, 1 and 2 can exist, and a held 3
        // cannot.
        if (BigInt(id) >= *count)
            co_return true;
    }
    co_return false;
}

// Returns true only when the book was emptied. One of three signs is enough: another chain mark, a
// contract that is no longer ours, or a listing past the chain's count.
QCoro::Task<bool> MarketBook::controleerKeten()
{
    QPointer<MarketBook> self(this);
    const QString mark = co_await _ketenMerk();
    if (!self || mark.isEmpty())
        co_return false;
    // An empty _keten means no mark was stored before, which is no change; the mark is then just
    // kept.
    const bool ketenAnders = !_keten.isEmpty() && _keten != mark;
    bool weg = false;
    if (!_contract.isEmpty()) {
        const bool ours = co_await _isOnzeMarkt(_contract);
        if (!self)
            co_return false;
        weg = !ours;
    }
    const bool voorbij = co_await _voorbijHetEinde();
    if (!self)
        co_return false;
    if (ketenAnders || weg || voorbij) {
        // The old mark must be taken before the next line overwrites it. When the mark itself did
        // not change, kOnbekend stands in its place.
        _cleared = ketenAnders ? _keten : kOnbekend;
        _keten = mark;
        _empty();
        _contract.clear();
        _tk.clear();
        Preferences::current().remove(_key());
        Q_EMIT changed();
        co_return true;
    }
    _keten = mark;
    co_return false;
}

} // namespace qm
