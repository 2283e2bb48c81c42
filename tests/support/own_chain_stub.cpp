/*
 * Plays an own-chain node that speaks JSON-RPC over HTTP on loopback. A Connection cuts requests
 * out of its socket's bytes, and handle() records them, checks the key and passes each call to
 * answerOne(). There an injected fault comes first, then fixed results, refusals, the stub's own
 * qm_ answers, routed chains, own senders and last the plain upstream. Upstream answers arrive
 * through callbacks, so a shared counter holds the HTTP answer back until the last call is in.
 * Sending, receipts, logs and the history share two maps between own-chain hashes and anvil
 * hashes.
 */
#include "own_chain_stub.h"
#include "legacy_tx_reader.h"

#include "crypto/keccak.h"
#include <bit>

#include "crypto/keccak.h"
#include "crypto/wallet_key.h"

#include "legacy_tx_reader.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace qm::test {

using nlohmann::json;

namespace {

// The id of the call goes back unchanged so that the client can match the answer; callers pass
// null where no id could be read.
json rpcErrorAnswer(const json &id, int code, const std::string &message)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Connection::next() looks for the exact text of the keep-alive line and rewrites it when the
// client wants the connection closed, so the spelling here and there must stay the same.
QByteArray httpAnswer(int status, const QByteArray &body, bool keepAlive)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n"
        + "Content-Type: application/json\r\n"
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
        + (keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n" + body;
}

// rfind with position 0 tests for a prefix. A client's debug_ call is not passed on, although
// answerOwnSender() itself sends one upstream.
bool forwarded(const std::string &method)
{
    return method.rfind("eth_", 0) == 0 || method.rfind("net_", 0) == 0 || method.rfind("web3_", 0) == 0
        || method.rfind("anvil_", 0) == 0 || method.rfind("evm_", 0) == 0;
}

} // namespace

// ---- faults

OwnChainStub::Fault OwnChainStub::Fault::rpcError(int code, const std::string &message, int times)
{
    // With a positive `times`, takeFault() counts the fault down and drops it at zero; with zero
    // or less it stays at the front of its queue, before later ones, until reset().
    Fault f;
    f.error = json{{"code", code}, {"message", message}};
    f.times = times;
    return f;
}

OwnChainStub::Fault OwnChainStub::Fault::nullResult(int times)
{
    // The result is set and holds a JSON null. That differs from an unset result, with which
    // answerOne() would go on to the normal answer.
    Fault f;
    f.result = json(nullptr);
    f.times = times;
    return f;
}

OwnChainStub::Fault OwnChainStub::Fault::http(int status, QByteArray body, int times)
{
    // The status applies to the whole HTTP answer: one such fault on one call of a batch replaces
    // the answers to all the others.
    Fault f;
    f.httpStatus = status;
    f.body = std::move(body);
    f.times = times;
    return f;
}

OwnChainStub::Fault OwnChainStub::Fault::lostAnswer(int times)
{
    // forwardFirst lets the call take its normal way and swaps the answer afterwards. A
    // transaction sent under this fault can therefore be on the chain while the client sees an
    // error.
    Fault f;
    f.error = json{{"code", -32603}, {"message", "the connection was reset before the answer came"}};
    f.forwardFirst = true;
    f.times = times;
    return f;
}

OwnChainStub::Fault OwnChainStub::Fault::lostOnTheWayBack(int times)
{
    // The call is carried out as with lostAnswer(), but the loss shows as an HTTP status instead
    // of a JSON-RPC error.
    Fault f;
    f.httpStatus = 502;
    f.body = "bad gateway";
    f.forwardFirst = true;
    f.times = times;
    return f;
}

OwnChainStub::Fault OwnChainStub::Fault::slow(std::chrono::milliseconds delay, int times)
{
    // No error, result or status is set, so the call gets its normal answer and just the sending
    // of it waits.
    Fault f;
    f.delay = delay;
    f.times = times;
    return f;
}

OwnChainStub::Fault OwnChainStub::Fault::held(int times)
{
    // The answer is worked out normally and then kept until releaseHeld().
    Fault f;
    f.heldBack = true;
    f.times = times;
    return f;
}

