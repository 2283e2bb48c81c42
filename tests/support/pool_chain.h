#pragma once
// The own chain's pool address as a test peer: a JSON-RPC node on loopback that the own-chain
// stub forwards the standard methods to. It decodes every raw transaction sent to it, checks a
// pool payload as the chain does (the body's proof with this build's pool library, inputs that
// exist and are unspent, a fee that pays the gas), mines it in a block of its own, and keeps the
// pool's storage: the slot of each unspent commitment holds the parity byte of its point (2 or 3),
// a spent or unknown one reads 0. Its history goes into the stub's "qm_history" answer.
//
// It also keeps the balances of plain accounts, for the screens that read them: funds a test
// gives, the pool's payouts, and what a deposit costs its sender (the value and the gas; the
// sender is recovered from the signature). With the funds checked, a deposit its sender cannot
// pay is refused as a node refuses it. Payments and withdrawals come from fresh keys and pay their
// gas out of the pool's fee, so no balance is asked of their senders.
// Joined to an anvil (join()), it keeps no chain of its own beside it: each pool transaction mines
// a block there and takes its number, and the balances are anvil's (payouts credited, deposits
// debited there); the node stub then routes only the pool's own requests here (routeTo).
// Shared by the pool's core tests, the wallet panel's and the market's.

#include "anvil.h"
#include "http_test_server.h"
#include "legacy_tx_reader.h"
#include "own_chain_stub.h"

#include "crypto/hex.h"
#include "crypto/keccak.h"
#include "crypto/wallet_key.h"

#include <QLibrary>
#include <nlohmann/json.hpp>

#include <map>
#include <stdexcept>

namespace qm::test {

class PoolChain {
public:
    struct Tx {
        QString hash;
        Bytes data;
        BigInt value;
        std::int64_t block = 0;
        bool ok = false;
        std::string why;   // why a failed one failed
        QString sender;    // a deposit's sender (the own-chain address), else empty
    };

    PoolChain() : _server([this](const HttpTestRequest &r) { return answer(r); }), _lib(QStringLiteral(QM_POOL_LIB))
    {
        _verifyDeposit = reinterpret_cast<VerifyBody>(_lib.resolve("qm_pool_verify_deposit"));
        _verifyTransfer = reinterpret_cast<VerifyBody>(_lib.resolve("qm_pool_verify_transfer"));
        _verifyWithdraw = reinterpret_cast<VerifyWithdraw>(_lib.resolve("qm_pool_verify_withdraw"));
        _commitPoint = reinterpret_cast<CommitPoint>(_lib.resolve("qm_pool_commit_point"));
        if (!_verifyDeposit || !_verifyTransfer || !_verifyWithdraw || !_commitPoint)
            throw std::runtime_error(_lib.errorString().toStdString());
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(_server.port()); }
    // The stub whose "qm_history" answer follows this chain.
    void attach(OwnChainStub *stub)
    {
        _stub = stub;
        publish();
    }
    // One block height and one set of balances with this anvil from now on.
    void join(const AnvilPeer *anvil) { _anvil = anvil; }
    void setGasPrice(BigInt price) { _minGasPrice = std::move(price); }
    // The node refuses every transaction sent (a JSON-RPC error), as when the sender cannot pay.
    void setRefuseSends(bool refuse) { _refuse = refuse; }
    // Mines an empty block.
    void mine() { nextBlock(); }
    // Gives an account ("0x" and 40 hex digits) wei of its own.
    void fund(const QString &address, const BigInt &wei)
    {
        if (_anvil)
            _anvil->rpc("anvil_setBalance", Json::array({address.toStdString(), toQuantity(balanceOf(address) + wei)}));
        else
            _balances[address.toLower()] += wei;
    }
    BigInt balanceOf(const QString &address) const
    {
        if (_anvil)
            return _anvil->balance(address);
        const auto it = _balances.find(address.toLower());
        return it == _balances.end() ? BigInt(0) : it->second;
    }
    // Refuses a deposit whose sender cannot pay its value and gas (off: senders are not asked).
    void setFundsChecked(bool checked) { _fundsChecked = checked; }
    // A note of `units` from before the pool counted: committed with an all-zero blinding, so
    // anyone who knows the amount can spend it. Gives its commitment.
    Bytes plantPublic(std::uint64_t units)
    {
        const Bytes zero(32, 0);
        std::uint8_t point[33] = {};
        if (_commitPoint(units, zero.data(), point) != 0)
            throw std::runtime_error("the library cannot commit to that amount");
        Bytes commitment(point + 1, point + 33);
        fresh(commitment);
        _store[commitment] = point[0];
        nextBlock();
        return commitment;
    }

