#pragma once
// The MARKET section's state against the market contract on anvil behind the node stub (raw
// transactions run as their own-chain signers), with a wallet of the test phrase, a root notifier,
// a chain feed whose status the test sets, and the pool library loaded. Dialogs are answered as
// they open. Shared by the market screen's peer tests.

#include "../../core/market/market_fixture.h"
#include "chat_fixtures.h"

#include "market_section_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "chat/chat_book.h"
#include "chat/envelope.h"
#include "chat/messenger.h"
#include "chat/chat_send.h"
#include "config/config.h"
#include "crypto/keccak.h"
#include "crypto/sealed.h"
#include "crypto/units.h"
#include "market/market_tekst.h"
#include "wallet/kluis_opslag.h"
#include "wallet/pool_book.h"
#include "wallet/pool_ffi.h"
#include "wallet/pool_note.h"
#include "wallet/wallet.h"

#include "qstring_print.h"
#include "http_test_server.h"
#include "order_note.h"
#include "route_log.h"
#include "socks_test_server.h"
#include "wait.h"

#include <QTest>

#include <algorithm>
#include <functional>

namespace qm::test {

using Json = nlohmann::ordered_json;

inline const char *kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline const BigInt kQuen("1000000000000000000");
inline const BigInt kGasPrice("1000000000");

inline OwnedNote noteOf(std::int64_t value, std::uint8_t tag)
{
    return OwnedNote(value, SecretBytes(Bytes(32, tag)), Bytes(32, std::uint8_t(tag + 1)), 7);
}

class MarketScreen : public MarketChain {
protected:
    static void SetUpTestSuite()
    {
        MarketChain::SetUpTestSuite();
        KluisOpslag::_opnieuw();
        wallet = new Wallet();
        await(wallet->load());
        await(wallet->restore(SecretString(std::string(kPhrase)), SecretString(std::string("correct horse"))));
    }
    static void TearDownTestSuite()
    {
        delete wallet;
        wallet = nullptr;
        KluisOpslag::_opnieuw();
        MarketChain::TearDownTestSuite();
    }

    MarketScreen()
    {
        Stores::reset();
        ApiService::viaOnion = false;
        MarketSectionState::_wacht = std::chrono::milliseconds(1);
        MarketSectionState::_veegWacht = std::chrono::milliseconds(1);
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        feed = std::make_unique<ChainFeed>(root->api(), std::chrono::hours(1));
        feedSays(79791);
        Config c = Config::current();
        c.poolLibrary = QStringLiteral(QM_POOL_LIB);
        config.reset();
        config.emplace(c);
        PoolNative::_vergeet();
        state = std::make_unique<MarketSectionState>();
        state->use(root.get(), feed.get(), wallet);
    }
    ~MarketScreen() override
    {
        EXPECT_TRUE(qm::test::waitUntil([] { return MarketSectionState::lopend() == 0; }, 60000));
        state.reset();
        EXPECT_TRUE(qm::test::waitUntil([] { return MarketSectionState::lopend() == 0; }, 60000));
        feed.reset();
        root->dispose();
        root.reset();
        Stores::reset();
        ApiService::viaOnion = false;
        MarketSectionState::_wacht = std::chrono::milliseconds(2000);
        MarketSectionState::_veegWacht = std::chrono::milliseconds(4000);
    }

    // The own chain reached over its onion alone, as on a phone without a node of its own: the
    // node's onion service is the stub, through a SOCKS5 test server with the device pass. Every
    // call goes over the onion, so the hidden market stays what the screen shows (the route mark
    // follows the route of the last call).
    static inline const QString kOnion = QStringLiteral("abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuvwx.onion");
    static inline const QByteArray kPass = QByteArrayLiteral("device-pass-1");
    void overTheOnion()
    {
        socks.emplace();
        socks->route(kOnion, node->port());
        node->setKeys({kPass, QByteArray(test::stubNodeKey)});
        Config c = Config::current();
        c.socksPort = socks->port();
        c.nodePort = test::closedPort();
        config.reset();
        config.emplace(c);
        ApiService::onionAdres = kOnion;
        ApiService::ketenPas = SecretString(QString::fromLatin1(kPass));
        // What the screen read from the device's node before is in first: a call still on its way
        // sets the route's mark by the way it went when it ends.
        EXPECT_TRUE(qm::test::waitUntil([] { return ApiService::_klant().inFlight() == 0 && ApiService::_onderweg() == 0; }, 20000));
        ApiService::viaOnion = true;
    }
    // This device forgets its onion address (a send that must go through Tor is refused before
    // anything goes out), and is given it again (the next call answered over the onion).
    static void torForgotten() { ApiService::onionAdres.clear(); }
    static void torBack()
    {
        ApiService::onionAdres = kOnion;
        ApiService::viaOnion = true;
    }
    std::optional<test::SocksTestServer> socks;