QByteArray OwnChainStub::Request::header(const QByteArray &name) const
{
    // The first match wins. A missing header and an empty one look the same to the caller.
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

// ---- one client connection: HTTP/1.1 requests one after another (keep-alive), answered in order

class OwnChainStub::Connection : public QObject {
public:
    // The stub owns the connection and the connection owns the socket, so deleting either owner
    // cleans up below it. The call of next() at the end picks up bytes that arrived before
    // readyRead was connected, for which no signal would come any more.
    Connection(OwnChainStub *stub, QTcpSocket *socket) : QObject(stub), _stub(stub), _socket(socket)
    {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QIODevice::readyRead, this, [this] { next(); });
        connect(socket, &QAbstractSocket::disconnected, this, [this] { deleteLater(); });
        next();
    }

private:
    // Takes at most one whole request out of the buffer and hands it to the stub. Bytes of a
    // following request stay in the buffer for the next call.
    void next()
    {
        // While an answer is pending nothing is read, which keeps the answers in the order of the
        // requests. A readyRead that comes in that time returns here, and the call of next() after
        // the answer makes up for it.
        if (!_socket || _busy)
            return;
        _buffer += _socket->readAll();
        // Without the blank line the head is not complete; the bytes stay in the buffer until more
        // arrive.
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = _buffer.first(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.httpMethod = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].first(colon).trimmed(), lines[i].sliced(colon + 1).trimmed()});
        }
        // Without the header the number is 0, so a GET is complete once its head is. The 4 is the
        // size of the blank line's marker: with the marker at 100 and a length of 20, 124 bytes
        // must be there.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (_buffer.size() < end + 4 + length)
            return;
        request.body = _buffer.sliced(end + 4, length);
        _buffer.remove(0, end + 4 + length);
        // HTTP/1.1 keeps a connection open unless told otherwise; for HTTP/1.0 the stub closes it
        // whatever the header says.
        const bool keepAlive = request.header("Connection").toLower() != "close"
            && !first.value(2).startsWith("HTTP/1.0");
        _busy = true;
        // The answer can come long after the request, from the upstream or from releaseHeld(), and
        // the client may have hung up by then. The guarded pointer makes such a late answer do
        // nothing.
        QPointer<Connection> self(this);
        _stub->handle(request, [self, keepAlive](QByteArray answer) {
            if (!self || !self->_socket)
                return;
            // The status line and body are built by handle(); the connection header is ours.
            self->_socket->write(answer.replace("\r\nConnection: keep-alive\r\n",
                                                keepAlive ? "\r\nConnection: keep-alive\r\n"
                                                          : "\r\nConnection: close\r\n"));
            // Cleared before next() runs, which would otherwise return at once and leave a request
            // that is already in the buffer unanswered.
            self->_busy = false;
            if (!keepAlive) {
                self->_socket->disconnectFromHost();
                return;
            }
            // A request that arrived during the wait raises no new signal, so it is looked for
            // here.
            self->next();
        });
    }

    // The stub is also the parent of this object.
    OwnChainStub *_stub;
    QPointer<QTcpSocket> _socket;
    // Bytes received and not yet used: a part of a request, or requests sent ahead of their
    // answers.
    QByteArray _buffer;
    // True from handing a request to the stub until its answer is written.
    bool _busy = false;
};

// ---- the stub

OwnChainStub::OwnChainStub(Options options, QObject *parent)
    : QObject(parent), _options(std::move(options)), _keys(_options.keys)
{
    // A given URL wins over an anvil of the stub's own. With neither, the upstream stays empty and
    // answerOne() answers forwarded methods with "does not exist".
    if (!_options.upstreamUrl.isEmpty()) {
        _upstream = _options.upstreamUrl;
    } else if (_options.anvilChainId) {
        _anvil = std::make_unique<AnvilPeer>(*_options.anvilChainId, _options.anvilArgs);
        _upstream = _anvil->url();
    }
    // A proxy set for the application must not catch the stub's calls to its upstream.
    _network.setProxy(QNetworkProxy::NoProxy);
    // Port 0 lets the system choose a free port, so several stubs can run side by side.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("OwnChainStub: cannot listen on loopback");
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        // Several clients can be waiting behind one signal, hence the loop.
        while (QTcpSocket *socket = _server.nextPendingConnection())
            new Connection(this, socket);
    });
}

OwnChainStub::~OwnChainStub() = default;

QString OwnChainStub::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Copies the upstream's height into the status once; blocks that come later do not move it until
// the next call.
void OwnChainStub::syncHeight()
{
    if (_upstream.isEmpty())
        throw std::runtime_error("OwnChainStub::syncHeight: no upstream");
    const json height = jsonRpc(_upstream, "eth_blockNumber");
    // The status may have been set to something that is not an object, to which no member could be
    // added.
    if (!_status.is_object())
        _status = json::object();
    _status["height"] = static_cast<std::int64_t>(quantity(height));
}

// Puts back what a test can set or count. The block index and the hash maps stay, since they
// describe the upstream chain, which goes on unchanged; held answers stay too and still wait for
// releaseHeld().
void OwnChainStub::reset()
{
    _keys = _options.keys;
    _status = {{"height", 0}};
    _accounts = json::array();
    _history = json::array();
    _health.reset();
    _snapshot = nullptr;
    _fixed.clear();
    _faults.clear();
    _batchFilter = nullptr;
    _answerFilter = nullptr;
    _requestHook = nullptr;
    _requests.clear();
    _senderAliases.clear();
    _stampsChecked = 0;
    _stampsRefused = 0;
    _refuseLeft = 0;
    _refused.clear();
    _routes.clear();
    _routedHashes.clear();
    _historyFromChain = false;
}

// One direction is enough to save: restoreOwnSenderHashes() builds both maps from it.
json OwnChainStub::ownSenderHashes() const
{
    json hashes = json::object();
    for (const auto &[own, anvil] : _anvilHash)
        hashes[own] = anvil;
    return hashes;
}

// Adds to the hashes already known and replaces those with the same key; nothing is removed first.
void OwnChainStub::restoreOwnSenderHashes(const json &hashes)
{
    if (!hashes.is_object())
        throw std::runtime_error("the own-chain hashes are not an object");
    for (const auto &[own, anvil] : hashes.items()) {
        if (!anvil.is_string())
            throw std::runtime_error("the anvil hash of " + own + " is not text");
        // Both directions are needed: _anvilHash turns a client's question into one anvil can
        // answer, and _ownHash turns the hashes in anvil's answers back.
        _anvilHash[own] = anvil.get<std::string>();
        _ownHash[anvil.get<std::string>()] = own;
    }
}

// ---- the history from the chain