    std::int64_t height() const
    {
        return _anvil ? static_cast<std::int64_t>(quantity(_anvil->rpc("eth_blockNumber"))) : _height;
    }
    const std::vector<Tx> &txs() const { return _txs; }
    bool held(const Bytes &commitment) const { return _store.count(commitment) > 0; }
    std::size_t unspent() const { return _store.size(); }

    // What the pool holds beside its anvil (its transactions, the unspent commitments, the
    // payouts), to keep it between runs of a chain that is kept; restore() takes it back, before
    // anything is sent.
    nlohmann::json state() const
    {
        using Json = nlohmann::json;
        Json txs = Json::array();
        for (const Tx &tx : _txs)
            txs.push_back({{"hash", tx.hash.toStdString()}, {"data", bytesToHexStd(tx.data)}, {"value", toQuantity(tx.value)},
                           {"block", tx.block}, {"ok", tx.ok}, {"why", tx.why}, {"sender", tx.sender.toStdString()}});
        Json store = Json::array();
        for (const auto &[commitment, parity] : _store)
            store.push_back({bytesToHexStd(commitment), parity});
        Json paid = Json::array();
        for (const Payout &payout : _paidOut)
            paid.push_back({payout.address.toStdString(), payout.amount});
        return {{"txs", txs}, {"store", store}, {"paidOut", paid}};
    }
    void restore(const nlohmann::json &state)
    {
        using Json = nlohmann::json;
        std::vector<Tx> txs;
        for (const Json &t : state.at("txs")) {
            Tx tx;
            tx.hash = QString::fromStdString(t.at("hash").get<std::string>());
            tx.data = hexToBytes(t.at("data").get<std::string>());
            tx.value = quantity(t.at("value"));
            tx.block = t.at("block").get<std::int64_t>();
            tx.ok = t.at("ok").get<bool>();
            tx.why = t.at("why").get<std::string>();
            tx.sender = QString::fromStdString(t.at("sender").get<std::string>());
            txs.push_back(std::move(tx));
        }
        std::map<Bytes, std::uint8_t> store;
        for (const Json &entry : state.at("store"))
            store[hexToBytes(entry.at(0).get<std::string>())] = entry.at(1).get<std::uint8_t>();
        std::vector<Payout> paid;
        for (const Json &entry : state.at("paidOut"))
            paid.push_back({QString::fromStdString(entry.at(0).get<std::string>()), entry.at(1).get<std::uint64_t>()});
        _txs = std::move(txs);
        _store = std::move(store);
        _paidOut = std::move(paid);
        publish();
    }

private:
    using VerifyBody = std::int32_t (*)(const std::uint8_t *, std::intptr_t, std::uint64_t);
    using VerifyWithdraw = std::int32_t (*)(const std::uint8_t *, std::intptr_t, const std::uint8_t *, std::intptr_t,
                                            const std::uint8_t *, std::intptr_t, const std::uint8_t *, std::uint64_t,
                                            std::uint64_t);
    using CommitPoint = std::int32_t (*)(std::uint64_t, const std::uint8_t *, std::uint8_t *);
    using Json = nlohmann::json;

    static QString hexOf(std::uint64_t v) { return QStringLiteral("0x") + QString::number(v, 16); }

    // A new block: anvil's next one when joined.
    std::int64_t nextBlock()
    {
        if (!_anvil)
            return ++_height;
        _anvil->rpc("evm_mine");
        return height();
    }

