// The ERC-5564 test card against anvil with chain id 79793 (the standard announcer and registry at
// their canonical addresses), reached only as the evmd onion service through the SOCKS5 test
// server: register, pay (refused recipients and amounts and a declined confirmation first), scan
// ("1 payment for you"), send on, each over its own circuit; the locked card; a card closed while
// a step waits; the card on screen with its screenshots.

#include "wallet_panel_screen_fixture.h"

#include "stealth_ruza_kaart_state.h"

#include "crypto/erc5564.h"
#include "crypto/evm_address.h"
#include "crypto/units.h"
#include "wallet/wallet.h"

#include "evm_fixture.h"
#include "socks_test_server.h"
#include "test_contracts.h"

namespace qm {
namespace {

using test::await;
using namespace std::chrono_literals;

const QString kEvmdOnion = QStringLiteral("evmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmdevmd.onion");

class WalletStealthCard : public test::WalletPanelScreen {
protected:
    static void SetUpTestSuite()
    {
        WalletPanelScreen::SetUpTestSuite();
        evmd = new test::AnvilPeer(79793);
        test::plantAt(evmd->url(), test::deployContract(evmd->url(), QStringLiteral("ERC5564Announcer")),
                      Erc5564::announcer().toLower().toStdString());
        test::plantAt(evmd->url(), test::deployContract(evmd->url(), QStringLiteral("ERC6538Registry")),
                      Erc5564::registry().toLower().toStdString());
    }
    static void TearDownTestSuite()
    {
        delete evmd;
        evmd = nullptr;
        WalletPanelScreen::TearDownTestSuite();
    }

    WalletStealthCard() : onionNode(test::OwnChainStub::Options::forwardingTo(evmd->url()))
    {
        socks.route(kEvmdOnion, onionNode.port());
        Config c = Config::current();
        // Only the onion may carry the card's calls: the public endpoint points nowhere.
        c.evmdPublicUrl = QStringLiteral("http://127.0.0.1:%1/").arg(test::closedPort());
        c.evmdOnionHost = kEvmdOnion;
        c.evmdOnionPort = 80;
        c.socksHost = QStringLiteral("127.0.0.1");
        c.socksPort = socks.port();
        useEvmd.emplace(c);
        StealthRuzaKaartState::bonWacht = 20ms;
        // Each test starts from the chain as planted: no registration or payment of another test.
        snapshot = evmd->rpc("evm_snapshot").get<std::string>();
    }
    ~WalletStealthCard() override
    {
        // The card's last steps end before the chain goes back.
        EXPECT_TRUE(waitFor([] { return StealthRuzaKaartState::lopend() == 0; }, 60000));
        // The root notifier's first status read (started by its service) ends here too.
        EXPECT_TRUE(waitFor([&] { return !root->connecting(); }, 60000));
        evmd->rpc("evm_revert", {snapshot});
        StealthRuzaKaartState::bonWacht = 2000ms;
    }

    // The test phrase's wallet, open, without a panel: the card needs nothing else of it.
    void openWalletAlone()
    {
        await(wallet().restore(SecretString(test::kAbandon), SecretString(test::kPassword)));
        ASSERT_TRUE(wallet().current().has_value());
    }

    // The circuit (SOCKS user name) of every request that called `method`.
    QSet<QByteArray> circuitsOf(const char *method) const
    {
        QSet<QByteArray> out;
        for (const auto &connection : socks.connections()) {
            if (connection.received.contains(QByteArray("\"method\":\"") + method + '"'))
                out.insert(connection.user.value_or(QByteArray()));
        }
        return out;
    }

    nlohmann::json sentFrom(const QString &address)
    {
        return evmd->rpc("eth_getTransactionCount", {address.toStdString(), "latest"});
    }

    void fund(const QString &address, const char *wei)
    {
        evmd->rpc("anvil_setBalance", {address.toStdString(), test::toQuantity(BigInt(wei))});
    }

    // Runs a card step that asks for confirmation, answering it.
    void confirmed(QCoro::Task<> &&step, StealthRuzaKaartState &card, bool yes, const QString &title)
    {
        EXPECT_TRUE(waitFor([&] { return card.confirmOpen(); }, 60000)) << title.toStdString();
        EXPECT_EQ(card.confirmTitle(), title);
        card.answerConfirm(yes);
        await(std::move(step));
    }