namespace {

// Compared with text that went through lowerText(), so it must stay in lower case.
const std::string kTransferTopic = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";

// Anything but text gives an empty string, so a null or missing member simply matches no address
// or topic instead of throwing.
std::string lowerText(const json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()).toLower().toStdString() : std::string();
}

// A record without a whole block number counts as block 0 and so lands at the end of the history.
std::int64_t blockNumberOf(const json &record)
{
    const json number = record.value("blockNumber", json());
    return number.is_number_integer() ? number.get<std::int64_t>() : 0;
}

// The address in the last 20 bytes of a 32-byte topic.
std::string topicAddress(const json &topic)
{
    const std::string text = lowerText(topic);
    // A topic is "0x" and 64 digits, 66 characters. Cutting 26 removes the "0x" and the 24 digits
    // of padding and leaves the 40 digits of the address.
    return text.size() == 66 ? "0x" + text.substr(26) : std::string();
}

} // namespace

// Gathers from two sides at once: the records of the upstream chain, read into the index by
// readChain(), and the qm_history of each routed chain. Whichever side comes in last sends the
// merged list.
void OwnChainStub::answerHistory(const json &params, const json &id, std::function<void(json)> done)
{
    const auto with = [id](const char *member, json value) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {member, std::move(value)}};
    };
    if (!params.is_array() || params.empty() || !params[0].is_string()
        || (params.size() > 1 && !params[1].is_number_integer())) {
        done(rpcErrorAnswer(id, -32602, "qm_history takes an address and a limit"));
        return;
    }
    const std::string address = lowerText(params[0]);
    // Without a second parameter the limit is 50; a negative one becomes 0 and gives an empty
    // list.
    const std::int64_t limit = std::max<std::int64_t>(0, params.size() > 1 ? params[1].get<std::int64_t>() : 50);
    // The routed chains' own records, asked while the blocks are read.
    std::set<QString> routes;
    // Several addresses can lead to the same chain. The set asks each chain once, as its records
    // would otherwise appear twice.
    for (const auto &[routed, url] : _routes)
        routes.insert(url);
    // Lives in a shared pointer, because the callbacks that fill it run after answerHistory() has
    // returned.
    struct Gather {
        std::vector<json> routed;
        std::size_t left = 0;
        bool chainDone = false;
    };
    auto gather = std::make_shared<Gather>();
    gather->left = routes.size();
    QPointer<OwnChainStub> self(this);
    // Runs after every source and returns early until the last one. With two routed chains it is
    // called three times, and the third call sends the answer.
    auto finish = [self, gather, address, limit, done, with] {
        if (!self || gather->left > 0 || !gather->chainDone)
            return;
        std::vector<json> mine;
        // The index is in chain order, so walking it from the back puts the latest record first;
        // the stable sort keeps that order among records of the same block.
        for (auto it = self->_index.records.rbegin(); it != self->_index.records.rend(); ++it) {
            const std::string from = (*it)["from"].get<std::string>();
            const std::string to = (*it)["to"].is_string() ? (*it)["to"].get<std::string>() : std::string();
            if (from != address && to != address)
                continue;
            json record = *it;
            // A transfer from an address to itself counts as "out", and is listed once.
            record["direction"] = from == address ? "out" : "in";
            mine.push_back(std::move(record));
        }
        for (json &record : gather->routed) {
            // A routed record without a time borrows that of the block with the same number on the
            // upstream chain, if that block has been read.
            const auto time = self->_index.times.find(blockNumberOf(record));
            if (!record.contains("timestamp") && time != self->_index.times.end())
                record["timestamp"] = time->second;
            mine.push_back(std::move(record));
        }
        // Newest first; the chain's own order within a block.
        std::stable_sort(mine.begin(), mine.end(), [](const json &a, const json &b) {
            return blockNumberOf(a) > blockNumberOf(b);
        });
        // The cut comes after the sort, so the oldest records are the ones that drop out,
        // whichever chain they are from.
        if (std::int64_t(mine.size()) > limit)
            mine.resize(std::size_t(limit));
        done(with("result", json(std::move(mine))));
    };
    for (const QString &url : routes) {
        upstreamAt(url, "qm_history", json::array({address, limit}), [gather, finish](json answer) {
            // A chain that fails or answers with something else adds no records. It is still
            // counted as done below, since the history would otherwise never be sent.
            if (answer.contains("result") && answer["result"].is_array())
                for (json &record : answer["result"])
                    if (record.is_object())
                        gather->routed.push_back(std::move(record));
            --gather->left;
            finish();
        });
    }
    readChain([gather, finish] {
        // Set before finish() looks at it; with no routed chains this call is the one that sends
        // the answer.
        gather->chainDone = true;
        finish();
    });
}

// Brings the index up to the upstream's height, then calls `then`. Questions that come during a
// reading join the waiting list instead of starting a second one, which would enter the same
// blocks twice.
void OwnChainStub::readChain(std::function<void()> then)
{
    _index.waiting.push_back(std::move(then));
    if (_index.reading)
        return;
    _index.reading = true;
    upstream("eth_blockNumber", json::array(), [this](json answer) {
        try {
            readBlocksUpTo(static_cast<std::int64_t>(quantity(answer.value("result", json()))));
        } catch (const std::exception &) {
            chainRead();   // what was read so far answers
        }
    });
}

void OwnChainStub::chainRead()
{
    // The flag is cleared and the list taken out before anything is called, because a callback can
    // lead to a new readChain(), which must start afresh and not change the list being walked.
    _index.reading = false;
    const std::vector<std::function<void()>> waiting = std::exchange(_index.waiting, {});
    for (const auto &then : waiting)
        then();
}