    // The strings of a flat RLP list (a legacy transaction).
    static std::vector<Bytes> rlpItems(const Bytes &raw)
    {
        std::size_t at = 0;
        const auto header = [&](bool &list) -> std::size_t {
            if (at >= raw.size())
                throw std::runtime_error("rlp: short");
            const std::uint8_t b = raw[at++];
            const auto longLength = [&](std::size_t n) {
                std::size_t len = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    if (at >= raw.size())
                        throw std::runtime_error("rlp: short");
                    len = len << 8 | raw[at++];
                }
                return len;
            };
            list = b >= 0xc0;
            if (b < 0x80) {
                --at;
                return 1;
            }
            if (b <= 0xb7)
                return b - 0x80;
            if (b <= 0xbf)
                return longLength(b - 0xb7);
            if (b <= 0xf7)
                return b - 0xc0;
            return longLength(b - 0xf7);
        };
        bool list = false;
        const std::size_t total = header(list);
        if (!list || at + total != raw.size())
            throw std::runtime_error("rlp: not one list");
        std::vector<Bytes> items;
        while (at < raw.size()) {
            const std::size_t len = header(list);
            if (list || at + len > raw.size())
                throw std::runtime_error("rlp: bad item");
            items.emplace_back(raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + len));
            at += len;
        }
        return items;
    }

    struct Reader {
        const Bytes &b;
        std::size_t at = 1;
        const std::uint8_t *take(std::size_t n)
        {
            if (b.size() - at < n)
                throw std::runtime_error("payload too short");
            const std::uint8_t *p = b.data() + at;
            at += n;
            return p;
        }
        std::size_t byte() { return *take(1); }
        std::size_t u16()
        {
            const auto *p = take(2);
            return std::size_t(p[0]) << 8 | p[1];
        }
        std::uint64_t u64()
        {
            const auto *p = take(8);
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i)
                v = v << 8 | p[i];
            return v;
        }
        void memos()
        {
            const std::size_t n = byte();
            for (std::size_t i = 0; i < n; ++i)
                take(u16());
        }
    };

    static Bytes slice(const std::uint8_t *p, std::size_t n) { return Bytes(p, p + n); }

    void fresh(const Bytes &c) const
    {
        if (_store.count(c))
            throw std::runtime_error("a commitment exists already");
    }

    // The own chain's address of the key that signed a raw transaction.
    static QString senderOf(const std::string &rawHex)
    {
        const ReadLegacyTx read = readLegacyTx(QString::fromStdString(rawHex));
        Bytes preimage = WalletKey::addressDomain();
        preimage.insert(preimage.end(), read.signer.begin(), read.signer.end());
        const Bytes hash = keccak256(preimage);
        return QStringLiteral("0x") + bytesToHex(ByteView(hash).subspan(12));
    }

    // Checks a pool payload and applies it to the store; throws the reason it fails.
    void apply(const Bytes &data, const BigInt &value, const BigInt &gasPrice, std::int64_t gasLimit)
    {
        if (data.empty())
            throw std::runtime_error("no payload");
        Reader in{data};
        const std::size_t kind = data[0];
        const auto feePays = [&](std::uint64_t fee) {
            if (BigInt(fee) * BigInt("1000000000000") < gasPrice * gasLimit)
                throw std::runtime_error("the fee does not pay the gas");
        };
        const auto spendable = [&](const Bytes &c, std::uint8_t parity) {
            auto it = _store.find(c);
            if (it == _store.end())
                throw std::runtime_error("an input is spent or unknown");
            if (parity != 0 && it->second != parity)
                throw std::runtime_error("an input's point is not the stored one");
        };
        if (kind == 4) {
            const std::size_t n = in.byte();
            const auto *xs = in.take(32 * n);
            const std::size_t l1 = in.u16();
            const auto *parities = in.take(l1);
            in.take(in.u16());
            const std::size_t bodyEnd = in.at;
            in.memos();
            if (value % BigInt("1000000000000") != 0)
                throw std::runtime_error("a value that is not whole units");
            const auto amount = static_cast<std::uint64_t>(value / BigInt("1000000000000"));
            if (_verifyDeposit(data.data() + 1, std::intptr_t(bodyEnd - 1), amount) != 0)
                throw std::runtime_error("the deposit proof fails");
            std::map<Bytes, std::uint8_t> added;
            for (std::size_t i = 0; i < n; ++i) {
                fresh(slice(xs + 32 * i, 32));
                added[slice(xs + 32 * i, 32)] = parities[i];
            }
            _store.insert(added.begin(), added.end());
        } else if (kind == 2) {
            const std::size_t nIn = in.byte();
            const auto *ins = in.take(32 * nIn);
            const std::size_t nOut = in.byte();
            const auto *outs = in.take(32 * nOut);
            const std::size_t proofLength = in.u16();
            const auto *proof = in.take(proofLength);
            const std::size_t bodyEnd = in.at;
            const std::uint64_t fee = in.u64();
            in.memos();
            feePays(fee);
            if (proofLength < nIn + nOut)
                throw std::runtime_error("a short proof");
            if (_verifyTransfer(data.data() + 1, std::intptr_t(bodyEnd - 1), fee) != 0)
                throw std::runtime_error("the transfer proof fails");
            for (std::size_t i = 0; i < nIn; ++i)
                spendable(slice(ins + 32 * i, 32), proof[i]);
            for (std::size_t i = 0; i < nOut; ++i)
                fresh(slice(outs + 32 * i, 32));
            for (std::size_t i = 0; i < nIn; ++i)
                _store.erase(slice(ins + 32 * i, 32));
            for (std::size_t i = 0; i < nOut; ++i)
                _store[slice(outs + 32 * i, 32)] = proof[nIn + i];
        } else if (kind == 3) {
            const std::size_t nIn = in.byte();
            const auto *ins = in.take(32 * nIn);
            if (in.byte() != 1)
                throw std::runtime_error("a withdrawal has one change note");
            const Bytes change = slice(in.take(32), 32);
            const auto *address = in.take(20);
            const std::uint64_t amount = in.u64();
            const std::uint64_t fee = in.u64();
            const std::size_t proofLength = in.u16();
            const auto *proof = in.take(proofLength);
            in.memos();
            feePays(fee);
            Bytes points;
            for (std::size_t i = 0; i < nIn; ++i) {
                const Bytes c = slice(ins + 32 * i, 32);
                spendable(c, 0);
                points.push_back(_store[c]);
                points.insert(points.end(), c.begin(), c.end());
            }
            fresh(change);
            if (_verifyWithdraw(points.data(), std::intptr_t(nIn), change.data(), 1, proof, std::intptr_t(proofLength),
                                address, amount, fee)
                != 0)
                throw std::runtime_error("the withdrawal proof fails");
            for (std::size_t i = 0; i < nIn; ++i)
                _store.erase(slice(ins + 32 * i, 32));
            _store[change] = proof[0];
            _paidOut.push_back({bytesToHex(ByteView(address, 20)), amount});
            fund(QStringLiteral("0x") + bytesToHex(ByteView(address, 20)), BigInt(amount) * BigInt("1000000000000"));
        } else {
            throw std::runtime_error("not a pool payload");
        }
    }

    Json send(const std::string &rawHex)
    {
        const Bytes raw = hexToBytes(QString::fromStdString(rawHex).mid(2));
        const std::vector<Bytes> items = rlpItems(raw);
        if (items.size() != 9)
            throw std::runtime_error("not a legacy transaction");
        const QString hash = QStringLiteral("0x") + bytesToHex(keccak256(raw));
        Tx tx;
        tx.hash = hash;
        tx.data = items[5];
        tx.value = bytesToBigInt(items[4]);
        const BigInt gasPrice = bytesToBigInt(items[1]);
        const auto gasLimit = static_cast<std::int64_t>(bytesToBigInt(items[2]));
        // A deposit is paid by its sender: the value and the gas.
        QString sender;
        BigInt cost = 0;
        if (!items[5].empty() && items[5][0] == 4) {
            sender = senderOf(rawHex);
            cost = tx.value + gasPrice * gasLimit;
            if (_fundsChecked && balanceOf(sender) < cost)
                throw std::invalid_argument("insufficient funds for gas * price + value");
        }
        tx.sender = sender;
        tx.block = nextBlock();
        if (QStringLiteral("0x") + bytesToHex(items[3]) != QStringLiteral("0x00000000000000000000000000000000000e4d21")) {
            tx.why = "not sent to the pool";
        } else if (gasPrice < _minGasPrice) {
            tx.why = "gas price below the minimum";
        } else {
            try {
                apply(tx.data, tx.value, gasPrice, gasLimit);
                tx.ok = true;
            } catch (const std::exception &e) {
                tx.why = e.what();
            }
        }
        // A failed transaction still pays its gas; only a mined deposit moves its value.
        if (_fundsChecked && !sender.isEmpty())
            fund(sender, -(tx.ok ? cost : cost - tx.value));
        _txs.push_back(tx);
        publish();
        return hash.toStdString();
    }

    void publish()
    {
        if (!_stub)
            return;
        Json history = Json::array();
        for (auto it = _txs.rbegin(); it != _txs.rend(); ++it)
            history.push_back({{"hash", it->hash.toStdString()}, {"blockNumber", it->block}, {"success", it->ok}});
        _stub->setHistory(history);
    }

    // "qm_history" [address, limit] as the own node answers it for what was sent here: every
    // transaction for the pool's address, a sender's own deposits for any other; newest first.
    Json history(const Json &params) const
    {
        if (!params.is_array() || params.empty() || !params[0].is_string())
            throw std::invalid_argument("qm_history takes an address and a limit");
        const QString address = QString::fromStdString(params[0].get<std::string>()).toLower();
        const std::int64_t limit = params.size() > 1 && params[1].is_number_integer() ? params[1].get<std::int64_t>() : 50;
        const QString pool = QStringLiteral("0x00000000000000000000000000000000000e4d21");
        Json records = Json::array();
        for (auto it = _txs.rbegin(); it != _txs.rend() && std::int64_t(records.size()) < limit; ++it) {
            if (address == pool) {
                records.push_back({{"hash", it->hash.toStdString()}, {"blockNumber", it->block}, {"success", it->ok}});
            } else if (it->sender == address) {
                records.push_back({{"hash", it->hash.toStdString()},    {"blockNumber", it->block},
                                   {"from", address.toStdString()},    {"to", pool.toStdString()},
                                   {"value", toQuantity(it->value)},   {"direction", "out"},
                                   {"success", it->ok},                {"kind", "coin"}});
            }
        }
        return records;
    }

    const Tx *find(const Json &params) const
    {
        if (!params.is_array() || params.empty() || !params[0].is_string())
            return nullptr;
        const QString hash = QString::fromStdString(params[0].get<std::string>()).toLower();
        for (const Tx &tx : _txs)
            if (tx.hash == hash)
                return &tx;
        return nullptr;
    }

    Json result(const std::string &method, const Json &params)
    {
        if (method == "eth_chainId")
            return "0x137af";
        if (method == "eth_blockNumber")
            return hexOf(std::uint64_t(height())).toStdString();
        if (method == "eth_getTransactionCount")
            return "0x0";
        if (method == "eth_getBalance") {
            return toQuantity(balanceOf(QString::fromStdString(params.at(0).get<std::string>())));
        }
        // Nothing else lives on this chain: no contract code and no logs.
        if (method == "eth_getCode")
            return "0x";
        if (method == "eth_getLogs")
            return Json::array();
        if (method == "eth_getBlockByNumber")
            return Json{{"number", "0x0"}, {"hash", "0x" + std::string(64, 'a')}};
        if (method == "qm_history")
            return history(params);
        if (method == "eth_sendRawTransaction") {
            if (_refuse)
                throw std::invalid_argument("insufficient funds for gas * price + value");
            return send(params.at(0).get<std::string>());
        }
        if (method == "eth_getTransactionByHash") {
            const Tx *tx = find(params);
            if (!tx)
                return nullptr;
            return Json{{"hash", tx->hash.toStdString()},
                        {"input", "0x" + bytesToHexStd(tx->data)},
                        {"blockNumber", hexOf(std::uint64_t(tx->block)).toStdString()},
                        {"to", "0x00000000000000000000000000000000000e4d21"}};
        }
        if (method == "eth_getTransactionReceipt") {
            const Tx *tx = find(params);
            if (!tx)
                return nullptr;
            return Json{{"transactionHash", tx->hash.toStdString()},
                        {"blockNumber", hexOf(std::uint64_t(tx->block)).toStdString()},
                        {"status", tx->ok ? "0x1" : "0x0"}};
        }
        if (method == "eth_getStorageAt") {
            const QString address = QString::fromStdString(params.at(0).get<std::string>()).toLower();
            Bytes word(32, 0);
            if (address == QStringLiteral("0x00000000000000000000000000000000000e4d21")) {
                const Bytes slot = hexToBytesExact(QString::fromStdString(params.at(1).get<std::string>()), 32,
                                                   QStringLiteral("a slot"));
                if (auto it = _store.find(slot); it != _store.end())
                    word[31] = it->second;
            }
            return "0x" + bytesToHexStd(word);
        }
        throw std::logic_error("the method " + method + " does not exist/is not available");
    }

    HttpTestReply answer(const HttpTestRequest &request)
    {
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        Json reply = {{"jsonrpc", "2.0"}, {"id", body.value("id", Json())}};
        try {
            reply["result"] = result(body.value("method", std::string()), body.value("params", Json::array()));
        } catch (const std::invalid_argument &e) {
            reply["error"] = {{"code", -32000}, {"message", e.what()}};
        } catch (const std::exception &e) {
            reply["error"] = {{"code", -32601}, {"message", e.what()}};
        }
        return HttpTestReply::json(200, QByteArray::fromStdString(reply.dump()));
    }

    HttpTestServer _server;
    QLibrary _lib;
    VerifyBody _verifyDeposit = nullptr;
    VerifyBody _verifyTransfer = nullptr;
    VerifyWithdraw _verifyWithdraw = nullptr;
    CommitPoint _commitPoint = nullptr;
    OwnChainStub *_stub = nullptr;
    const AnvilPeer *_anvil = nullptr;
    BigInt _minGasPrice = 0;
    bool _refuse = false;
    bool _fundsChecked = false;
    std::map<QString, BigInt> _balances;
    std::int64_t _height = 0;
    std::vector<Tx> _txs;
    std::map<Bytes, std::uint8_t> _store;

public:
    struct Payout {
        QString address;
        std::uint64_t amount;
    };
    const std::vector<Payout> &paidOut() const { return _paidOut; }

private:
    std::vector<Payout> _paidOut;
};

} // namespace qm::test