    // The device's own node comes back (the stub answers at the local node's port first, for every
    // call not forced through Tor), or goes again.
    void localNode(bool on)
    {
        Config c = Config::current();
        c.nodePort = on ? node->port() : test::closedPort();
        config.reset();
        config.emplace(c);
    }
    // Every own-chain call with the route it came by: over the onion (the device pass), to the
    // device's own node, or to the relay. A test of an action over Tor marks it before the action.
    test::RouteLog routes{*node, kPass, relay};
    // Once the section's steps and every own-chain call have ended: the calls since the mark that
    // went outside the onion (one line each, for a failure's message; "(none)" when there are none).
    std::string outsideTheOnionOnceDone()
    {
        return routes.outsideTheOnionOnce([] { return MarketSectionState::lopend() == 0; });
    }

    // The hashes of the raw transactions that reached the node over the onion (with the device pass).
    QStringList onionSendHashes() const
    {
        QStringList out;
        for (const auto &request : node->requests()) {
            if (request.header("X-QM-Key") != kPass)
                continue;
            const std::vector<nlohmann::json> all = request.batch ? std::vector<nlohmann::json>(request.json.begin(), request.json.end())
                                                                  : std::vector<nlohmann::json>{request.json};
            for (const nlohmann::json &one : all) {
                if (one.value("method", std::string()) != "eth_sendRawTransaction")
                    continue;
                const QString raw = QString::fromStdString(one["params"][0].get<std::string>());
                out << QStringLiteral("0x") + bytesToHex(keccak256(hexToBytes(withoutHexPrefix(raw).toString())));
            }
        }
        return out;
    }
    // The methods of the requests that name one of `names` (addresses, hashes; in any case) and
    // did not come over the onion: asked of the device's own node or of the relay, in the open.
    std::vector<std::string> askedInTheOpen(const QStringList &names) const
    {
        std::vector<std::string> out;
        const auto naming = [&](const test::OwnChainStub::Request &request) {
            const QByteArray body = request.body.toLower();
            return std::any_of(names.begin(), names.end(), [&](const QString &name) {
                return !name.isEmpty() && body.contains(name.toLower().toUtf8());
            });
        };
        for (const test::OwnChainStub *peer : {node, relay}) {
            for (const auto &request : peer->requests()) {
                if ((peer == relay || request.header("X-QM-Key") != kPass) && naming(request))
                    out.insert(out.end(), request.methods.begin(), request.methods.end());
            }
        }
        return out;
    }

    // The feed's status: its chain id (0: before its first answer) and minimum gas price.
    void feedSays(std::int64_t chainId, const Json &extra = Json::object())
    {
        Json status = {{"minGasPrice", kGasPrice.str()}, {"height", 1}};
        if (chainId)
            status["chainId"] = chainId;
        for (const auto &[key, value] : extra.items())
            status[key] = value;
        feed->_neemDocumenten(Json{{"status", status}}, std::nullopt);
    }

    void fund(const QString &address, const BigInt &wei)
    {
        chain().rpc("anvil_setBalance", nlohmann::json::array({address.toStdString(), toQuantity(wei)}));
    }
    BigInt balance(const QString &address)
    {
        const auto hex = chain().rpc("eth_getBalance", nlohmann::json::array({address.toStdString(), "latest"}));
        return *readHexNumber(withoutHexPrefix(QString::fromStdString(hex.get<std::string>())));
    }
    // The 4-byte code the contract refuses this call from `address` with ("" when it would pass).
    QString refusalFrom(const QString &address, const std::string &to, const QString &data, const BigInt &value = 0)
    {
        const nlohmann::json call = {{"from", address.toStdString()}, {"to", to}, {"data", data.toStdString()},
                                     {"value", toQuantity(value)}};
        try {
            chain().rpc("eth_call", nlohmann::json::array({call, "latest"}));
        } catch (const test::RpcCallError &e) {
            return QString::fromStdString(e.data.is_string() ? e.data.get<std::string>() : std::string()).left(10);
        }
        return {};
    }
    // Market key i's own-chain address.
    static QString marketAddress(std::uint32_t i)
    {
        return wallet->marketKeyAt(i)->_adresMet(WalletKey::addressDomain()).toLower();
    }
    static QString own() { return KetenBaan::qmNode().adresVan(wallet->current()->key()).toLower(); }

    bool call(const QString &data, const QString &label, const BigInt &value = 0)
    {
        return await(state->_call(data, label, MarketSectionState::kGas, std::nullopt, value));
    }