// Reads one block per round, each started by the callback of the one before. With `next` at 5 and
// a height of 7 it reads 5, 6 and 7, then finds 8 > 7 and calls the waiting questions.
void OwnChainStub::readBlocksUpTo(std::int64_t height)
{
    if (_index.next > height) {
        chainRead();
        return;
    }
    const std::int64_t number = _index.next;
    const std::string hex = toQuantity(number);
    upstream("eth_getBlockByNumber", json::array({hex, true}), [this, height, number, hex](json answer) {
        const json block = answer.value("result", json());
        std::int64_t time = 0;
        try {
            time = static_cast<std::int64_t>(quantity(block.at("timestamp")));
        } catch (const std::exception &) {
            chainRead();   // no such block yet, or not one: read on at the next question
            return;
        }
        const json txs = block.value("transactions", json::array());
        // Moves on only when the records of the block are in the index. If the reading stops
        // before that, the same block is asked for again next time and nothing is missing or
        // doubled.
        const auto next = [this, height, number, time] {
            _index.times[number] = time;
            _index.next = number + 1;
            readBlocksUpTo(height);
        };
        // An empty block needs no receipts, but its time is still kept for routed records.
        if (!txs.is_array() || txs.empty()) {
            next();
            return;
        }
        upstream("eth_getBlockReceipts", json::array({hex}), [this, txs, number, time, next](json receipts) {
            const json list = receipts.value("result", json());
            // Transactions and receipts are paired by position below, so lists of different length
            // cannot be used; the block is left for a later reading.
            if (!list.is_array() || list.size() != txs.size()) {
                chainRead();
                return;
            }
            for (std::size_t i = 0; i < txs.size(); ++i) {
                const json &tx = txs[i];
                const json &receipt = list[i];
                // Known by the raw transaction's own hash where the stub sent it as its signer.
                const std::string anvilHash = lowerText(tx.value("hash", json()));
                // A client knows its transaction by the hash of the raw bytes it sent, so the
                // history must show that one and not anvil's.
                const auto own = _ownHash.find(anvilHash);
                const json hash = own == _ownHash.end() ? json(anvilHash) : json(own->second);
                const bool success = receipt.value("status", std::string()) == "0x1";
                json record = {{"hash", hash},
                               {"blockNumber", number},
                               {"timestamp", time},
                               {"from", lowerText(tx.value("from", json()))},
                               {"to", tx.value("to", json()).is_string() ? json(lowerText(tx["to"])) : json()},
                               {"value", tx.value("value", json("0x0"))},
                               {"success", success},
                               {"kind", "coin"}};
                // A transaction without a recipient creates a contract, whose address stands in
                // the receipt alone.
                if (!tx.value("to", json()).is_string()) {
                    record["kind"] = "deploy";
                    record["contractAddress"] = receipt.value("contractAddress", json());
                }
                _index.records.push_back(record);
                // One transaction can give several records: its own, then one for each token
                // transfer among its logs, all with the same hash.
                for (const json &log : receipt.value("logs", json::array())) {
                    const json topics = log.value("topics", json::array());
                    const std::string data = lowerText(log.value("data", json()));
                    // Takes logs with two indexed addresses and one 32-byte amount: "0x" and 64
                    // digits make 66 characters. A transfer event with a fourth topic, as tokens
                    // with an indexed id send it, is passed over. The digits are checked here,
                    // before quantity() reads them below.
                    if (!topics.is_array() || topics.size() != 3 || lowerText(topics[0]) != kTransferTopic
                        || data.size() != 66 || !isHexDigits(QString::fromStdString(data.substr(2))))
                        continue;
                    _index.records.push_back({{"hash", hash},
                                              {"blockNumber", number},
                                              {"timestamp", time},
                                              {"from", topicAddress(topics[1])},
                                              {"to", topicAddress(topics[2])},
                                              {"value", toQuantity(quantity(json(data)))},
                                              {"success", success},
                                              {"kind", "token"},
                                              {"token", lowerText(log.value("address", json()))}});
                }
            }
            next();
        });
    });
}

// No value removes the fixed result and brings the normal answer back. A JSON null is a value: the
// method then answers null.
void OwnChainStub::setResult(const std::string &method, std::optional<json> result)
{
    if (result)
        _fixed[method] = std::move(*result);
    else
        _fixed.erase(method);
}

// Faults for one method queue up and are used in the order they were injected.
void OwnChainStub::inject(const std::string &method, Fault fault)
{
    _faults[method].push_back(std::move(fault));
}

void OwnChainStub::releaseHeld()
{
    // A held request whose answer is still on its way from the upstream goes out when it comes.
    ++_releases;
    // Taken out first: a request that an answer brings may be held anew.
    const std::vector<std::function<void()>> held = std::exchange(_held, {});
    for (const auto &send : held)
        send();
}

// Faults for the method itself go before those for "*", which fit any method. One call uses at
// most one fault.
std::optional<OwnChainStub::Fault> OwnChainStub::takeFault(const std::string &method)
{
    for (const std::string &key : {method, std::string("*")}) {
        auto it = _faults.find(key);
        if (it == _faults.end() || it->second.empty())
            continue;
        // Copied before the count changes, since the entry may be removed. With `times` 2 the
        // first call leaves 1, and the second brings it to 0 and removes the entry.
        Fault fault = it->second.front();
        if (it->second.front().times > 0 && --it->second.front().times == 0)
            it->second.pop_front();
        return fault;
    }
    return std::nullopt;
}

