/*
 * Finds the ERC-721 tokens an owner holds by replaying transfer logs, and keeps the result for the
 * views. scan() fetches the logs, has uitLogs() reduce them to the owned items, asks each contract
 * for its name and decodes that with _leesTekst(), then stores the outcome and emits changed(). A
 * scan suspends at its network calls, so another scan or vergeet() can run in between; _generation
 * tells a resumed scan whether it may still write.
 */
#include "chain/nfts.h"

#include "crypto/abi.h"
#include "crypto/keccak.h"

#include <QHash>

namespace qm {

namespace {

std::optional<QString> textOf(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get<std::string>());
}

bool isHexAddressDigits(QStringView digits)
{
    return digits.size() == 40 && isHexDigits(digits);
}
} // namespace

NftBook::NftBook(ApiService *api, QObject *parent) : QObject(parent), _api(api) {}

const QString &NftBook::transferTopic()
{
    static const QString topic =
        QStringLiteral("0x") + bytesToHex(keccak256(asBytes("Transfer(address,address,uint256)")));
    return topic;
}

// Replays the logs in the order given, so they must be oldest first for the last receiver to be
// the present holder. topics[0] is not checked here: the caller must pass only logs of
// transferTopic().
NftVondst NftBook::uitLogs(const std::vector<Json> &logs, const QString &owner)
{
    struct Entry {
        QString receiver;
        BigInt id;
        QString contract;
    };
    QHash<QString, Entry> entries;
    QStringList order;
    std::int64_t count = 0;
    for (const Json &log : logs) {
        if (!log.is_object())
            continue;
        const Json topics = log.contains("topics") && log["topics"].is_array() ? log["topics"] : Json::array();
        if (topics.size() != 4)
            continue;
        const auto address = log.contains("address") ? textOf(log["address"]) : std::nullopt;
        const auto to = textOf(topics[2]);
        const auto idText = textOf(topics[3]);
        if (!address || !to || !idText)
            continue;
        const QString contract = address->toLower();
        if (!contract.startsWith(QStringLiteral("0x")) || !isHexAddressDigits(QStringView(contract).mid(2)))
            continue;
        const QStringView toDigits = withoutHexPrefix(*to);
        const QStringView idDigits = withoutHexPrefix(*idText);
        // A topic is one word; anything longer is not a log of this event.
        if (toDigits.size() < 40 || toDigits.size() > 64 || idDigits.size() > 64)
            continue;
        // An address fills the low 20 bytes of its 32-byte topic, so its 40 digits are the last of
        // the 64.
        const QStringView last40 = toDigits.right(40);
        if (!isHexAddressDigits(last40))
            continue;
        const auto id = readHexNumber(idDigits);
        if (!id)
            continue;
        // The id is written from the parsed number, so 0x1 and 0x01 make the same key.
        const QString key = contract + u':' + QString::fromStdString(id->str());
        if (!entries.contains(key))
            order.append(key);
        // A later log replaces the entry while order keeps its first place: a transfer from A to B
        // and then from B to C leaves C as receiver at the old position.
        entries.insert(key, Entry{QStringLiteral("0x") + last40.toString().toLower(), *id, contract});
        ++count;
    }
    NftVondst out;
    out.transfers = count;
    const QString me = owner.toLower();
    for (const QString &key : order) {
        const Entry &e = entries[key];
        if (e.receiver == me)
            out.items.push_back(NftItem{e.contract, e.id, QString()});
    }
    return out;
}

