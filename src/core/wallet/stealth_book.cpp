#include "wallet/stealth_book.h"

#include "base/error.h"
#include "base/json_grens.h"
#include "crypto/abi.h"
#include "crypto/keccak.h"
#include "crypto/vault.h"
#include "net/onion.h"
#include "platform/preferences.h"

#include <QCoroFuture>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <limits>

namespace qm {

namespace {

Preferences &stealthPrefs() { return Preferences::current(); }

// A one-time address not asked about for want of Tor (its text: StealthBook::torNodig).
QM_DECLARE_ERROR(ZonderTor);

const char kFoundDomain[] = "quenmark/stealth/found/v1";

// The key the finds of these keys are sealed under: of the view key, which recognises them.
SecretBytes zegelVan(const StealthKeys &keys)
{
    Bytes material = concat({asBytes(kFoundDomain), keys.view()});
    SecretBytes key(keccak256(material));
    wipe(material.data(), material.size());
    return key;
}

// The block of a log as the node gives it; none when it does not read.
std::optional<std::int64_t> logBlok(const Json &log)
{
    const auto block = log.find("blockNumber");
    if (block == log.end() || !block->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(block->get<std::string>());
    const QStringView digits = withoutHexPrefix(text);
    if (digits.isEmpty() || digits.size() > 15 || !isHexDigits(digits))
        return std::nullopt;
    return static_cast<std::int64_t>(digits.toLongLong(nullptr, 16));
}

// Hex digits as a number that must stay below 2^62 (offsets, lengths and block numbers of an
// answer). Anything else is none: no answer can ask for a huge offset.
std::optional<std::int64_t> smisHexDigits(QStringView digits)
{
    if (digits.isEmpty() || !isHexDigits(digits))
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    if (digits.size() > 15)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A wei amount as the node writes it ("0x" + hex; "" or "0x" is zero). More than 256 bits is
// no balance at all.
BigInt weiOf(const QString &text)
{
    QStringView digits = withoutHexPrefix(text);
    if (!isHexDigits(digits))
        throw FormatError(QStringLiteral("the chain gave no readable balance: ") + text.left(80));
    while (!digits.isEmpty() && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    if (digits.size() > 64)
        throw FormatError(QStringLiteral("the chain gave no readable balance: ") + text.left(80));
    // Every digit was checked above; no digits left (all zeros) is 0.
    return readHexNumber(digits).value_or(0);
}

} // namespace

// ---- the announcer contract

const QString &StealthAnnouncer::announce()
{
    static const QString selector = Erc::selector(QStringLiteral("announce(address,bytes,bytes1)"));
    return selector;
}

const QString &StealthAnnouncer::topic()
{
    static const QString value =
        QStringLiteral("0x") + bytesToHex(keccak256(asBytes("Announcement(address,bytes,bytes1)")));
    return value;
}

QString StealthAnnouncer::calldata(const StealthPayment &payment)
{
    if (payment.ephemeral.size() != 33)
        throw FormatError(QStringLiteral("an ephemeral key is 33 bytes"));
    const QString tag = QStringLiteral("%1").arg(payment.viewTag & 0xff, 2, 16, QLatin1Char('0'));
    QString data = announce();
    data += Erc::word(payment.address);
    data += getalVan(0x60);
    data += tag + QString(62, QLatin1Char('0'));
    data += getalVan(33);
    data += bytesToHex(payment.ephemeral) + QString(62, QLatin1Char('0'));
    return data;
}

// ---- the book

StealthBook::StealthBook(ApiService &api, QObject *parent) : QObject(parent), _api(api) {}

StealthBook::~StealthBook() = default;

QCoro::Task<> StealthBook::load()
{
    try {
        _scannedTo = std::max<std::int64_t>(0, stealthPrefs().getInt(kScannedToKey).value_or(0));
        _selfWalked = std::max<std::int64_t>(0, stealthPrefs().getInt(kSelfWalkedKey).value_or(0));
    } catch (const std::exception &) {
        // An unreadable store leaves the start values; the next scan and walk write them anew.
    }
    emit changed();
    co_return;
}

std::optional<StealthHint> StealthBook::_readAnnouncement(const Json &log)
{
    try {
        if (!log.is_object())
            return std::nullopt;
        const auto topics = log.find("topics");
        if (topics == log.end() || !topics->is_array() || topics->size() < 2)
            return std::nullopt;
        for (const Json &t : *topics) {
            if (!t.is_string())
                return std::nullopt;
        }
        const QString topic1 = QString::fromStdString((*topics)[1].get<std::string>());
        if (topic1.size() < 40)
            return std::nullopt;
        const QString address = topic1.right(40);
        if (!isHexDigits(address))
            return std::nullopt;

        const auto dataField = log.find("data");
        if (dataField == log.end() || !dataField->is_string())
            return std::nullopt;
        const QString dataText = QString::fromStdString(dataField->get<std::string>());
        const QStringView data = withoutHexPrefix(dataText);
        const qsizetype size = data.size();
        if (size < 66)
            return std::nullopt;
        const auto offset = smisHexDigits(data.mid(0, 64));
        const auto tag = smisHexDigits(data.mid(64, 2));
        if (!offset || !tag)
            return std::nullopt;
        // The length word and the 33 key bytes must lie wholly inside the data.
        const std::int64_t at = 2 * *offset;
        if (at + 130 > size)
            return std::nullopt;
        const auto length = smisHexDigits(data.mid(at, 64));
        if (!length || *length != 33)
            return std::nullopt;
        const QStringView keyHex = data.mid(at + 64, 66);
        if (!isHexDigits(keyHex))
            return std::nullopt;

        const auto blockField = log.find("blockNumber");
        if (blockField == log.end() || !blockField->is_string())
            return std::nullopt;
        const QString blockText = QString::fromStdString(blockField->get<std::string>());
        const auto block = smisHexDigits(withoutHexPrefix(blockText));
        if (!block)
            return std::nullopt;

        StealthHint hint;
        hint.address = QStringLiteral("0x") + address.toLower();
        hint.ephemeral = hexToBytes(keyHex.toString());
        hint.viewTag = static_cast<int>(*tag);
        hint.block = *block;
        return hint;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::vector<StealthHint> StealthBook::_recogniseAll(const std::vector<Json> &logs, const StealthKeys &keys)
{
    std::vector<StealthHint> matches;
    for (const Json &log : logs) {
        std::optional<StealthHint> hint = _readAnnouncement(log);
        if (!hint)
            continue;
        const std::optional<QString> address = keys.recognise(hint->ephemeral, hint->viewTag);
        if (address && *address == hint->address)
            matches.push_back(std::move(*hint));
    }
    return matches;
}

QString StealthBook::torNodig()
{
    return QStringLiteral("your one-time addresses need Tor. Without it the node sees one connection ask about all "
                          "of them, and that ties them to each other and to you. Turn on Orbot with this app in its "
                          "tunnel — until then their balances are not read.");
}

QCoro::Task<BigInt> StealthBook::_balanceOf(QString address, Route route)
{
    QString text;
    try {
        text = co_await _api.quenmarkBalance(address, route);
    } catch (const OnionException &) {
        throw ZonderTor(torNodig());
    }
    co_return weiOf(text);
}

void StealthBook::_removeAddress(const QString &address)
{
    _found.erase(std::remove_if(_found.begin(), _found.end(),
                                [&](const FoundPayment &p) { return p.address == address; }),
                 _found.end());
}

void StealthBook::_storeSelfWalked()
{
    try {
        stealthPrefs().setInt(kSelfWalkedKey, _selfWalked);
    } catch (const std::exception &) {
        // The walk finds the number again next time.
    }
}

QCoro::Task<QStringList> StealthBook::discoverAnnouncers(QStringList candidates)
{
    QPointer<StealthBook> self(this);
    const QString needle = StealthAnnouncer::announce().mid(2);
    QStringList result;
    for (const QString &candidate : candidates) {
        QString code;
        try {
            code = co_await _api.quenmarkCode(candidate, Route::ordinary);
        } catch (const std::exception &) {
            if (!self)
                co_return result;
            continue;
        }
        if (!self)
            co_return result;
        if (code.contains(needle, Qt::CaseInsensitive))
            result.append(candidate);
    }
    if (!result.isEmpty() && _announcer.isEmpty()) {
        _announcer = result.first();
        emit changed();
    }
    co_return result;
}

void StealthBook::vergrendel()
{
    ++_ronde;
    if (!_zegel && _sleutel.isEmpty() && _found.empty())
        return;
    // The key the finds are sealed under, and everything it opened: a scan that is still on its
    // way sees other keys in use and ends without keeping anything; the next scan of these keys,
    // after an unlock, opens them again.
    _zegel.reset();
    _sleutel.clear();
    _keten.clear();
    _ketenNagekeken = false;
    _found.clear();
    emit changed();
}

QString StealthBook::gevondenSleutel(const StealthKeys &keys)
{
    const Bytes vinger = keccak256(zegelVan(keys));
    return kFoundKey + QLatin1Char('_') + bytesToHex(ByteView(vinger).first(8));
}

void StealthBook::_laadVoor(const StealthKeys &keys)
{
    const QString sleutel = gevondenSleutel(keys);
    if (sleutel == _sleutel)
        return;
    // Nothing of the keys before stays listed under these.
    _found.clear();
    _sleutel = sleutel;
    _zegel = zegelVan(keys);
    _scannedTo = 0;
    _logsRead = 0;
    _keten.clear();
    _ketenNagekeken = false;
    const std::optional<QString> sealed = stealthPrefs().getString(sleutel);
    if (!sealed)
        return;
    try {
        const Json doc = leesJsonBegrensd<Json>(openMetSleutel(*sealed, *_zegel).toStdString());
        if (!doc.is_object())
            throw FormatError(QStringLiteral("not an object"));
        std::vector<FoundPayment> found;
        const auto list = doc.find("v");
        for (const Json &v : list != doc.end() && list->is_array() ? *list : Json::array()) {
            FoundPayment p;
            p.address = QString::fromStdString(v.value("a", std::string()));
            p.ephemeral = hexToBytes(QString::fromStdString(v.value("e", std::string())));
            const auto block = v.find("b");
            const bool adres = p.address.size() == 42 && p.address.startsWith(QLatin1String("0x"))
                && isHexDigits(QStringView(p.address).mid(2));
            if (!adres || p.ephemeral.size() != 33 || block == v.end())
                throw FormatError(QStringLiteral("a kept payment does not read"));
            p.block = heelGetalVan(*block).value_or(0);
            found.push_back(std::move(p));
        }
        const auto tot = doc.find("tot");
        const auto gelezen = doc.find("gelezen");
        _found = std::move(found);
        _scannedTo = tot == doc.end() ? 0 : std::max<std::int64_t>(0, heelGetalVan(*tot).value_or(0));
        _logsRead = gelezen == doc.end() ? 0 : std::max<std::int64_t>(0, heelGetalVan(*gelezen).value_or(0));
        _keten = QString::fromStdString(doc.value("keten", std::string()));
    } catch (const std::exception &) {
        // What does not read is read again from the chain: the scan starts at block 0.
        _found.clear();
        _scannedTo = 0;
        _logsRead = 0;
    }
}

void StealthBook::_bewaar()
{
    if (!_zegel)
        return;
    Json list = Json::array();
    for (const FoundPayment &p : _found) {
        if (p.selfIndex)
            continue;
        list.push_back(Json{{"a", p.address.toStdString()}, {"e", bytesToHexStd(p.ephemeral)}, {"b", p.block}});
    }
    Json doc = Json::object();
    doc["tot"] = _scannedTo;
    doc["keten"] = _keten.toStdString();
    doc["gelezen"] = _logsRead;
    doc["v"] = std::move(list);
    try {
        stealthPrefs().setString(_sleutel, verzegelMetSleutel(QString::fromStdString(doc.dump()), *_zegel));
        stealthPrefs().setInt(kScannedToKey, _scannedTo);
    } catch (const std::exception &) {
        // Found again by the next scan, which starts from the height kept before.
    }
}

QCoro::Task<> StealthBook::scan(StealthKeys keys, Route adressen)
{
    QPointer<StealthBook> self(this);
    ++_running;
    _error.reset();
    _laadVoor(keys);
    emit changed();
    const QString sleutel = _sleutel;
    try {
        std::optional<QString> address;
        if (!_announcer.isEmpty())
            address = _announcer;
        const std::uint64_t height = co_await _api.quenmarkHeight(Route::ordinary);
        if (!self)
            co_return;
        // A height kept from a chain that started over would pass over its payments.
        if (!_ketenNagekeken && _sleutel == sleutel) {
            const QString mark = co_await _api.ketenMerk(Route::ordinary);
            if (!self)
                co_return;
            if (_sleutel == sleutel) {
                if (mark != _keten) {
                    std::erase_if(_found, [](const FoundPayment &p) { return !p.selfIndex; });
                    _scannedTo = 0;
                    _logsRead = 0;
                    _keten = mark;
                }
                _ketenNagekeken = true;
            }
        }
        // A kept height above the chain's was given by a node that ran ahead of it or lied: which
        // blocks below it were read cannot be told, so the scan reads from block 0 again (a payment
        // listed already is not listed twice) rather than pass over the chain up to that height.
        if (_sleutel == sleutel
            && _scannedTo > std::int64_t(std::min<std::uint64_t>(height, std::numeric_limits<std::int64_t>::max()))) {
            _scannedTo = 0;
            _logsRead = 0;
        }
        const std::int64_t from = _scannedTo > 5 ? _scannedTo - 5 : 0;
        // The addresses whose balance this scan has read.
        QSet<QString> gelezen;
        // Tor did not get through: no further one-time address is asked about.
        bool zonderTor = false;
        LogLezer lezer(StealthAnnouncer::topic(), address, from, height, Route::ordinary, QStringLiteral("/"));
        // Another scan that took up other keys meanwhile ends this one.
        while (!lezer.klaar() && _sleutel == sleutel) {
            LogDeel deel = co_await lezer.volgende();
            if (!self)
                co_return;
            std::erase_if(deel.logs, [](const Json &log) { return !log.is_object(); });
            // Counted once: the blocks read again below the kept height were counted before.
            const std::int64_t kept = _scannedTo;
            const auto nieuw = std::count_if(deel.logs.begin(), deel.logs.end(), [kept](const Json &log) {
                const std::optional<std::int64_t> block = logBlok(log);
                return !block || *block > kept;
            });
            // One point multiplication per announcement: off the event loop. The worker gets copies.
            auto work = [logs = std::move(deel.logs), keys]() { return _recogniseAll(logs, keys); };
            std::vector<StealthHint> matches = co_await QtConcurrent::run(std::move(work));
            if (!self)
                co_return;
            if (_sleutel != sleutel)
                break;
            for (const StealthHint &hint : matches) {
                const auto listed = std::find_if(_found.begin(), _found.end(),
                                                 [&](const FoundPayment &p) { return p.address == hint.address; });
                if (listed != _found.end() && !listed->selfIndex)
                    continue;
                // Found without Tor: listed all the same, its balance not known.
                std::optional<BigInt> balance;
                if (!zonderTor) {
                    try {
                        balance = co_await _balanceOf(hint.address, adressen);
                    } catch (const ZonderTor &) {
                        zonderTor = true;
                    }
                }
                if (!self)
                    co_return;
                if (_sleutel != sleutel)
                    break;
                // A walk may have listed the same address meanwhile.
                _removeAddress(hint.address);
                FoundPayment payment;
                payment.address = hint.address;
                payment.ephemeral = hint.ephemeral;
                payment.block = hint.block;
                payment.balance = std::move(balance);
                _found.push_back(std::move(payment));
                if (!zonderTor)
                    gelezen.insert(hint.address);
            }
            if (_sleutel != sleutel)
                break;
            _logsRead += static_cast<std::int64_t>(nieuw);
            _scannedTo = std::max(_scannedTo, deel.tot);
            _bewaar();
            emit changed();
        }

        // What earlier scans found: its balance now.
        QStringList eerder;
        for (const FoundPayment &p : _found)
            if (!p.selfIndex && !gelezen.contains(p.address))
                eerder << p.address;
        for (const QString &adres : eerder) {
            if (_sleutel != sleutel || zonderTor)
                break;
            BigInt balance;
            try {
                balance = co_await _balanceOf(adres, adressen);
            } catch (const ZonderTor &) {
                zonderTor = true;
            }
            if (!self)
                co_return;
            if (zonderTor)
                break;
            for (FoundPayment &p : _found) {
                if (p.address == adres && !p.selfIndex) {
                    FoundPayment updated = p;
                    updated.balance = balance;
                    p = std::move(updated);
                }
            }
        }
        if (zonderTor)
            _error = torNodig();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        _error = displayText(error);
    }
    --_running;
    emit changed();
}

QCoro::Task<> StealthBook::scanSelfPayments(SelfPaymentAt paymentAt, Route adressen)
{
    QPointer<StealthBook> self(this);
    ++_running;
    _error.reset();
    emit changed();
    const std::uint64_t ronde = _ronde;
    // One more than the highest number in use seen by this walk (0: none).
    std::int64_t walked = 0;
    bool complete = false;
    try {
        int gap = 0;
        std::int64_t j = 0;
        while (gap < kSelfGap && j < kSelfLimit) {
            std::optional<StealthPayment> payment = paymentAt ? paymentAt(j) : std::nullopt;
            if (!payment)
                break;
            BigInt balance = co_await _balanceOf(payment->address, adressen);
            if (!self)
                co_return;
            std::uint64_t nonce = 0;
            try {
                nonce = co_await _api.quenmarkNonce(payment->address, adressen);
            } catch (const OnionException &) {
                throw ZonderTor(torNodig());
            }
            if (!self)
                co_return;
            // Locked meanwhile: what the wallet's numbers pay to is not listed any more.
            if (_ronde != ronde)
                break;
            ++j;
            // Funded by this device: in use, also while the chain does not show it yet.
            const bool noted = std::any_of(_found.begin(), _found.end(), [&](const FoundPayment &p) {
                return p.selfIndex == j - 1 && p.address == payment->address;
            });
            if (balance != 0 || nonce != 0 || noted) {
                walked = j;
                _selfWalked = std::max(_selfWalked, j);
                if (balance != 0 || nonce != 0)
                    _removeAddress(payment->address);
                if (balance != 0) {
                    FoundPayment found;
                    found.address = payment->address;
                    found.ephemeral = payment->ephemeral;
                    found.block = 0;
                    found.balance = std::move(balance);
                    found.selfIndex = j - 1;
                    _found.push_back(std::move(found));
                    emit changed();
                }
                gap = 0;
            } else {
                ++gap;
            }
        }
        complete = gap >= kSelfGap || j >= kSelfLimit;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        _error = displayText(error);
    }
    // A walk that ran to its end knows where the next free number is, also when it saw none in
    // use: a higher number kept from another account would lie beyond the reach of later walks.
    if (complete)
        _selfWalked = walked;
    _storeSelfWalked();
    --_running;
    emit changed();
}

QCoro::Task<> StealthBook::refreshBalances(Route adressen)
{
    QPointer<StealthBook> self(this);
    bool zonderTor = false;
    for (std::size_t i = 0; i < _found.size() && !zonderTor; ++i) {
        const QString address = _found[i].address;
        try {
            BigInt balance = co_await _balanceOf(address, adressen);
            if (!self)
                co_return;
            // The list may have been rebuilt meanwhile: only the same address at the same place
            // takes the new balance.
            if (i < _found.size() && _found[i].address == address) {
                FoundPayment updated = _found[i];
                updated.balance = std::move(balance);
                _found[i] = std::move(updated);
            }
        } catch (const ZonderTor &) {
            // Without Tor none of them is asked about: the balances shown are the last ones read.
            if (!self)
                co_return;
            zonderTor = true;
        } catch (const std::exception &) {
            if (!self)
                co_return;
        }
    }
    if (zonderTor)
        _error = torNodig();
    else if (_error == torNodig())
        _error.reset();
    emit changed();
}

void StealthBook::noteerSaldo(const QString &address, const std::optional<BigInt> &balance)
{
    bool changedOne = false;
    for (FoundPayment &p : _found) {
        if (p.address != address)
            continue;
        FoundPayment updated = p;
        updated.balance = balance;
        p = std::move(updated);
        changedOne = true;
    }
    if (changedOne)
        emit changed();
}

void StealthBook::noteerEigenBetaling(const StealthPayment &payment, std::int64_t j, const std::optional<BigInt> &balance)
{
    _removeAddress(payment.address);
    FoundPayment found;
    found.address = payment.address;
    found.ephemeral = payment.ephemeral;
    found.block = 0;
    found.balance = balance;
    found.selfIndex = j;
    _found.push_back(std::move(found));
    if (_selfWalked < j + 1) {
        _selfWalked = j + 1;
        _storeSelfWalked();
    }
    emit changed();
}

} // namespace qm