// Counts calls, not HTTP requests: a batch that has the method three times adds three. Requests
// refused for their key count too, as handle() records them before it checks.
int OwnChainStub::count(const std::string &method) const
{
    int n = 0;
    for (const Request &r : _requests)
        n += static_cast<int>(std::count(r.methods.begin(), r.methods.end(), method));
    return n;
}

std::vector<std::string> OwnChainStub::methods() const
{
    std::vector<std::string> all;
    for (const Request &r : _requests)
        all.insert(all.end(), r.methods.begin(), r.methods.end());
    return all;
}

std::vector<json> OwnChainStub::paramsOf(const std::string &method) const
{
    // One entry per call in the order of arrival, with calls in a batch taken one by one; a call
    // without params gives an empty array.
    std::vector<json> all;
    for (const Request &r : _requests) {
        const json list = r.batch ? r.json : json::array({r.json});
        for (const json &one : list) {
            if (one.is_object() && one.value("method", std::string()) == method)
                all.push_back(one.value("params", json::array()));
        }
    }
    return all;
}

// Calls `done` once on every path, either before returning or later from an upstream callback.
// `outcome` is written only before the function returns, and never from a callback.
void OwnChainStub::answerOne(const json &request, Outcome &outcome, std::function<void(json)> done)
{
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
        done(rpcErrorAnswer(request.is_object() ? request.value("id", json()) : json(), -32600, "invalid request"));
        return;
    }
    const std::string method = request["method"].get<std::string>();
    const json id = request.value("id", json());
    const json params = request.value("params", json::array());
    const auto with = [id](const char *member, json value) {
        return json{{"jsonrpc", "2.0"}, {"id", id}, {member, std::move(value)}};
    };

    // The call continues below as if there were no fault, and the wrapped `done` throws away the
    // real answer. For a fault with an HTTP status the error is null, but the status replaces the
    // whole answer anyway.
    if (auto fault = takeFault(method); fault && fault->forwardFirst) {
        const json lost = fault->error.value_or(json());
        if (fault->httpStatus) {
            outcome.httpStatus = fault->httpStatus;
            outcome.body = fault->body;
        }
        done = [done, with, lost](const json &) { done(with("error", lost)); };
    } else if (fault) {
        // A batch shares one outcome: the longest delay counts, and one held call holds the entire
        // answer. A fault with nothing else set falls through to the normal answer.
        outcome.delay = std::max(outcome.delay, fault->delay);
        outcome.held = outcome.held || fault->heldBack;
        if (fault->httpStatus) {
            outcome.httpStatus = fault->httpStatus;
            outcome.body = fault->body;
            // The value is not sent, as the HTTP status takes its place, but the call must still
            // be counted as answered.
            done(json());
            return;
        }
        if (fault->error) {
            done(with("error", *fault->error));
            return;
        }
        if (fault->result) {
            done(with("result", *fault->result));
            return;
        }
    }
    // Comes before the refusals below, so a fixed result for eth_sendRawTransaction skips the free
    // lane check as well.
    if (auto it = _fixed.find(method); it != _fixed.end()) {
        done(with("result", it->second));
        return;
    }
    if (method == "eth_sendRawTransaction" && params.is_array() && !params.empty() && params[0].is_string()) {
        const std::string raw = params[0].get<std::string>();
        // A refused transaction stays refused however often it is sent, without using up the count
        // again. With _refuseLeft at 1, A is refused and the count drops to 0; A sent again is
        // still refused, and B goes through.
        if (_refused.count(raw) > 0 || (_refuseLeft > 0 && _refused.insert(raw).second && _refuseLeft-- > 0)) {
            done(rpcErrorAnswer(id, -32000, "refused by the test"));
            return;
        }
        if (std::optional<std::string> refusal = freeLaneRefusal(raw)) {
            done(rpcErrorAnswer(id, -32000, *refusal));
            return;
        }
    }
    if (method == "qm_status") {
        done(with("result", _status));
        return;
    }
    if (method == "qm_accounts") {
        done(with("result", _accounts));
        return;
    }
    if (method == "qm_history" && _historyFromChain) {
        answerHistory(params, id, done);
        return;
    }
    if (method == "qm_history") {
        done(with("result", _history));
        return;
    }
    if (!forwarded(method) || _upstream.isEmpty()) {
        done(rpcErrorAnswer(id, -32601, "the method " + method + " does not exist/is not available"));
        return;
    }

    // Tried before the own senders, so a routed transaction reaches its chain raw and under the
    // sender recovered there.
    if (const QString route = routeOf(method, params); !route.isEmpty()) {
        upstreamAt(route, method, params, [this, id, done, route, method](json answer) {
            // The hash is kept so that later questions for the receipt or the transaction go to
            // the chain that took it; routeOf() looks it up in lower case.
            if (method == "eth_sendRawTransaction" && answer.contains("result") && answer["result"].is_string())
                _routedHashes[QString::fromStdString(answer["result"].get<std::string>()).toLower().toStdString()] = route;
            answer["id"] = id;
            done(std::move(answer));
        });
        return;
    }
    // False means the call is none of its business and nothing has been answered yet, so the plain
    // way below takes over.
    if (_options.ownSenders && answerOwnSender(method, params, done, id))
        return;
    json upstreamParams = params;
    // The own node counts a sender's transactions under its own-chain address; anvil counts them
    // under the plain Ethereum address it recovers.
    if (method == "eth_getTransactionCount" && upstreamParams.is_array() && !upstreamParams.empty()
        && upstreamParams[0].is_string()) {
        // The aliases are looked up in lower case, since clients may write an address in mixed
        // case.
        const auto alias = _senderAliases.find(QString::fromStdString(upstreamParams[0].get<std::string>()).toLower());
        if (alias != _senderAliases.end())
            upstreamParams[0] = alias->second.toStdString();
    }
    // Logs carry anvil's transaction hashes, which a client that sent through the stub would not
    // recognise.
    const bool mapLogs = _options.ownSenders && method == "eth_getLogs";
    upstream(method, upstreamParams, [this, id, done, mapLogs](json answer) {
        answer["id"] = id;
        if (mapLogs && answer.contains("result"))
            ownHashes(answer["result"]);
        done(std::move(answer));
    });
}