    std::string snapshot;
    test::SocksTestServer socks;
    test::OwnChainStub onionNode;
    std::optional<Config::Override> useEvmd;
    static inline test::AnvilPeer *evmd = nullptr;
};

TEST_F(WalletStealthCard, RegisterPayScanSendOn)
{
    openWalletAlone();
    StealthRuzaKaartState card;
    card.use(&wallet(), root->api());
    ASSERT_TRUE(card.usable());
    const QString own = *card.ownAddress();
    EXPECT_EQ(own, wallet().current()->key().ethereumAddress().toLower());
    // Offered in the checksummed form evmd's wallets show.
    EXPECT_EQ(card.doorNaar(), toEvmDisplayAddress(own));
    EXPECT_TRUE(card.metaText().startsWith(QStringLiteral("st:quenmark:0x")));
    EXPECT_EQ(card.metaText().size(), 146);
    fund(own, "5000000000000000000");

    EXPECT_EQ(card.registryLine(), QStringLiteral("registry: checking…"));
    await(card._laad());
    EXPECT_EQ(card.registryLine(), QStringLiteral("registry: not registered for ") + StealthRuzaKaartState::_kort(own));
    EXPECT_TRUE(card.registerEnabled());

    // Register.
    confirmed(card._registreer(), card, true, QStringLiteral("REGISTER IN PUBLIC?"));
    EXPECT_EQ(card.melding(),
              QStringLiteral("registered: anyone can now pay ") + StealthRuzaKaartState::_kort(own) + QStringLiteral(" privately"));
    EXPECT_EQ(card.registryLine(), QStringLiteral("registry: registered for ") + StealthRuzaKaartState::_kort(own));
    EXPECT_FALSE(card.registerEnabled());

    // Refused recipients, refused amounts and a declined payment send nothing.
    const auto count = [&] { return sentFrom(own); };
    const nlohmann::json before = count();
    card.setBedrag(QStringLiteral("0.5"));
    const struct {
        QString naar;
        QString melding;
    } refusedRecipients[] = {
        {QStringLiteral("0x00000000000000000000000000000000000000f2"),
         QStringLiteral("that address has no stealth meta-address registered here — ask for their st:quenmark:… instead")},
        {QStringLiteral("st:other:0x") + card.metaText().mid(14),
         QStringLiteral("that meta-address is for \"other\", not this chain — its owner would never find the payment here")},
        {QStringLiteral("qmkm1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"),
         QStringLiteral("qmkm1… is the qm-node form; on evmd use st:quenmark:… (same keys, the owner shows it on this card)")},
    };
    for (const auto &refused : refusedRecipients) {
        card.setNaar(refused.naar);
        await(card._betaal());
        EXPECT_EQ(card.melding(), refused.melding) << refused.naar.toStdString();
        EXPECT_FALSE(card.confirmOpen());
    }
    card.setNaar(own);
    // Amounts refused in words before anything is asked: never cut, never "1,000" read as 1.
    const struct {
        const char *typed;
        QString says;
    } refusedAmounts[] = {
        {"abc", QStringLiteral("that is not an amount")},
        {"0", QStringLiteral("give an amount above zero")},
        {"1,000", groupingRefusal()},
        {"0.0000000000000000001", QStringLiteral("QUEN has at most 18 decimals")},
    };
    for (const auto &r : refusedAmounts) {
        card.setBedrag(QString::fromLatin1(r.typed));
        await(card._betaal());
        EXPECT_EQ(card.melding(), r.says) << r.typed;
        EXPECT_FALSE(card.confirmOpen());
    }
    card.setBedrag(QStringLiteral("0.5"));
    confirmed(card._betaal(), card, false, QStringLiteral("PAY PRIVATELY?"));
    EXPECT_EQ(card.melding(), QStringLiteral("nothing was sent"));
    EXPECT_EQ(count(), before);
    EXPECT_FALSE(card.bezig());

    // Pay the registered address (the own one: the same wallet then finds it).
    {
        auto paying = card._betaal();
        ASSERT_TRUE(waitFor([&] { return card.confirmOpen(); }, 60000));
        EXPECT_TRUE(card.confirmText().startsWith(QStringLiteral("0.5000 QUEN (test, no value) to a fresh one-time address")));
        EXPECT_FALSE(card.free());
        card.answerConfirm(true);
        await(std::move(paying));
    }
    EXPECT_TRUE(card.melding().startsWith(QStringLiteral("paid 0.5000 QUEN to 0x"))) << card.melding().toStdString();
    EXPECT_TRUE(card.melding().endsWith(QStringLiteral(" — the recipient finds it with SCAN")));
    EXPECT_EQ(card.bedrag(), QString());

    // Scan.
    await(card._scan());
    EXPECT_TRUE(card.melding().startsWith(QStringLiteral("1 payment for you, 0.5000 QUEN in total")))
        << card.melding().toStdString();
    const QVariantList found = card.findings();
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].toMap().value("canSend").toBool());
    EXPECT_TRUE(card.scannedText().startsWith(QStringLiteral("scanned up to block ")));
    EXPECT_TRUE(card.scannedText().endsWith(QStringLiteral(" · 1 found · 0.5000 QUEN")));