QString NftBook::_leesTekst(const QString &hex)
{
    const QStringView digits = withoutHexPrefix(hex);
    if (digits.size() < 128)
        return {};
    const auto total = static_cast<std::int64_t>(digits.size());
    const auto tooShort = [] { return FormatError(QStringLiteral("the answer is shorter than its text")); };
    const auto offset = readHexNumber(digits.left(64));
    if (!offset)
        throw FormatError(QStringLiteral("not a hex number"));
    // Every offset and length is checked against the answer before it is used.
    if (*offset > total)
        throw tooShort();
    // The offset counts bytes, and two digits make a byte. For "abc" with offset 32, lengthAt is
    // 64, start is 128, n is 3 and digits 128 to 133 are read. The comparison with total above
    // keeps the cast and the doubling within 64 bits.
    const std::int64_t lengthAt = 2 * static_cast<std::int64_t>(*offset);
    if (lengthAt + 64 > total)
        throw tooShort();
    const auto length = readHexNumber(digits.mid(static_cast<qsizetype>(lengthAt), 64));
    if (!length)
        throw FormatError(QStringLiteral("not a hex number"));
    if (*length > total)
        throw tooShort();
    const std::int64_t n = static_cast<std::int64_t>(*length);
    const std::int64_t start = lengthAt + 64;
    if (start + 2 * n > total)
        throw tooShort();
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const int hi = hexDigitValue(digits[static_cast<qsizetype>(start + 2 * i)]);
        const int lo = hexDigitValue(digits[static_cast<qsizetype>(start + 2 * i + 1)]);
        if (hi < 0 || lo < 0)
            throw FormatError(QStringLiteral("not a hex number"));
        bytes.append(static_cast<char>(hi * 16 + lo));
    }
    return QString::fromUtf8(bytes);
}

void NftBook::vergeet()
{
    // Makes newest() false in a scan still under way. That scan then returns without touching
    // _busy, so _busy is cleared here.
    ++_generation;
    _owner.reset();
    _items.clear();
    _error.reset();
    _transfersSeen = 0;
    _busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> NftBook::scan(QString owner)
{
    if (_busy && _owner == owner)
        co_return;
    // Another owner's items and error are never shown for this one.
    if (_owner != owner) {
        _items.clear();
        _transfersSeen = 0;
    }
    // Taken before the first wait, so an earlier scan for another owner finds a different number
    // when it resumes and drops its result.
    const std::uint64_t generation = ++_generation;
    _owner = owner;
    _busy = true;
    _error.reset();
    Q_EMIT changed();
    QPointer<NftBook> self(this);
    const QPointer<ApiService> api = _api;
    // self is tested first because the book may have been destroyed during a wait, and _generation
    // can then no longer be read.
    const auto newest = [&] { return self && _generation == generation; };
    try {
        if (!api)
            throw Error(QStringLiteral("no network service"));
        const std::vector<Json> logs = co_await api->quenmarkLogs(transferTopic(), Route::ordinary);
        if (!newest())
            co_return;
        NftVondst found = uitLogs(logs, owner);
        QHash<QString, QString> names;
        for (const NftItem &item : found.items) {
            if (names.contains(item.contract))
                continue;
            QString name;
            try {
                if (!api)
                    throw Error(QStringLiteral("no network service"));
                const QString answer = co_await api->quenmarkCall(item.contract, Erc::name(), Route::ordinary);
                name = _leesTekst(answer);
            } catch (const std::exception &) {
                // A failed name() costs only the name. The empty text goes into names too, so the
                // contract is not asked again in this scan.
                name.clear();
            }
            if (!newest())
                co_return;
            names.insert(item.contract, name);
        }
        for (NftItem &item : found.items)
            item.name = names.value(item.contract);
        // Equal names keep the first-seen order of uitLogs(); items without a name come first.
        std::stable_sort(found.items.begin(), found.items.end(),
                         [](const NftItem &a, const NftItem &b) { return a.name < b.name; });
        // Replaced only after the last wait, so a failure on the way leaves the owner's earlier
        // items and count.
        _items = std::move(found.items);
        _transfersSeen = found.transfers;
    } catch (const std::exception &e) {
        if (!newest())
            co_return;
        _error = displayText(e);
    }
    _busy = false;
    Q_EMIT changed();
}

} // namespace qm