// Empty means no route. Sending is routed by recipient, storage reads by contract, and receipts
// and transactions by a hash remembered from sending; other methods go the normal way.
QString OwnChainStub::routeOf(const std::string &method, const json &params) const
{
    if (_routes.empty() || !params.is_array() || params.empty() || !params[0].is_string())
        return {};
    const std::string first = QString::fromStdString(params[0].get<std::string>()).toLower().toStdString();
    if (method == "eth_sendRawTransaction") {
        try {
            const ReadLegacyTx tx = readLegacyTx(QString::fromStdString(first));
            const auto it = _routes.find("0x" + bytesToHexStd(tx.to));
            return it == _routes.end() ? QString() : it->second;
        } catch (const std::exception &) {
            // What readLegacyTx() cannot read has no known recipient, so it is not routed.
            return {};
        }
    }
    if (method == "eth_getStorageAt") {
        const auto it = _routes.find(first);
        return it == _routes.end() ? QString() : it->second;
    }
    if (method == "eth_getTransactionReceipt" || method == "eth_getTransactionByHash") {
        const auto it = _routedHashes.find(first);
        return it == _routedHashes.end() ? QString() : it->second;
    }
    return {};
}

void OwnChainStub::upstream(const std::string &method, const json &params, std::function<void(json)> then)
{
    upstreamAt(_upstream, method, params, std::move(then));
}

// Posts one call and passes on an object with either `error` or `result`, also when the network
// fails, so a waiting client gets an answer in each case.
void OwnChainStub::upstreamAt(const QString &url, const std::string &method, const json &params,
                              std::function<void(json)> then)
{
    QNetworkRequest forward{QUrl(url)};
    forward.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The id is the stub's own; callers that answer a client put the client's id back.
    const json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    QNetworkReply *reply = _network.post(forward, QByteArray::fromStdString(body.dump()));
    // With the stub as context object the callback is dropped when the stub goes, so callers can
    // use `this` in theirs.
    connect(reply, &QNetworkReply::finished, this, [reply, then] {
        reply->deleteLater();
        // With exceptions off, text that is no JSON gives a discarded value, which is not an
        // object and so ends in the error below.
        const json answer = json::parse(reply->readAll().toStdString(), nullptr, false);
        if (!answer.is_object()) {
            then(rpcErrorAnswer(1, -32603, "upstream failed: " + reply->errorString().toStdString()));
            return;
        }
        json out = {{"jsonrpc", "2.0"}, {"id", 1}};
        // Some servers send "error": null beside a result; that counts as success.
        if (answer.contains("error") && !answer["error"].is_null())
            out["error"] = answer["error"];
        else
            out["result"] = answer.value("result", json());
        then(std::move(out));
    });
}

// Replaces anvil's hashes in place, through arrays and the logs of a receipt. A hash the stub did
// not map stays as it is.
void OwnChainStub::ownHashes(json &value) const
{
    if (value.is_array()) {
        for (json &item : value)
            ownHashes(item);
        return;
    }
    if (!value.is_object())
        return;
    for (const char *key : {"transactionHash", "hash"}) {
        if (value.contains(key) && value[key].is_string()) {
            const auto own = _ownHash.find(QString::fromStdString(value[key].get<std::string>()).toLower().toStdString());
            if (own != _ownHash.end())
                value[key] = own->second;
        }
    }
    if (value.contains("logs"))
        ownHashes(value["logs"]);
}