    // Runs `step` and answers the dialog it opens (after `fill`, as a user types first); the
    // dialog as it was asked, empty when none opened.
    template <typename T>
    QVariantMap answering(QCoro::Task<T> step, bool yes, T *result = nullptr, const std::function<void()> &fill = {})
    {
        QVariantMap asked;
        bool done = false;
        auto wrapped = [&]() -> QCoro::Task<void> {
            T value = co_await std::move(step);
            if (result)
                *result = value;
            done = true;
        };
        QCoro::Task<void> running = wrapped();
        settle(done, asked, yes, fill);
        return asked;
    }
    QVariantMap answering(QCoro::Task<void> step, bool yes, const std::function<void()> &fill = {})
    {
        QVariantMap asked;
        bool done = false;
        auto wrapped = [&]() -> QCoro::Task<void> {
            co_await std::move(step);
            done = true;
        };
        QCoro::Task<void> running = wrapped();
        settle(done, asked, yes, fill);
        return asked;
    }
    void settle(const bool &done, QVariantMap &asked, bool yes, const std::function<void()> &fill)
    {
        if (!qm::test::waitUntil([&] { return done || !state->dialog().isEmpty(); }, 60000))
            ADD_FAILURE() << "neither done nor asked";
        if (!done) {
            asked = state->dialog();
            if (fill)
                fill();
            state->answerDialog(yes);
        }
        if (!qm::test::waitUntil([&] { return done; }, 60000))
            ADD_FAILURE() << "the step did not end";
    }

    // An order of the listing paid from any address (anvil sends as any address here).
    void orderFrom(const std::string &market, const QString &buyer, std::int64_t listing, const BigInt &price)
    {
        fund(buyer, balance(buyer) + price + kQuen);
        const nlohmann::json tx = {{"from", buyer.toStdString()}, {"to", market},
                                   {"data", Market::withId(Market::order(), listing).toStdString()},
                                   {"value", toQuantity(price)}, {"gas", "0x100000"}, {"gasPrice", "0x0"}};
        const auto hash = chain().rpc("eth_sendTransaction", nlohmann::json::array({tx}));
        const auto receipt = waitForReceipt(chain().url(), hash.get<std::string>());
        if (receipt.value("status", std::string()) != "0x1")
            throw std::runtime_error("the order did not go through");
    }

    // The last note the messenger holds, opened by the seller `seller`.
    std::optional<Envelope> lastNote(const QString &messenger, const ChatIdentity &seller)
    {
        const auto logs = await(api.quenmarkLogs(Messenger::topic(), Route::ordinary, messenger));
        if (logs.empty())
            return std::nullopt;
        const std::optional<MessageLog> log = ChatBook::_read(logs.back());
        if (!log)
            return std::nullopt;
        const std::optional<QString> text = open(seller, log->ephemeral, log->blob, log->viewTag);
        return text ? Envelope::decode(*text) : std::nullopt;
    }

    // A note as another user's app sends it (test::sentNote) from `from` to `to`, with a
    // proof when one is given; mined before it returns.
    void noteFrom(const ChatIdentity &from, const QString &to, std::int64_t order, const QString &text,
                  const QString &messenger, std::optional<QString> bewijs = std::nullopt)
    {
        const FeedStand stand{feed->chainId(), feed->tip(), feed->freeWorkBits()};
        const QString hash = await(sentNote(order, stand, messenger, to, text, from, Route::ordinary, bewijs));
        ASSERT_EQ(receiptOk(hash), std::optional<bool>(true));
    }
    // An envelope sealed to `to` and sent to the messenger as it is (a forged tag stays forged).
    void sendEnvelope(const Envelope &envelope, const ChatIdentity &to, const QString &messenger)
    {
        const SealedMessage box = seal(to.metaAddress(), envelope.encode(), true);
        const Bytes data = Messenger::calldataBytes(box.ephemeral, box.blob, static_cast<std::uint8_t>(box.viewTag));
        const QString hash = await(root->api()->quenmarkSendRaw(chatTransactie(box, data, 79791, messenger), Route::ordinary));
        ASSERT_EQ(receiptOk(hash), std::optional<bool>(true));
    }
    // The rows of notes on an order card: "from: text" each.
    static QStringList noteRows(const QVariantMap &card)
    {
        QStringList out;
        for (const QVariant &row : card["notes"].toMap()["rows"].toList())
            out << row.toMap()["from"].toString() + QStringLiteral(": ") + row.toMap()["text"].toString();
        return out;
    }

    // The feed's status with the messenger as its gas-free lane.
    void feedWithMessenger(const QString &messenger, const Json &workBits = 0)
    {
        const auto tip = anvil().rpc("eth_getBlockByNumber", nlohmann::json::array({"latest", false}))["hash"];
        feedSays(79791, Json{{"freeLane", messenger.toStdString()}, {"latestHash", tip}, {"freeWorkBits", workBits}});
    }

    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<ChainFeed> feed;
    std::unique_ptr<MarketSectionState> state;
    static inline Wallet *wallet = nullptr;
};


} // namespace qm::test