    // Send on to the own account: the extra paragraph, then the sweep.
    const QString target = QStringLiteral("0x00000000000000000000000000000000000000f1");
    {
        auto sending = card._doorsturen(card.book().vondsten()[0]);
        ASSERT_TRUE(waitFor([&] { return card.confirmOpen(); }, 60000));
        EXPECT_TRUE(card.confirmText().contains(QStringLiteral("This is your own account")));
        card.answerConfirm(false);
        await(std::move(sending));
    }
    card.setDoorNaar(QStringLiteral("  ") + target.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
    {
        auto sending = card._doorsturen(card.book().vondsten()[0]);
        ASSERT_TRUE(waitFor([&] { return card.confirmOpen(); }, 60000));
        EXPECT_EQ(card.confirmTitle(), QStringLiteral("SEND IT ON?"));
        EXPECT_FALSE(card.confirmText().contains(QStringLiteral("This is your own account")));
        card.answerConfirm(true);
        await(std::move(sending));
    }
    EXPECT_TRUE(card.melding().startsWith(QStringLiteral("sent on: 0x"))) << card.melding().toStdString();
    const BigInt arrived(evmd->rpc("eth_getBalance", {target.toStdString(), "latest"}).get<std::string>());
    EXPECT_GT(arrived, BigInt(0));

    // Every request went through the onion service, each kind over the book's circuit for it:
    // the own address's for its sends, the scan's for the logs, a fresh one per registry lookup,
    // the one-time address's own for sending it on.
    ASSERT_FALSE(socks.connections().empty());
    for (const auto &connection : socks.connections())
        EXPECT_EQ(connection.host, kEvmdOnion.toUtf8());
    Erc5564Book &book = card.book();
    const QSet<QByteArray> sends = circuitsOf("eth_sendRawTransaction");
    EXPECT_EQ(sends, (QSet<QByteArray>{book.kringVan(own).toUtf8(), book.kringVan(found[0].toMap().value("address").toString()).toUtf8()}));
    EXPECT_EQ(circuitsOf("eth_getLogs"), QSet<QByteArray>{(QStringLiteral("qm-scan-") + book.boekId()).toUtf8()});
    const QSet<QByteArray> lookups = circuitsOf("eth_call");
    EXPECT_GE(lookups.size(), 3); // the load, after registering, the recipient
    for (const QByteArray &circuit : lookups)
        EXPECT_TRUE(circuit.startsWith("qm-los-")) << circuit.toStdString();
}

// A node that estimates 10^12 gas for the registration or the announcement: the limit is bounded by
// what a call of the registry or the announcer takes, and above it nothing is signed and the card
// names the fee.
TEST_F(WalletStealthCard, AGasEstimateBeyondWhatTheCallTakesIsRefusedWithTheFee)
{
    openWalletAlone();
    StealthRuzaKaartState card;
    card.use(&wallet(), root->api());
    const QString own = *card.ownAddress();
    fund(own, "5000000000000000000");
    await(card._laad());
    onionNode.setResult("eth_gasPrice", nlohmann::json("0x3b9aca00"));   // 1 gwei
    onionNode.setResult("eth_estimateGas", nlohmann::json("0xe8d4a51000"));   // 10^12
    const nlohmann::json before = sentFrom(own);
    const QString refusal = QStringLiteral("the fee is too high: 1250.000005 QUEN for 1250000005000 units of gas, and this "
                                           "takes at most 300000 — nothing was signed");

    confirmed(card._registreer(), card, true, QStringLiteral("REGISTER IN PUBLIC?"));
    EXPECT_EQ(card.melding(), refusal);
    card.setNaar(card.metaText());
    card.setBedrag(QStringLiteral("0.5"));
    confirmed(card._betaal(), card, true, QStringLiteral("PAY PRIVATELY?"));
    EXPECT_EQ(card.melding(), refusal);
    EXPECT_EQ(sentFrom(own), before);
    EXPECT_EQ(onionNode.count("eth_sendRawTransaction"), 0);

    // The node's own estimate goes through.
    onionNode.setResult("eth_estimateGas", std::nullopt);
    confirmed(card._registreer(), card, true, QStringLiteral("REGISTER IN PUBLIC?"));
    EXPECT_EQ(card.melding(),
              QStringLiteral("registered: anyone can now pay ") + StealthRuzaKaartState::_kort(own) + QStringLiteral(" privately"));
}

TEST_F(WalletStealthCard, LockedAndWithoutTor)
{
    openWalletAlone();
    {
        // Without the onion service nothing reads, and nothing goes out in the open.
        Config c = Config::current();
        c.socksPort = test::closedPort();
        Config::Override noTor(c);
        StealthRuzaKaartState card;
        card.use(&wallet(), root->api());
        await(card._laad());
        EXPECT_EQ(card.registryLine(), QStringLiteral("registry: checking…"));
        EXPECT_FALSE(card.melding().isEmpty());
        EXPECT_TRUE(card.registerEnabled());
    }
    wallet().lock();
    StealthRuzaKaartState card;
    card.use(&wallet(), root->api());
    EXPECT_FALSE(card.usable());
    EXPECT_EQ(card.metaText(), QString());
}

TEST_F(WalletStealthCard, ClosedWhileAStepWaits)
{
    openWalletAlone();
    const QString own = wallet().current()->key().ethereumAddress().toLower();
    fund(own, "5000000000000000000");
    const nlohmann::json before = sentFrom(own);
    {
        // Closed with the confirmation open: the step ends as a "no", nothing is sent.
        auto card = std::make_unique<StealthRuzaKaartState>();
        card->use(&wallet(), root->api());
        card->registerMeta();
        ASSERT_TRUE(waitFor([&] { return card->confirmOpen(); }, 60000));
        card.reset();
        EXPECT_EQ(StealthRuzaKaartState::lopend(), 0);
    }
    {
        // Closed while a scan reads: the scan runs on to its end on its own book and the card's
        // result is dropped; what it found stays stored for the next card.
        auto card = std::make_unique<StealthRuzaKaartState>();
        card->use(&wallet(), root->api());
        card->scan();
        ASSERT_EQ(StealthRuzaKaartState::lopend(), 1);
        EXPECT_FALSE(card->free());
        card.reset();
        ASSERT_TRUE(waitFor([] { return StealthRuzaKaartState::lopend() == 0; }, 60000));
    }
    StealthRuzaKaartState next;
    next.use(&wallet(), root->api());
    await(next._laad());
    EXPECT_GE(next.book().tot(), 0);
    EXPECT_EQ(sentFrom(own), before);
}

TEST_F(WalletStealthCard, OnScreenInTheDevTab)
{
    load();
    openWalletHere();
    ASSERT_TRUE(waitFor([&] { return model->tabsNu().contains(QStringLiteral("DEV")); }));
    showTab(int(model->tabsNu().indexOf(QStringLiteral("DEV"))));
    ASSERT_TRUE(waitFor([&] { return text("ruzaRegistry").startsWith(QStringLiteral("registry: not registered")); }, 60000));
    scrollTo("ruzaHeading");
    EXPECT_TRUE(text("ruzaMeta").startsWith(QStringLiteral("st:quenmark:0x")));
    scene->screenshot(QStringLiteral("wallet_dev_erc5564_card"));
    tap("ruzaRegister");
    ASSERT_TRUE(waitFor([&] { return scene->shows(QStringLiteral("ruzaConfirm")); }, 10000));
    settle();
    EXPECT_EQ(text("ruzaConfirmTitle"), QStringLiteral("REGISTER IN PUBLIC?"));
    scene->screenshot(QStringLiteral("wallet_dev_erc5564_confirm"));
    tap("ruzaConfirmCancel");
    EXPECT_FALSE(scene->shows(QStringLiteral("ruzaConfirm")));
    EXPECT_EQ(scene->find(QStringLiteral("stealthKaartPlaceholder")), nullptr);
    EXPECT_FALSE(scene->shows(QStringLiteral("ruzaLocked")));

    // A payment to the own meta-address, found by a scan: the finding's row with SEND ON.
    QQuickItem *item = scene->find(QStringLiteral("stealthRuzaKaart"));
    ASSERT_NE(item, nullptr);
    auto *card = qobject_cast<StealthRuzaKaartState *>(item->property("model").value<QObject *>());
    ASSERT_NE(card, nullptr);
    fund(*card->ownAddress(), "5000000000000000000");
    card->setNaar(card->metaText());
    card->setBedrag(QStringLiteral("0.25"));
    confirmed(card->_betaal(), *card, true, QStringLiteral("PAY PRIVATELY?"));
    await(card->_scan());
    settle();
    EXPECT_TRUE(text("ruzaMelding").startsWith(QStringLiteral("1 payment for you, 0.2500 QUEN in total")))
        << text("ruzaMelding").toStdString();
    EXPECT_TRUE(scene->shows(QStringLiteral("ruzaSendOn0")));
    EXPECT_TRUE(text("ruzaFoundLine0").startsWith(QStringLiteral("0.2500 QUEN · block ")));
    scrollTo("ruzaPay");
    scene->screenshot(QStringLiteral("wallet_dev_erc5564_found"));
}

} // namespace
} // namespace qm