// True means the call has been taken over and `done` will be called; false means nothing was done
// and the caller must answer. It takes raw sends of legacy transactions and questions for a hash
// that such a send left behind.
bool OwnChainStub::answerOwnSender(const std::string &method, const json &params, const std::function<void(json)> &done,
                                   const json &id)
{
    const auto withId = [id, done](json answer) {
        answer["id"] = id;
        done(std::move(answer));
    };
    const auto firstText = [&params]() {
        return params.is_array() && !params.empty() && params[0].is_string()
            ? QString::fromStdString(params[0].get<std::string>()).toLower().toStdString()
            : std::string();
    };
    if (method == "eth_sendRawTransaction") {
        const QString raw = QString::fromStdString(firstText());
        ReadLegacyTx tx;
        try {
            tx = readLegacyTx(raw);
        } catch (const std::exception &) {
            return false;   // not a legacy transaction: anvil answers it as it is
        }
        // The own-chain address is the last 20 of the 32 bytes of keccak256(domain || x || y).
        // Anvil would recover the plain Ethereum address from the raw transaction, so the stub
        // names the sender itself in eth_sendTransaction.
        Bytes preimage = WalletKey::addressDomain();
        preimage.insert(preimage.end(), tx.signer.begin(), tx.signer.end());
        const Bytes digest = keccak256(preimage);
        const std::string from = "0x" + bytesToHexStd(ByteView(digest).subspan(12));
        // The hash a client works out from its raw bytes. The transaction that anvil makes of the
        // same fields has a hash of its own, hence the two maps.
        const std::string ownHash = "0x" + bytesToHexStd(keccak256(hexToBytes(raw.mid(2))));
        json send = {{"from", from},
                     {"nonce", toQuantity(tx.nonce)},
                     {"gas", toQuantity(tx.gasLimit)},
                     {"gasPrice", toQuantity(tx.gasPrice)},
                     {"value", toQuantity(tx.value)},
                     {"data", "0x" + bytesToHexStd(tx.data)}};
        // Leaving `to` out is what makes the transaction a contract creation.
        if (!tx.to.empty())
            send["to"] = "0x" + bytesToHexStd(tx.to);
        upstream("eth_sendTransaction", json::array({send}), [this, ownHash, withId](json answer) {
            // On an error no hash is mapped and anvil's error goes to the client as it is.
            if (answer.contains("result") && answer["result"].is_string()) {
                const std::string anvilHash = QString::fromStdString(answer["result"].get<std::string>()).toLower().toStdString();
                _anvilHash[ownHash] = anvilHash;
                _ownHash[anvilHash] = ownHash;
                answer["result"] = ownHash;
            }
            withId(std::move(answer));
        });
        return true;
    }
    if (method != "eth_getTransactionReceipt" && method != "eth_getTransactionByHash")
        return false;
    // A hash that was not sent through here returns false, and the question goes upstream
    // unchanged.
    const auto known = _anvilHash.find(firstText());
    if (known == _anvilHash.end())
        return false;
    const std::string anvilHash = known->second;
    const bool receipt = method == "eth_getTransactionReceipt";
    upstream(method, json::array({anvilHash}), [this, anvilHash, receipt, withId](json answer) {
        if (!answer.contains("result") || !answer["result"].is_object()) {
            withId(std::move(answer));
            return;
        }
        ownHashes(answer["result"]);
        const json &result = answer["result"];
        // Just the receipt of a failed transaction needs the second round trip below; everything
        // else is ready now.
        if (!receipt || result.value("status", std::string()) == "0x1" || result.contains("output")) {
            withId(std::move(answer));
            return;
        }
        // anvil's receipt of a reverted call has no "output"; its call trace does.
        const json tracer = {{"tracer", "callTracer"}};
        // The answer is copied into the callback with its hashes already replaced. If the trace
        // fails, the receipt still goes out, without "output".
        upstream("debug_traceTransaction", json::array({anvilHash, tracer}), [answer, withId](json trace) mutable {
            if (trace.contains("result") && trace["result"].is_object() && trace["result"].contains("output"))
                answer["result"]["output"] = trace["result"]["output"];
            withId(std::move(answer));
        });
    });
    return true;
}

// Records the request, runs the test's hook, answers what is wrong at the HTTP level at once, and
// otherwise collects one answer per call before it replies.
void OwnChainStub::handle(const Request &incoming, std::function<void(QByteArray)> reply)
{
    Request request = incoming;
    request.json = json::parse(request.body.toStdString(), nullptr, false);
    request.batch = request.json.is_array();
    for (const json &one : request.batch ? request.json : json::array({request.json})) {
        if (one.is_object() && one.contains("method") && one["method"].is_string())
            request.methods.push_back(one["method"].get<std::string>());
    }
    // Recorded before any check, so a test also sees requests that are refused below.
    _requests.push_back(request);
    if (_requestHook)
        _requestHook(request);

    if (request.httpMethod == "GET") {
        if (request.path == "/quenmark/health" && _health) {
            // Here the path must match exactly, while the snapshot below is found with any query
            // after it.
            reply(httpAnswer(200, QByteArray::fromStdString(_health->dump()), true));
        } else if (request.path.split('?').front() == "/quenmark/snapshot" && _snapshot) {
            reply(httpAnswer(200, QByteArray::fromStdString(_snapshot().dump()), true));
        } else {
            reply(httpAnswer(404, R"({"error":"not found"})", true));
        }
        return;
    }
    if (request.httpMethod != "POST") {
        reply(httpAnswer(400, R"({"error":"POST only"})", true));
        return;
    }
    // An empty key list turns the check off.
    if (!_keys.isEmpty() && !_keys.contains(request.header("X-QM-Key"))) {
        reply(httpAnswer(401, QByteArray::fromStdString(
                                  rpcErrorAnswer(nullptr, -32001, "missing or wrong X-QM-Key").dump()),
                         true));
        return;
    }
    // Refusing an empty batch here guarantees at least one call below, so `answers[0]` exists.
    if (request.json.is_discarded() || (request.batch && request.json.empty())
        || (!request.batch && !request.json.is_object())) {
        reply(httpAnswer(400, QByteArray::fromStdString(rpcErrorAnswer(nullptr, -32700, "parse error").dump()),
                         true));
        return;
    }

    // Every element is answered (some after a round trip to the upstream); the HTTP answer goes
    // when the last one is in, after the longest injected delay.
    struct Gather {
        // Each call has its slot from the start and fills it by index, so a batch is answered in
        // the order of its calls even when upstream answers overtake each other.
        json answers;
        Outcome outcome;
        std::size_t left = 0;
        bool batch = false;
        // Set once every call has been handed to answerOne().
        bool started = false;
        int releasesBefore = 0;   // releaseHeld() calls before the request came
    };
    auto gather = std::make_shared<Gather>();
    const json list = request.batch ? request.json : json::array({request.json});
    gather->answers = json::array();
    for (std::size_t i = 0; i < list.size(); ++i)
        gather->answers.push_back(nullptr);
    gather->left = list.size();
    gather->batch = request.batch;
    gather->releasesBefore = _releases;
    QPointer<OwnChainStub> self(this);
    auto finish = [self, gather, reply] {
        if (!self)
            return;
        QByteArray answer;
        // An injected HTTP status outranks the collected answers, and the batch filter is then not
        // run.
        if (gather->outcome.httpStatus) {
            answer = httpAnswer(*gather->outcome.httpStatus, gather->outcome.body, true);
        } else {
            json out = gather->batch ? gather->answers : gather->answers[0];
            if (gather->batch && self->_batchFilter)
                self->_batchFilter(out);
            answer = httpAnswer(200, QByteArray::fromStdString(out.dump()), true);
        }
        // A held answer is kept if releaseHeld() has not been called since the request came; if it
        // has, the answer goes out now or after its delay. While it is held, an injected delay
        // plays no part.
        if (gather->outcome.held && gather->releasesBefore == self->_releases)
            self->_held.push_back([reply, answer] { reply(answer); });
        else if (gather->outcome.delay.count() > 0)
            QTimer::singleShot(gather->outcome.delay, self, [reply, answer] { reply(answer); });
        else
            reply(answer);
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        answerOne(list[i], gather->outcome, [self, request = list[i], gather, i, finish](json answer) {
            // The filter sees every single answer before it is stored, including those made by
            // faults.
            if (self && self->_answerFilter)
                self->_answerFilter(request, answer);
            gather->answers[i] = std::move(answer);
            // When all answers come inside the loop, the counter reaches 0 before `started` is
            // set, and the check after the loop sends the reply. When one comes later from the
            // upstream, this line does. Either way the reply goes once.
            if (--gather->left == 0 && gather->started)
                finish();
        });
    }
    gather->started = true;
    if (gather->left == 0)
        finish();
}

