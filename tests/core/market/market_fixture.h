#pragma once
// The market contract (tests/peers/contracts/Market.sol) on the own chain's anvil behind the node
// stub, with the app's service pointed at the stub. Transactions of the set-up are sent by anvil's
// dev accounts (anvil signs for them); the contract's views give what the chain holds, to hold the
// client's book against.

#include "market/market.h"
#include "market/market_book.h"

#include "crypto/abi.h"
#include "platform/preferences.h"

#include "calls_fixture.h"
#include "test_contracts.h"

#include <QCoreApplication>

#include <memory>

namespace qm::test {

class MarketChain : public OwnChainCalls {
protected:
    using Json = nlohmann::json;

    // The own lane: gas-free notes need no base fee, and raw transactions run as their own-chain
    // signers.
    static void SetUpTestSuite()
    {
        startPeers({QStringLiteral("--hardfork"), QStringLiteral("cancun"), QStringLiteral("--base-fee"),
                    QStringLiteral("0"), QStringLiteral("--auto-impersonate")},
                   true);
    }

    // The chain the market lives on: the own chain's anvil unless a test moves it (evmd).
    AnvilPeer &chain() const { return marketAnvil ? *marketAnvil : anvil(); }

    // The label as the contract's bytes32 word (UTF-8, zero-padded on the right).
    static std::string labelWord(const std::string &label)
    {
        std::string hex = bytesToHexStd(Bytes(label.begin(), label.end()));
        return hex + std::string(64 - hex.size(), '0');
    }

    // Deploys a market with this label and token ("" for none); its address in lower case.
    std::string deployMarket(const std::string &label, const std::string &token = {})
    {
        const std::string tokenWord = token.empty() ? std::string(64, '0')
                                                    : getalVan(BigInt(token)).toStdString();
        return deployContract(chain().url(), QStringLiteral("Market"), labelWord(label) + tokenWord);
    }

    static std::string from(int account) { return AnvilPeer::devAccounts()[std::size_t(account)].address; }
    static QString who(int account) { return QString::fromLatin1(from(account)).toLower(); }

    // Sends `data` from a dev account and returns the receipt, also of a reverted transaction.
    Json send(int account, const std::string &to, const QString &data, const BigInt &value = 0)
    {
        const Json tx = {{"from", from(account)}, {"to", to}, {"data", data.toStdString()},
                         {"value", toQuantity(value)}, {"gas", "0x1000000"}};
        const Json hash = chain().rpc("eth_sendTransaction", Json::array({tx}));
        return waitForReceipt(chain().url(), hash.get<std::string>());
    }
    // Like send, and the transaction must go through.
    Json sendOk(int account, const std::string &to, const QString &data, const BigInt &value = 0)
    {
        Json receipt = send(account, to, data, value);
        if (receipt.value("status", std::string()) != "0x1")
            throw std::runtime_error("the market refused: " + refusalOf(account, to, data, value).toStdString());
        return receipt;
    }
    // The 4-byte code the contract refuses this call with ("" when it would go through).
    QString refusalOf(int account, const std::string &to, const QString &data, const BigInt &value = 0)
    {
        const Json call = {{"from", from(account)}, {"to", to}, {"data", data.toStdString()}, {"value", toQuantity(value)}};
        try {
            chain().rpc("eth_call", Json::array({call, "latest"}));
        } catch (const RpcCallError &e) {
            return QString::fromStdString(e.data.is_string() ? e.data.get<std::string>() : std::string()).left(10);
        }
        return {};
    }
    // A view's answer, hex without "0x".
    QString view(const std::string &to, const QString &data)
    {
        const Json call = {{"to", to}, {"data", data.toStdString()}};
        return QString::fromStdString(chain().rpc("eth_call", Json::array({call, "latest"})).get<std::string>()).mid(2);
    }

    std::int64_t count(const std::string &market, const QString &selector)
    {
        return static_cast<std::int64_t>(_at(view(market, selector), 0));
    }

    // Lists from a dev account; the new listing's id.
    std::int64_t list(const std::string &market, int account, const BigInt &price, std::int64_t stock,
                      const ListingCard &card = {}, std::int64_t window = 3600)
    {
        const std::int64_t id = count(market, Market::listingCount());
        sendOk(account, market, Market::listCall(price, stock, window, card.encode()));
        return id;
    }

    // The node cuts a log: while the flag it gives holds, every log of `block` it hands out has
    // its data cut after one word. The node drops the filter when the fixture resets it.
    std::shared_ptr<bool> cutLogsAt(Json block)
    {
        auto cutting = std::make_shared<bool>(true);
        node->setAnswerFilter([block = std::move(block), cutting](const Json &request, Json &answer) {
            if (!*cutting || request.value("method", std::string()) != "eth_getLogs" || !answer["result"].is_array())
                return;
            for (Json &log : answer["result"]) {
                if (log["blockNumber"] == block)
                    log["data"] = log["data"].get<std::string>().substr(0, 2 + 64);
            }
        });
        return cutting;
    }

public:
    // Every listing and order as the contract holds them, in the book's terms.
    struct OnChain {
        std::map<std::int64_t, Listing> listings;
        std::map<std::int64_t, Order> orders;
    };

protected:
    OnChain onChain(const std::string &market)
    {
        OnChain out;
        const std::int64_t listings = count(market, Market::listingCount());
        for (std::int64_t id = 0; id < listings; ++id) {
            const QString a = view(market, Market::withId(Erc::selector(QStringLiteral("listingAt(uint256)")), id));
            Listing l;
            l.id = id;
            l.seller = _addressWord(a);
            l.price = _at(a, 1);
            l.stock = static_cast<std::int64_t>(_at(a, 2));
            l.rw = static_cast<std::int64_t>(_at(a, 3));
            l.open = _at(a, 4) != 0;
            const BigInt currency = _at(a, 5);
            l.tk = currency == 0 ? QString() : _addressWord(a.mid(5 * 64));
            out.listings[id] = l;
        }
        const std::int64_t orders = count(market, Market::orderCount());
        for (std::int64_t id = 0; id < orders; ++id) {
            const QString a = view(market, Market::withId(Market::orderAt(), id));
            Order o;
            o.id = id;
            o.l = static_cast<std::int64_t>(_at(a, 0));
            o.b = _addressWord(a.mid(64));
            o.s = _addressWord(a.mid(128));
            o.p = _at(a, 3);
            o.at = static_cast<std::int64_t>(_at(a, 4));
            o.st = _at(a, 5) == 2 ? Deal::terugbetaald : Deal::betaald;
            o.rw = static_cast<std::int64_t>(_at(a, 6));
            out.orders[id] = o;
        }
        return out;
    }

    // The receipt of a sent transaction through the app's service, asked until the node has one.
    std::optional<bool> receiptOk(const QString &hash)
    {
        for (int ask = 0; ask < 500; ++ask) {
            if (const std::optional<bool> ok = await(api.quenmarkReceiptOk(hash, Route::ordinary)))
                return ok;
        }
        return std::nullopt;
    }

    // The book's service: the fixture's, not owned.
    std::shared_ptr<ApiService> sharedApi() { return std::shared_ptr<ApiService>(&api, [](ApiService *) {}); }

    AnvilPeer *marketAnvil = nullptr;
    MemoryPreferences prefs;
    Preferences::Override prefsOverride{prefs};
};

} // namespace qm::test