// Returns the refusal text, or nothing when the transaction may go on. The bits and the lane are
// read from the status at each call, so a test can change them between two transactions.
std::optional<std::string> OwnChainStub::freeLaneRefusal(const std::string &raw)
{
    const json bitsValue = _status.is_object() ? _status.value("freeWorkBits", json(0)) : json(0);
    const json laneValue = _status.is_object() ? _status.value("freeLane", json("")) : json("");
    const std::int64_t bits = bitsValue.is_number() ? bitsValue.get<std::int64_t>() : 0;
    const std::string lane = laneValue.is_string() ? laneValue.get<std::string>() : std::string();
    // Without both a positive number of bits and a lane address there is nothing to check.
    if (bits <= 0 || lane.empty())
        return std::nullopt;
    ReadLegacyTx tx;
    try {
        tx = readLegacyTx(QString::fromStdString(raw));
    } catch (const std::exception &) {
        return std::nullopt; // not a legacy transaction: the chain answers for itself
    }
    const QString to = QStringLiteral("0x") + bytesToHex(tx.to);
    // The check is for transactions to the lane with a gas price of 0; one that pays, or goes
    // elsewhere, passes unchecked and uncounted.
    if (to.compare(QString::fromStdString(lane), Qt::CaseInsensitive) != 0 || tx.gasPrice != 0)
        return std::nullopt;
    ++_stampsChecked;
    const auto refuse = [this] {
        ++_stampsRefused;
        return std::optional<std::string>("the free lane wants work");
    };
    // A signer of another size than 64 bytes means that no key was recovered, so there is no
    // address to check the work against.
    if (tx.data.size() < 40 || tx.signer.size() != 64)
        return refuse();
    // The signer's own-chain address: keccak256(domain || x || y), its last 20 bytes.
    Keccak256 address;
    address.update(asBytes("quenmark/address/v1"));
    address.update(tx.signer);
    const Hash256 a = address.finish();
    // The last 8 bytes of the data are the stamp; the work is done over everything before them.
    const ByteView payload(tx.data.data(), tx.data.size() - 8);
    // The hashed text is 68 bytes: the signer's 20-byte address, 8 zero bytes, the 32-byte hash of
    // the payload and the 8 bytes of the stamp. Binding the address and payload makes a stamp
    // worthless for another sender or other data.
    Bytes preimage(a.begin() + 12, a.end());
    preimage.resize(preimage.size() + 8, 0);
    const Bytes payloadHash = keccak256(payload);
    preimage.insert(preimage.end(), payloadHash.begin(), payloadHash.end());
    preimage.insert(preimage.end(), tx.data.end() - 8, tx.data.end());
    const Bytes h = keccak256(preimage);
    // Counts the zero bits at the front of the hash. One that begins 00 1f has 8 + 3 = 11, which
    // passes when 11 bits are asked and is refused when 12 are.
    std::int64_t zeros = 0;
    for (std::uint8_t byte : h) {
        if (byte == 0) {
            zeros += 8;
            continue;
        }
        zeros += std::countl_zero(byte);
        break;
    }
    if (zeros < bits)
        return refuse();
    return std::nullopt;
}

} // namespace qm::test
