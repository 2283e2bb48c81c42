// The MARKET section as the user sees it (MarketSection.qml over the screen state), against the
// market contract on anvil: NO ANSWER, LOOKING, ABSENT, BROWSE with a title typed as markup, the
// buy sheet, ORDERS, SELLING, the dialogs, the cleared and error notes, and the hidden market's
// identity with its leftovers; then the section where the user meets it (the phone shell, the
// desktop mode's framed shell, a desktop panel), where what is asked opens with its answers in
// view. Every state is saved as a screenshot; real clicks press the buttons.

#include "market_section_fixture.h"

#include "../widgets/qml_scene.h"

#include "shell_model.h"
#include "wait.h"

#include "crypto/qm_address.h"
#include "crypto/units.h"
#include "platform/clock.h"
#include "wait.h"

#include <QQmlContext>

namespace qm {
namespace {

using test::kQuen;
using test::Json;
using test::await;

// The screen's helpers over a scene that holds a MARKET section.
class MarketScene : public test::MarketScreen {
protected:
    MarketScene()
    {
        // The view's own state is the one under test: the fixture's gives way.
        state.reset();
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene.engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
    }
    ~MarketScene() override
    {
        EXPECT_TRUE(qm::test::waitUntil([] { return MarketSectionState::lopend() == 0; }, 60000));
        model = nullptr;
        state = std::make_unique<MarketSectionState>();
    }

    // The section's state, on this test's root notifier, feed and wallet.
    void takeSection()
    {
        QQuickItem *section = scene.find<QQuickItem>(QStringLiteral("marketSection"));
        ASSERT_NE(section, nullptr);
        model = qobject_cast<MarketSectionState *>(section->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
        model->use(root.get(), feed.get(), wallet);
    }

    void accounts(const std::vector<std::string> &contracts)
    {
        Json list = Json::array();
        for (const std::string &address : contracts)
            list.push_back(Json{{"address", address}, {"codeSize", 100}});
        feed->_neemDocumenten(Json{{"status", {{"chainId", 79791}, {"minGasPrice", test::kGasPrice.str()}, {"height", 1}}},
                                   {"accounts", list}},
                              std::nullopt);
    }

    // A Messenger on the chain as the feed's free lane, beside `contracts`, and the chat open to
    // read and send there; its address.
    QString withMessenger(const std::vector<std::string> &contracts)
    {
        const QString messenger = QString::fromStdString(test::deployContract(anvil().url(), QStringLiteral("Messenger")));
        const auto tip = anvil().rpc("eth_getBlockByNumber", nlohmann::json::array({"latest", false}))["hash"];
        Json list = Json::array();
        for (const std::string &address : contracts)
            list.push_back(Json{{"address", address}, {"codeSize", 100}});
        feed->_neemDocumenten(Json{{"status", {{"chainId", 79791}, {"minGasPrice", test::kGasPrice.str()}, {"height", 1},
                                               {"freeLane", messenger.toStdString()}, {"latestHash", tip}, {"freeWorkBits", 0}}},
                                   {"accounts", list}},
                              std::nullopt);
        chatOf(*root).ontgrendel(test::seedOf(test::kPhrase));
        await(chatOf(*root).gelezen());
        return messenger;
    }

    bool waitFor(const std::function<bool()> &done, int ms = 30000)
    {
        const bool ok = qm::test::waitUntil(done, ms);
        scene.settle();
        return ok;
    }
    QString badge() const { return model->hero().value(QStringLiteral("badge")).toString(); }

    // LOOK AGAIN pressed with a decoy market (another flavour's) as the feed's one contract, whose
    // code the node keeps back (until releaseHeld): the section is LOOKING. The decoy's address, or
    // "" when the section did not get there.
    std::string lookingAtADecoy()
    {
        const std::string decoy = deployMarket("hidden");
        accounts({decoy});
        const int codeReads = node->count("eth_getCode");
        node->inject("eth_getCode", test::OwnChainStub::Fault::held());
        click(QStringLiteral("marketLookAgain"));
        const bool looking =
            waitFor([&] { return badge() == QStringLiteral("LOOKING") && node->count("eth_getCode") > codeReads; });
        return looking ? decoy : std::string();
    }

    // Whether the named item is shown whole: inside every clipping item around it (the section's
    // area, the sheet's or the dialog's scroller).
    ::testing::AssertionResult uncut(const QString &name) const
    {
        QQuickItem *item = scene.find(name);
        if (!item || !item->isVisible())
            return ::testing::AssertionFailure() << name.toStdString() << " is not shown";
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            const QRectF room = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
            if (up->clip() && !room.contains(box))
                return ::testing::AssertionFailure() << name.toStdString() << " at " << rect(box) << " is cut by "
                                                     << up->objectName().toStdString() << " at " << rect(room);
        }
        return ::testing::AssertionSuccess();
    }
    // Whether the named item stands whole in the section's view, above what the host draws over
    // its foot (bottomCover).
    ::testing::AssertionResult inSight(const QString &name) const
    {
        QQuickItem *item = scene.find(name);
        QQuickItem *list = scene.find(QStringLiteral("marketScroller"));
        QQuickItem *section = scene.find(QStringLiteral("marketSection"));
        if (!item || !item->isVisible() || !list || !section)
            return ::testing::AssertionFailure() << name.toStdString() << " is not shown";
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QRectF room = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        room.setBottom(room.bottom() - section->property("bottomCover").toReal());
        if (!room.contains(box))
            return ::testing::AssertionFailure() << name.toStdString() << " at " << rect(box) << " is not in sight in "
                                                 << rect(room);
        return ::testing::AssertionSuccess();
    }
    static std::string rect(const QRectF &r)
    {
        return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }

    // A real click in the middle of an item (inside `outer` when given), scrolled into view first.
    void click(const QString &name, const QString &outer = {})
    {
        QQuickItem *item = scene.find(name);
        if (!outer.isEmpty()) {
            QQuickItem *box = scene.find(outer);
            item = box ? box->findChild<QQuickItem *>(name) : nullptr;
        }
        ASSERT_TRUE(item && item->isVisible()) << name.toStdString();
        bringIntoView(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
        scene.settle();
    }
    // Scrolls the nearest list around the item so that it sits near the top.
    void bringIntoView(QQuickItem *item)
    {
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            auto *content = up->property("contentItem").value<QQuickItem *>();
            if (!content || !up->property("contentY").isValid() || !content->isAncestorOf(item))
                continue;
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            const qreal origin = up->property("originY").toReal();
            const qreal most = origin + std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - 80, origin, most));
            scene.settle();
            return;
        }
    }
    // The text of a named item inside another.
    QString textIn(const QString &outer, const QString &name) const
    {
        QQuickItem *box = scene.find(outer);
        if (!box)
            return QStringLiteral("<no item %1>").arg(outer);
        for (QQuickItem *child : box->findChildren<QQuickItem *>(name))
            return child->property("text").toString();
        return QStringLiteral("<no item %1 in %2>").arg(name, outer);
    }
    // The seller's last note came from order address 1's own name, and the question whether it
    // arrived, asked as the chat screen asks it when it opens, goes the note's way: through Tor
    // alone. The chat store is locked after.
    void noteFromOrderOneAskedAfterOverTor(const QString &messenger)
    {
        const std::optional<Envelope> note = lastNote(messenger, test::bob());
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->from, ChatIdentity::voorBestelling(test::seedOf(test::kPhrase), 1).id());
        routes.mark();
        await(chatOf(*root).refreshDelivery());
        EXPECT_EQ(routes.overTheOnion("eth_getTransactionReceipt"), 1);
        EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
        chatOf(*root).vergrendel();
    }

    // Tor is back, and so is the device's own node, which answers: the route mark turns to the
    // open market, and the section syncs.
    void torAndTheNodeBack()
    {
        torBack();
        localNode(true);
        await(ApiService::quenmarkHeight(Route::ordinary));
        ASSERT_FALSE(ApiService::viaOnion);
        model->sync();
    }

    // Types into a field as the user does: a click into its box, then key by key.
    void type(const QString &field, const QString &text)
    {
        click(field + QStringLiteral("Box"));
        for (const QChar c : text)
            QTest::keyClick(scene.window(), c.toLatin1());
        scene.settle();
    }
    // SELLING's form filled in with a table at 2 QUEN, and PUT IT UP FOR SALE pressed.
    void putUpATable()
    {
        model->setTab(2);
        scene.settle();
        model->setProperty("nameText", QStringLiteral("table"));
        model->setProperty("priceText", QStringLiteral("2"));
        click(QStringLiteral("sellPutUp"));
    }
    void top()
    {
        QMetaObject::invokeMethod(scene.find<QQuickItem>(QStringLiteral("marketScroller")), "positionViewAtBeginning");
        scene.settle();
    }
    void shot(const char *name)
    {
        scene.settle();
        scene.screenshot(QString::fromLatin1(name));
    }

    test::QmlScene scene;
    MarketSectionState *model = nullptr;
};

class MarketView : public MarketScene {
protected:
    MarketView()
    {
        EXPECT_TRUE(scene.load("MarketSection { objectName: \"marketSection\"; anchors.fill: parent; root: null; "
                               "feed: testFeed }"));
        takeSection();
    }
};

TEST_F(MarketView, TheOpenMarketFromLookingToSelling)
{
    fund(own(), 20 * kQuen);
    // Nothing asked yet.
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("NO ANSWER"); }));
    EXPECT_TRUE(scene.shows(QStringLiteral("marketLookAgain")));
    shot("market_no_answer");

    // Looking: the candidates' code is slow to come (the node keeps it back until the picture is taken).
    const std::string decoy = lookingAtADecoy();
    ASSERT_FALSE(decoy.empty());
    shot("market_looking");
    EXPECT_EQ(badge(), QStringLiteral("LOOKING"));
    node->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("ABSENT"); }));
    EXPECT_FALSE(scene.shows(QStringLiteral("marketLookAgain")));
    EXPECT_EQ(scene.text(QStringLiteral("marketBadgeText")), QStringLiteral("ABSENT"));
    shot("market_absent");

    // The market appears among the feed's contracts: a new search finds it and BROWSE fills.
    const std::string market = deployMarket("open");
    const QString markup = QStringLiteral("<b>Lamp</b><img src=\"http://127.0.0.1:9/x.png\">");
    list(market, 2, kQuen * 3 / 2, 3, ListingCard{markup, QStringLiteral("brass, from the attic"), QStringLiteral("home"), test::bob().id()},
         14 * 86400);
    // A description somebody else wrote shows without what shows nothing, its padding folded.
    list(market, 3, kQuen / 10, 1,
         ListingCard{QStringLiteral("a vase with a very long name that has to wrap over lines"),
                     QStringLiteral("thin\u200B glass,\u202E    no chips\n\n\n\nfrom \u3164\u3164 grandma  "), {}, {}});
    accounts({decoy, market});
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 2; }));
    EXPECT_EQ(textIn(QStringLiteral("browseCard1"), QStringLiteral("listingTitle")), markup);
    EXPECT_EQ(textIn(QStringLiteral("browseCard0"), QStringLiteral("listingDescription")),
              QStringLiteral("thin glass, no chips\n\nfrom grandma"));
    // The own account as the wallet names it (qmk1…), not the 0x text the contract reads.
    EXPECT_TRUE(scene.text(QStringLiteral("marketIdentityName")).endsWith(shortAddress(own())))
        << scene.text(QStringLiteral("marketIdentityName")).toStdString();
    EXPECT_TRUE(shortAddress(own()).startsWith(QStringLiteral("qmk1")));
    // Sellers in the same form.
    EXPECT_EQ(textIn(QStringLiteral("browseCard1"), QStringLiteral("listingSeller")), shortAddress(who(2)));
    top();
    shot("market_browse");

    // The buy sheet: what a buyer reads before paying; NOT NOW sends nothing.
    click(QStringLiteral("listingBuy"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketBuySheetPanel")); }));
    shot("market_buy_sheet");
    node->clearRequests();
    click(QStringLiteral("buySheetNotNow"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty() && !scene.shows(QStringLiteral("marketBuySheetPanel")); }));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);

    // Pay for the lamp: the order shows under ORDERS.
    click(QStringLiteral("listingBuy"), QStringLiteral("browseCard1"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetPay")); }));
    EXPECT_EQ(scene.text(QStringLiteral("buySheetRow1")), QStringLiteral("1.5 QUEN"));
    EXPECT_EQ(scene.text(QStringLiteral("buySheetRow2")), shortAddress(who(2)));
    click(QStringLiteral("buySheetPay"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == 1 && !model->busy() && model->myOrders().size() == 1; }, 60000));
    // A note to the seller and their answer, which the market's own refresh reads in; each names
    // who it is from.
    const QString messenger = withMessenger({decoy, market});
    chatOf(*root).remember(test::bob().id(), QStringLiteral("#0 \u00b7 size M, to the shop on the corner"),
                           Clock::current().nowSeconds(), QStringLiteral("0x%1").arg(7, 64, 10, QLatin1Char('0')));
    noteFrom(test::bob(), ChatIdentity::fromSeed(test::seedOf(test::kPhrase)).id(), 0,
             QStringLiteral("shipped today, it comes by courier on Thursday between nine and five"), messenger);
    model->sync();
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 0 && !chatOf(*root).scanning()
                                     && model->myOrders()[0].toMap()["notes"].toMap()["rows"].toList().size() == 2; },
                        60000));
    EXPECT_EQ(scene.text(QStringLiteral("orderNoteFrom")), QStringLiteral("you"));
    top();
    shot("market_orders");

    // The note dialog from the order card.
    click(QStringLiteral("orderButton"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogBox")); }));
    EXPECT_EQ(scene.text(QStringLiteral("marketDialogTitle")), QStringLiteral("TO THE SELLER · ORDER #0"));
    shot("market_dialog_note");
    click(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty(); }));

    // SELLING: put something up through the form, a buyer orders, the seller answers.
    putUpATable();
    ASSERT_TRUE(waitFor([&] { return !model->busy() && model->myListings().size() == 1; }, 60000));
    orderFrom(market, who(6), 2, 2 * kQuen);
    model->sync();
    ASSERT_TRUE(waitFor([&] { return model->toAnswer().size() == 1 && !model->book()->busy(); }));
    top();
    shot("market_selling");

    click(QStringLiteral("changeButton0"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogPrice")); }));
    shot("market_dialog_change");
    click(QStringLiteral("marketDialogOpen"));
    EXPECT_EQ(model->dialog()["fields"].toMap()["open"], false);
    click(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty(); }));

    click(QStringLiteral("orderButton"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogBox")); }));
    EXPECT_EQ(scene.text(QStringLiteral("marketDialogTitle")), QStringLiteral("REFUND 2 QUEN?"));
    shot("market_dialog_refund");
    click(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty(); }));

    // The chain does not answer the read: the red note.
    node->inject("eth_getLogs", test::OwnChainStub::Fault::rpcError(-32000, "the node is overloaded. Try later.", -1));
    model->sync();
    ASSERT_TRUE(waitFor([&] { return !model->hero()["error"].toString().isEmpty() && !model->book()->busy(); }));
    top();
    shot("market_error");
    node->clearFaults();

    // Records that do not read in answers that do (each of the five topics' answers holds an
    // element that is no log and the same broken log at the tip, which this read asks for: one
    // record at one place): what the book holds stays, and a note says how many are missing. The
    // same broken log for block 1, read long ago and not asked for now, is no record of this read
    // and is not counted.
    const auto broken = [](const nlohmann::json &block) {
        return nlohmann::json{{"topics", {Market::listed().toStdString()}}, {"data", "0xzz"}, {"blockNumber", block},
                              {"logIndex", "0x9"}};
    };
    test::OwnChainStub::Fault junk;
    junk.result = nlohmann::json::array({7, broken(anvil().rpc("eth_blockNumber")), broken("0x1")});
    junk.times = -1;
    node->inject("eth_getLogs", junk);
    model->sync();
    ASSERT_TRUE(waitFor([&] { return !model->hero()["skipped"].toString().isEmpty() && !model->book()->busy(); }));
    EXPECT_EQ(scene.text(QStringLiteral("marketSkipped")),
              QStringLiteral("6 market records from the chain did not read and were skipped"));
    EXPECT_TRUE(scene.shows(QStringLiteral("marketSkipped")));
    EXPECT_FALSE(scene.shows(QStringLiteral("marketError")));
    EXPECT_EQ(model->myListings().size(), 1);
    top();
    shot("market_skipped");
    node->clearFaults();

    // A market address left over from before: thrown away, and the cleared note says so.
    model->book()->_zetContract(who(5));
    accounts({});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return !model->hero()["cleared"].toString().isEmpty(); }));
    EXPECT_TRUE(scene.shows(QStringLiteral("marketCleared")));
    top();
    shot("market_cleared");
    chatOf(*root).vergrendel();
}

// The user pulls the list down while a search runs, after a market came among the feed's
// contracts: the running search probes only what it was given, so the market is searched for
// once that search has ended, and found.
TEST_F(MarketView, AMarketThatCameWhileASearchRanIsFoundAfterIt)
{
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("NO ANSWER") && MarketSectionState::lopend() == 0; }));
    const std::string decoy = lookingAtADecoy();
    ASSERT_FALSE(decoy.empty());
    // That search's sync alone is left running, held at the decoy's code.
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 1; }));

    const std::string market = deployMarket("open");
    list(market, 2, kQuen, 1);
    accounts({decoy, market});
    // A pull as a hand makes it, from the top of the list: press, moves down in small steps, release.
    auto *scroller = scene.find<QQuickItem>(QStringLiteral("marketScroller"));
    ASSERT_NE(scroller, nullptr);
    const QPoint from = scroller->mapToScene(QPointF(scroller->width() / 2, 60)).toPoint();
    bool pulled = false;
    QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 20; ++step) {
        QTest::mouseMove(scene.window(), from + QPoint(0, 20 * step));
        qm::test::userTakes(std::chrono::milliseconds(5));
        pulled = pulled || scroller->property("verticalOvershoot").toReal() < -70;
    }
    QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 400));
    ASSERT_TRUE(pulled);
    // The pull's sync has found the search running and ended.
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 1; }));
    EXPECT_EQ(badge(), QStringLiteral("LOOKING"));

    node->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 1; }));
    EXPECT_EQ(model->book()->contract(), QString::fromStdString(market));
}

// What is listed is what the seller typed: a price with a digit QUEN cannot carry, or of 0, is
// refused; a price of 0.0000005 QUEN reads so on its card and in BEFORE YOU PAY, which says where
// the open market's note goes from; the CHANGE dialog left as it was keeps the refund window to
// the second.
// What is typed in the sell form, and a note for a seller that a refused buy left, are there again
// when the section comes back (the shell builds a new one for each section, before the old one
// goes), for the wallet that typed them; a lock takes them, as it takes drafts in the chat.
TEST_F(MarketView, TheSellFormAndABuyNoteStayWhenTheSectionComesBack)
{
    const char *section = "MarketSection { objectName: \"marketSection\"; anchors.fill: parent; root: null; feed: testFeed }";
    const std::vector<std::pair<QString, QString>> typed{
        {QStringLiteral("sellName"), QStringLiteral("brass lamp")},  {QStringLiteral("sellDescription"), QStringLiteral("from the attic")},
        {QStringLiteral("sellCategory"), QStringLiteral("home")},    {QStringLiteral("sellPrice"), QStringLiteral("1.5")},
        {QStringLiteral("sellStock"), QStringLiteral("3")},          {QStringLiteral("sellDays"), QStringLiteral("30")},
    };
    const auto fieldsOf = [&](const test::QmlScene &on) {
        std::vector<std::pair<QString, QString>> out;
        for (const auto &[name, text] : typed) {
            QQuickItem *field = on.find(name);
            out.emplace_back(name, field ? field->property("text").toString() : QStringLiteral("<not shown>"));
        }
        return out;
    };
    const std::string market = deployMarket("open");
    accounts({market});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE"); }));
    model->setTab(2);
    scene.settle();
    model->setProperty("nameText", QStringLiteral("brass lamp"));
    model->setProperty("descriptionText", QStringLiteral("from the attic"));
    model->setProperty("categoryText", QStringLiteral("home"));
    model->setProperty("priceText", QStringLiteral("1.5"));
    model->setProperty("stockText", QStringLiteral("3"));
    model->setProperty("refundDaysText", QStringLiteral("30"));
    model->setBuyMessage(QStringLiteral("size M, to the shop on the corner"));
    scene.settle();
    EXPECT_EQ(fieldsOf(scene), typed);

    // To another section and back: a new section, made while the old one still stands.
    test::QmlScene next;
    next.engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
    next.engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
    ASSERT_TRUE(next.load(section));
    auto *again = qobject_cast<MarketSectionState *>(next.find(QStringLiteral("marketSection"))->property("model").value<QObject *>());
    ASSERT_NE(again, nullptr);
    again->use(root.get(), feed.get(), wallet);
    again->sync();
    WAIT_FOR(again->hero().value(QStringLiteral("badge")) == QStringLiteral("LIVE"), 30000);
    again->setTab(2);
    next.settle();
    EXPECT_EQ(fieldsOf(next), typed);
    EXPECT_EQ(again->buyMessage(), QStringLiteral("size M, to the shop on the corner"));
    next.screenshot(QStringLiteral("market_sell_form_kept"));

    // A lock takes them: the wallet opened again finds the form as new.
    wallet->lock();
    await(wallet->unlock(SecretString(std::string("correct horse"))));
    test::QmlScene unlocked;
    unlocked.engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
    ASSERT_TRUE(unlocked.load(section));
    auto *fresh = qobject_cast<MarketSectionState *>(unlocked.find(QStringLiteral("marketSection"))->property("model").value<QObject *>());
    ASSERT_NE(fresh, nullptr);
    fresh->use(root.get(), feed.get(), wallet);
    EXPECT_EQ(fresh->property("nameText"), QString());
    EXPECT_EQ(fresh->property("priceText"), QString());
    EXPECT_EQ(fresh->property("refundDaysText"), QStringLiteral("14"));
    EXPECT_EQ(fresh->buyMessage(), QString());
    WAIT_FOR(MarketSectionState::lopend() == 0, 60000);
}

TEST_F(MarketView, APriceIsWhatTheSellerTyped)
{
    fund(own(), 20 * kQuen);
    const std::string market = deployMarket("open");
    const BigInt tiny("500000000000");
    list(market, 2, tiny, 1, ListingCard{QStringLiteral("a pin"), {}, {}, test::bob().id()}, 14 * 86400);
    accounts({market});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 1; }));

    model->setTab(2);
    scene.settle();
    model->setProperty("nameText", QStringLiteral("a needle"));
    model->setProperty("refundDaysText", QStringLiteral("1.2345"));
    // Each refusal is said where the user pressed: the page comes back to the status, also for the
    // same refusal a second time.
    const std::pair<const char *, QString> refused[] = {
        {"0.0000000000000000001", QStringLiteral("QUEN has at most 18 decimals")},
        {"0", QStringLiteral("a price of 0 gives it away — give it a price above 0")},
        {"1,000", groupingRefusal()},
        {"1,000", groupingRefusal()},
    };
    node->clearRequests();
    for (const auto &[price, why] : refused) {
        SCOPED_TRACE(price);
        model->setProperty("priceText", QString::fromLatin1(price));
        click(QStringLiteral("sellPutUp"));
        ASSERT_TRUE(waitFor([&] { return !model->busy() && model->status() == why; }));
        EXPECT_EQ(scene.text(QStringLiteral("marketStatus")), why);
        EXPECT_TRUE(inSight(QStringLiteral("marketStatus")));
        EXPECT_EQ(model->property("priceText"), QString::fromLatin1(price)) << "the form keeps it";
    }
    shot("market_price_refused");
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    EXPECT_EQ(onChain(market).listings.size(), 1u);

    model->setProperty("priceText", QStringLiteral("0.0000005"));
    click(QStringLiteral("sellPutUp"));
    ASSERT_TRUE(waitFor([&] { return !model->busy() && model->myListings().size() == 1; }, 60000));
    EXPECT_EQ(onChain(market).listings.at(1).price, tiny);
    EXPECT_EQ(onChain(market).listings.at(1).rw, 106661) << "1.2345 days";

    // Left as it was, the CHANGE dialog keeps the price and the window; only the stock changes.
    click(QStringLiteral("changeButton0"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogDays")); }));
    EXPECT_EQ(model->dialog()["fields"].toMap()["days"], QStringLiteral("1.23"));
    model->setDialogField(QStringLiteral("stock"), QStringLiteral("7"));
    // From SAVE to the end the section stays busy: while the node keeps back the market's code,
    // read before anything is signed, no button of SELLING comes back.
    const int codeReads = node->count("eth_getCode");
    node->inject("eth_getCode", test::OwnChainStub::Fault::held());
    click(QStringLiteral("marketDialogYes"));
    ASSERT_TRUE(waitFor([&] { return node->count("eth_getCode") > codeReads; }));
    EXPECT_TRUE(model->busy());
    for (const char *button : {"changeButton0", "sellPutUp"})
        EXPECT_FALSE(scene.find(QString::fromLatin1(button))->property("enabled").toBool()) << button;
    node->releaseHeld();
    // Busy ends with the action: then the chain has the change and the status is clear.
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, 60000));
    EXPECT_EQ(onChain(market).listings.at(1).stock, 7);
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(onChain(market).listings.at(1).price, tiny);
    EXPECT_EQ(onChain(market).listings.at(1).rw, 106661);

    // Somebody else's pin at the same price: its card, and the sheet before paying.
    model->setTab(0);
    model->sync();
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 0 && model->forSale().size() == 2; }));
    top();
    EXPECT_EQ(textIn(QStringLiteral("browseCard1"), QStringLiteral("listingPrice")), QStringLiteral("0.0000005 QUEN"));
    shot("market_small_price_card");
    click(QStringLiteral("listingBuy"), QStringLiteral("browseCard1"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetPay")); }));
    EXPECT_EQ(model->dialog()["price"], QStringLiteral("0.0000005 QUEN"));
    EXPECT_EQ(scene.text(QStringLiteral("buySheetRow1")), QStringLiteral("0.0000005 QUEN"));
    EXPECT_TRUE(scene.text(QStringLiteral("buySheetNoteText")).contains(QStringLiteral("from your own chat name")));
    shot("market_small_price_buy_sheet");
    click(QStringLiteral("buySheetNotNow"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty(); }));
}

// A node that cuts the log of a price change (its data ends after one word) for a few reads, with
// blocks mined between them, then serves it whole: the card holds the newer price throughout, the
// note says that one record is missing for as long as it is, and goes once it reads.
TEST_F(MarketView, ARecordTheNodeCutsIsSaidMissingUntilItComesWhole)
{
    const std::string market = deployMarket("open");
    list(market, 2, kQuen, 3, ListingCard{QStringLiteral("a lamp"), {}, {}, {}});
    const Json cutBlock = sendOk(2, market, Market::changeCall(0, 3 * kQuen, 3, true, 3600))["blockNumber"];
    sendOk(2, market, Market::changeCall(0, 4 * kQuen, 3, true, 3600));
    const std::shared_ptr<bool> cutting = cutLogsAt(cutBlock);
    const QString missing = QStringLiteral("1 market record from the chain did not read and was skipped");
    accounts({market});
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 1 && !model->book()->busy(); }));
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        const int asked = node->count("eth_getLogs");
        model->sync();
        ASSERT_TRUE(waitFor([&] { return node->count("eth_getLogs") > asked && !model->book()->busy()
                                         && MarketSectionState::lopend() == 0; }));
        EXPECT_EQ(scene.text(QStringLiteral("marketSkipped")), missing);
        EXPECT_TRUE(scene.shows(QStringLiteral("marketSkipped")));
        EXPECT_EQ(textIn(QStringLiteral("browseCard0"), QStringLiteral("listingPrice")), QStringLiteral("4 QUEN"));
        anvil().rpc("anvil_mine", {"0x6"});
    }
    top();
    shot("market_record_missing");

    *cutting = false;
    const int asked = node->count("eth_getLogs");
    model->sync();
    ASSERT_TRUE(waitFor([&] { return node->count("eth_getLogs") > asked && !model->book()->busy()
                                     && MarketSectionState::lopend() == 0; }));
    EXPECT_FALSE(scene.shows(QStringLiteral("marketSkipped")));
    EXPECT_EQ(textIn(QStringLiteral("browseCard0"), QStringLiteral("listingPrice")), QStringLiteral("4 QUEN"));
    EXPECT_EQ(model->book()->listing(0)->price, 4 * kQuen);
    top();
    shot("market_record_whole");
}

TEST_F(MarketView, TheHiddenMarketShowsItsShopAndTheCoinLeftOnOrderAddresses)
{
    overTheOnion();
    const std::string market = deployMarket("hidden");
    const std::int64_t lamp = list(market, 2, kQuen * 35 / 100, 5);
    orderFrom(market, marketAddress(1), lamp, kQuen * 35 / 100);
    orderFrom(market, marketAddress(2), lamp, kQuen * 35 / 100);
    fund(marketAddress(1), kQuen * 65 / 100);
    fund(marketAddress(2), BigInt(40000) * weiPerUnit());
    accounts({market});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->book()->orders().size() == 2; }));
    // A sync reads the leftovers before the book: the next one finds the two order addresses.
    model->sync();
    ASSERT_TRUE(waitFor([&] { return model->leftovers().size() == 2; }));
    EXPECT_TRUE(scene.shows(QStringLiteral("marketLeftovers")));
    EXPECT_TRUE(scene.shows(QStringLiteral("marketModeBanner")));
    // The shop is an account of the own chain: named in the form the wallet shows, the form its
    // copy puts on the clipboard.
    EXPECT_EQ(scene.text(QStringLiteral("marketIdentityName")), shortAddress(marketAddress(0)));
    top();
    shot("market_hidden_identity");

    // The shop is short of gas: the dialog offers the open send (the pool here holds nothing).
    fund(marketAddress(0), 0);
    bool done = false;
    const QString data = Market::listCall(kQuen, 1, 86400, Bytes());
    auto listing = [&]() -> QCoro::Task<void> {
        co_await model->_call(data, QStringLiteral("putting it up"));
        done = true;
    };
    QCoro::Task<void> running = listing();
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogBox")); }));
    EXPECT_EQ(scene.text(QStringLiteral("marketDialogTitle")), QStringLiteral("YOUR SHOP NEEDS GAS"));
    shot("market_dialog_shop_gas");
    click(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("your shop address is short")));
    top();
    shot("market_hidden_status");
}

// The hidden market: BEFORE YOU PAY says the note goes from a name of this order alone; a purchase
// the pool cannot pay names the whole denomination it takes; and a section still loaded when
// another wallet opens shows that wallet's shop and orders, not the first one's.
TEST_F(MarketView, TheHiddenMarketNamesWhatThePoolNeedsAndFollowsTheWallet)
{
    overTheOnion();
    const std::string market = deployMarket("hidden");
    const std::int64_t lamp = list(market, 2, kQuen * 3 / 2, 5, ListingCard{QStringLiteral("a lamp"), {}, {}, test::bob().id()});
    orderFrom(market, marketAddress(1), lamp, kQuen * 3 / 2);
    poolOf(*root).ontgrendel(test::seedOf(test::kPhrase));
    poolOf(*root).onthoud(test::noteOf(2500000, 0x21));
    accounts({market});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->myOrders().size() == 1; }));
    EXPECT_EQ(scene.text(QStringLiteral("marketIdentityName")), shortAddress(marketAddress(0)));

    top();
    click(QStringLiteral("listingBuy"), QStringLiteral("browseCard0"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetPay")); }));
    EXPECT_TRUE(scene.text(QStringLiteral("buySheetNoteText")).contains(QStringLiteral("a name that belongs to this order alone")));
    node->clearRequests();
    click(QStringLiteral("buySheetPay"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty() && !model->busy() && MarketSectionState::lopend() == 0; }));
    EXPECT_EQ(model->status(), QStringLiteral("this takes 10 QUEN out of the pool — it pays out 0.1, 1, 10, 100 or 1000 "
                                              "QUEN at a time, the smallest that covers the price and its gas — and the "
                                              "pool holds 2.5 QUEN. Nothing was sent."));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    bringIntoView(scene.find(QStringLiteral("marketStatus")));
    shot("market_hidden_pool_too_small");
    poolOf(*root).vergrendel();

    // Another wallet opens with the section still there.
    await(wallet->restore(SecretString(std::string("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong")),
                          SecretString(std::string("correct horse"))));
    const QString otherShop = wallet->marketKeyAt(0)->_adresMet(WalletKey::addressDomain()).toLower();
    scene.settle();
    EXPECT_TRUE(model->myOrders().isEmpty()) << "the first wallet's order is not this one's";
    EXPECT_EQ(scene.text(QStringLiteral("marketIdentityName")), shortAddress(otherShop));
    EXPECT_FALSE(scene.shows(QStringLiteral("marketStatus"))) << "nothing the first wallet was told";
    top();
    shot("market_hidden_other_wallet");
    await(wallet->restore(SecretString(std::string(test::kPhrase)), SecretString(std::string("correct horse"))));
}

// BEFORE YOU PAY opened over the onion promises the hidden market: a fresh order address, a name
// of this order alone, Tor. PAY after this device lost its way into Tor sends nothing, and the
// sheet says why; PAY after the device's own node came back and answered (the screen turned to
// the open market, which sells something else under the same listing number) buys the hidden
// listing all the same, as promised: nothing of it is asked in the open, nothing is paid from the
// account, and the note goes from the order's own name. "order #0 placed" is said in the hidden
// market, not above the open market's empty ORDERS.
TEST_F(MarketView, AHiddenBuyGoesTheWayItsSheetSaid)
{
    overTheOnion();
    const std::string hidden = deployMarket("hidden");
    const std::string open = deployMarket("open");
    const BigInt price = kQuen * 35 / 100;
    list(hidden, 2, price, 5, ListingCard{QStringLiteral("a lamp"), {}, {}, test::bob().id()});
    list(open, 3, price, 5, ListingCard{QStringLiteral("a chair"), {}, {}, test::bob().id()});
    const QString messenger = withMessenger({hidden, open});
    // Order address 1 holds enough for the price and its gas: no payout from the pool is needed.
    const QString slot = marketAddress(1);
    fund(slot, kQuen);
    fund(own(), 5 * kQuen);
    const BigInt account = balance(own());
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 1
                                     && MarketSectionState::lopend() == 0; }));
    ASSERT_EQ(model->book()->contract(), QString::fromStdString(hidden));
    top();
    click(QStringLiteral("listingBuy"), QStringLiteral("browseCard0"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetPay")); }));
    EXPECT_TRUE(scene.text(QStringLiteral("buySheetNoteText")).contains(QStringLiteral("a name that belongs to this order alone")));
    model->setBuyMessage(QStringLiteral("size M"));

    // This device lost its way into Tor while the sheet was open: PAY sends nothing, and says why.
    node->clearRequests();
    relay->clearRequests();
    torForgotten();
    click(QStringLiteral("buySheetPay"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetRefusal")); }, 5000));
    EXPECT_EQ(scene.text(QStringLiteral("buySheetRefusalText")),
              QStringLiteral("This was to go through Tor, and this device has no way into Tor now — nothing was sent. It "
                             "does not go in the open instead."));
    EXPECT_TRUE(scene.shows(QStringLiteral("buySheetPay")));
    EXPECT_TRUE(uncut(QStringLiteral("buySheetRefusal")));
    shot("market_hidden_buy_without_tor");
    EXPECT_EQ(node->count("eth_sendRawTransaction") + relay->count("eth_sendRawTransaction"), 0);

    // Tor is back; the device's own node comes back too and answers, and the screen shows the
    // open market with its chair.
    ASSERT_NO_FATAL_FAILURE(torAndTheNodeBack());
    // (The purchase's own step waits on the sheet meanwhile.)
    ASSERT_TRUE(waitFor([&] { return model->book()->contract() == QString::fromStdString(open)
                                     && model->forSale().size() == 1 && !model->book()->busy()
                                     && MarketSectionState::lopend() == 1; }));
    EXPECT_EQ(model->forSale()[0].toMap()["title"], QStringLiteral("a chair"));
    ASSERT_TRUE(scene.shows(QStringLiteral("buySheetPay")));
    node->clearRequests();
    relay->clearRequests();
    routes.mark();
    click(QStringLiteral("buySheetPay"));
    ASSERT_TRUE(waitFor([&] { return !scene.shows(QStringLiteral("marketBuySheetPanel")) && !model->busy()
                                     && MarketSectionState::lopend() == 0; }, 60000))
        << model->status().toStdString();
    // Nothing of the purchase went outside the onion, nor anything it set off: the hidden market
    // read again to find the order, the note to the seller.
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    EXPECT_GE(routes.overTheOnion("eth_getLogs"), 5);
    EXPECT_EQ(routes.overTheOnion("eth_sendRawTransaction"), 2);

    // The lamp, from order address 1; nothing from the account, nothing in the open market.
    const std::map<std::int64_t, Order> bought = onChain(hidden).orders;
    ASSERT_EQ(bought.size(), 1U) << model->status().toStdString();
    EXPECT_EQ(bought.begin()->second.b.toLower(), slot);
    EXPECT_TRUE(onChain(open).orders.empty());
    EXPECT_EQ(balance(own()), account);
    // What was asked about the order address and the order went through Tor alone.
    const QStringList sent = onionSendHashes();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(askedInTheOpen(QStringList{slot} + sent), std::vector<std::string>{});
    noteFromOrderOneAskedAfterOverTor(messenger);

    // Then the device's own node answers the wallet's next look, and the screen turns to the open
    // market's ORDERS, which holds none: nothing there says an order was placed. The words belong
    // to the hidden market, and stand there once it shows again.
    const QString placed = QStringLiteral("order #0 placed, and the seller has your message");
    EXPECT_EQ(model->status(), placed);
    await(ApiService::quenmarkHeight(Route::ordinary));
    ASSERT_FALSE(ApiService::viaOnion);
    model->sync();
    ASSERT_TRUE(waitFor([&] { return model->book()->contract() == QString::fromStdString(open) && !model->book()->busy()
                                     && MarketSectionState::lopend() == 0; }));
    scene.settle();
    EXPECT_EQ(model->tab(), 1);
    EXPECT_TRUE(model->myOrders().isEmpty());
    EXPECT_EQ(model->status(), QString());
    EXPECT_FALSE(scene.shows(QStringLiteral("marketStatus")));
    top();
    shot("market_hidden_order_while_open_shows");
    localNode(false);
    await(ApiService::quenmarkHeight(Route::ordinary));
    ASSERT_TRUE(ApiService::viaOnion);
    model->sync();
    ASSERT_TRUE(waitFor([&] { return model->book()->contract() == QString::fromStdString(hidden) && !model->book()->busy()
                                     && model->myOrders().size() == 1 && MarketSectionState::lopend() == 0; }));
    scene.settle();
    EXPECT_EQ(model->status(), placed);
    EXPECT_TRUE(scene.shows(QStringLiteral("marketStatus")));
    EXPECT_TRUE(scene.shows(QStringLiteral("orderCard0")));
    top();
    shot("market_hidden_order_placed");
}

// MESSAGE THE SELLER on an order of the hidden market, and the device's own node comes back while
// the note is typed: the note goes from the order's name through Tor alone, as its order did, and
// so does the question whether it arrived. Without a way into Tor it does not go at all.
TEST_F(MarketView, ANoteToTheSellerOfAHiddenOrderGoesThroughTor)
{
    overTheOnion();
    const std::string hidden = deployMarket("hidden");
    const std::int64_t lamp = list(hidden, 2, kQuen / 4, 5, ListingCard{QStringLiteral("a lamp"), {}, {}, test::bob().id()});
    const QString slot = marketAddress(1);
    orderFrom(hidden, slot, lamp, kQuen / 4);
    const QString messenger = withMessenger({hidden});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->myOrders().size() == 1
                                     && MarketSectionState::lopend() == 0; }));
    model->setTab(1);
    scene.settle();

    // Without a way into Tor: nothing goes, and the status says why.
    torForgotten();
    click(QStringLiteral("orderButton"), QStringLiteral("orderCard0"));
    ASSERT_TRUE(waitFor([&] { return !model->dialog().isEmpty(); }));
    model->setBuyMessage(QStringLiteral("is it blue?"));
    model->answerDialog(true);
    ASSERT_TRUE(waitFor([&] { return !model->busy() && MarketSectionState::lopend() == 0; }));
    EXPECT_EQ(model->status(), QStringLiteral("This was to go through Tor, and this device has no way into Tor now — "
                                              "nothing was sent. It does not go in the open instead."));
    EXPECT_EQ(node->count("eth_sendRawTransaction") + relay->count("eth_sendRawTransaction"), 0);

    torBack();
    click(QStringLiteral("orderButton"), QStringLiteral("orderCard0"));
    ASSERT_TRUE(waitFor([&] { return !model->dialog().isEmpty(); }));
    localNode(true);
    routes.mark();
    model->setBuyMessage(QStringLiteral("is it blue?"));
    model->answerDialog(true);
    ASSERT_TRUE(waitFor([&] { return model->status() == QStringLiteral("the seller has your message") && !model->busy(); }, 60000))
        << model->status().toStdString();
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");
    EXPECT_EQ(routes.overTheOnion("eth_sendRawTransaction"), 1);
    noteFromOrderOneAskedAfterOverTor(messenger);
}

// PUT IT UP FOR SALE in the hidden market, and the device's own node comes back and answers while
// the step waits for the chain: the listing is the shop's, under its own chat id, and nothing
// about the shop or its listing is asked of the device's node or the relay.
TEST_F(MarketView, AHiddenListingGoesOverTorToItsEnd)
{
    overTheOnion();
    const std::string hidden = deployMarket("hidden");
    const QString shop = marketAddress(0);
    fund(shop, 10 * kQuen);
    accounts({hidden});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && MarketSectionState::lopend() == 0; }));
    ASSERT_TRUE(model->verborgen());
    const QPointer<MarketBook> shopBook = model->book();

    node->clearRequests();
    relay->clearRequests();
    routes.mark();
    const int codeReads = node->count("eth_getCode");
    node->inject("eth_getCode", test::OwnChainStub::Fault::held());
    putUpATable();
    ASSERT_TRUE(waitFor([&] { return node->count("eth_getCode") > codeReads; }));
    localNode(true);
    await(ApiService::quenmarkHeight(Route::ordinary));
    ASSERT_FALSE(ApiService::viaOnion);
    node->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !model->busy() && MarketSectionState::lopend() == 0
                                     && onChain(hidden).listings.size() == 1; }, 60000))
        << model->status().toStdString();
    EXPECT_EQ(onChain(hidden).listings.begin()->second.seller.toLower(), shop);
    ASSERT_TRUE(shopBook);
    await(shopBook->refresh());
    ASSERT_NE(shopBook->listing(0), nullptr);
    EXPECT_EQ(shopBook->listing(0)->card.id, ChatIdentity::voorWinkel(test::seedOf(test::kPhrase)).id());
    const QStringList sent = onionSendHashes();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(askedInTheOpen(QStringList{shop} + sent), std::vector<std::string>{});
    // Outside the onion there is only the look at the height that turned the route mark.
    EXPECT_EQ(outsideTheOnionOnceDone(), "node eth_blockNumber []\n");
}

// SELLING's form begun in the hidden market names the shop it lists as, and keeps it: the
// device's own node comes back and the screen turns to the open market, and PUT IT UP FOR SALE
// still lists as the shop, through Tor alone, never as the account in the open. Without a way into
// Tor at the press nothing goes up, and the status says why.
TEST_F(MarketView, ASellingFormListsAsWhoItNamesTheWayItWasBegun)
{
    overTheOnion();
    const std::string hidden = deployMarket("hidden");
    const std::string open = deployMarket("open");
    const QString shop = marketAddress(0);
    fund(shop, 10 * kQuen);
    fund(own(), 10 * kQuen);
    accounts({hidden, open});
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && MarketSectionState::lopend() == 0; }));
    ASSERT_TRUE(model->verborgen());
    model->setTab(2);
    scene.settle();
    type(QStringLiteral("sellName"), QStringLiteral("table"));
    type(QStringLiteral("sellPrice"), QStringLiteral("2"));
    ASSERT_EQ(model->property("nameText").toString(), QStringLiteral("table"));
    const QString asShop = QStringLiteral("It goes up as your hidden shop · ") + shortAddress(shop)
        + QStringLiteral(", through Tor.");
    EXPECT_EQ(scene.text(QStringLiteral("sellAsText")), asShop);

    // Tor is gone at the press: nothing goes up, in the open neither.
    torForgotten();
    click(QStringLiteral("sellPutUp"));
    ASSERT_TRUE(waitFor([&] { return !model->busy() && MarketSectionState::lopend() == 0; }));
    EXPECT_EQ(model->status(), QStringLiteral("This was to go through Tor, and this device has no way into Tor now — "
                                              "nothing was sent. It does not go in the open instead."));
    EXPECT_EQ(model->property("nameText").toString(), QStringLiteral("table"));
    EXPECT_EQ(node->count("eth_sendRawTransaction") + relay->count("eth_sendRawTransaction"), 0);

    // Tor is back; so is the device's own node, which answers: the screen shows the open market,
    // and the form still says who it lists as.
    ASSERT_NO_FATAL_FAILURE(torAndTheNodeBack());
    ASSERT_TRUE(waitFor([&] { return model->book()->contract() == QString::fromStdString(open)
                                     && MarketSectionState::lopend() == 0; }));
    EXPECT_EQ(scene.text(QStringLiteral("sellAsText")), asShop);
    bringIntoView(scene.find(QStringLiteral("sellAs")));
    shot("market_selling_form_keeps_the_shop");

    routes.mark();
    click(QStringLiteral("sellPutUp"));
    ASSERT_TRUE(waitFor([&] { return !model->busy() && MarketSectionState::lopend() == 0
                                     && onChain(hidden).listings.size() == 1; }, 60000))
        << model->status().toStdString();
    EXPECT_EQ(onChain(hidden).listings.begin()->second.seller.toLower(), shop);
    EXPECT_TRUE(onChain(open).listings.empty());
    EXPECT_EQ(model->property("nameText").toString(), QString());
    EXPECT_EQ(outsideTheOnionOnceDone(), "(none)");

    // Emptied, the form is begun anew where the screen is then: as the account, in the open.
    await(ApiService::quenmarkHeight(Route::ordinary));
    ASSERT_FALSE(ApiService::viaOnion);
    type(QStringLiteral("sellName"), QStringLiteral("chair"));
    EXPECT_EQ(scene.text(QStringLiteral("sellAsText")),
              QStringLiteral("It goes up as ") + model->identity()[QStringLiteral("name")].toString()
                  + QStringLiteral(", in the open market."));
}

// The MARKET section where the user meets it: in the phone shell inside the window's bar, and in the
// desktop mode's framed shell, each at its window's first size and at the smallest it allows. What a
// sheet or a dialog asks opens with its answers in view, above the bottom bar and its raised middle
// button, and a real press reaches them without scrolling.
struct Home {
    const char *name;
    bool phone;
    QSize size;
};
void PrintTo(const Home &home, std::ostream *out)
{
    *out << home.name << ' ' << home.size.width() << 'x' << home.size.height();
}

class MarketInShell : public MarketScene, public ::testing::WithParamInterface<Home> {
protected:
    MarketInShell()
    {
        // The shell opens on WORLD: its page on this machine's own https port, where nothing answers.
        Config c = Config::current();
        c.worldHost = QStringLiteral("localhost");
        config.reset();
        config.emplace(c);
        await(walletOf().load());
        await(walletOf().restore(SecretString(std::string(test::kPhrase)), SecretString(std::string("correct horse"))));
        EXPECT_TRUE(scene.load(GetParam().phone ? "VensterRand { anchors.fill: parent; Shell { anchors.fill: parent; "
                                                  "root: testRoot; feed: testFeed } }"
                                                : "DesktopPoort { anchors.fill: parent; root: testRoot; feed: testFeed }",
                               GetParam().size));
        EXPECT_TRUE(waitFor([&] { return scene.find(QStringLiteral("shell")) != nullptr; }, 20000));
        auto *shell = qobject_cast<ShellModel *>(scene.find<QObject>(QStringLiteral("shell"))->property("model").value<QObject *>());
        EXPECT_NE(shell, nullptr);
        if (shell)
            shell->onTab(3);
        EXPECT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketSection"))
                                         && !scene.find(QStringLiteral("sectionHostLeaving")); }, 20000));
        takeSection();
    }
    ~MarketInShell() override { walletOf().lock(); }

    // Whether the named item lies whole where the user sees it: shown uncut, and above the bottom
    // bar and its middle button.
    ::testing::AssertionResult inView(const QString &name) const
    {
        ::testing::AssertionResult whole = uncut(name);
        if (!whole)
            return whole;
        QQuickItem *item = scene.find(name);
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (const char *bar : {"bottomNav", "middenDisc"}) {
            QQuickItem *cover = scene.find(QString::fromLatin1(bar));
            const qreal top = cover ? cover->mapToScene(QPointF(0, 0)).y() : 0;
            if (!cover || box.bottom() > top)
                return ::testing::AssertionFailure() << name.toStdString() << " at " << rect(box) << " runs under " << bar
                                                     << " from y " << top;
        }
        return ::testing::AssertionSuccess();
    }

    // A real press in the middle of the item as it lies, without scrolling to it.
    void press(const QString &name)
    {
        QQuickItem *item = scene.find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        scene.settle();
    }

    void shotHere(const char *name)
    {
        scene.settle();
        scene.screenshot(QString::fromLatin1(name) + QLatin1Char('_') + QString::fromLatin1(GetParam().name));
    }
};

TEST_P(MarketInShell, BeforeYouPayAndChangeOpenWithTheirAnswersInView)
{
    fund(own(), 20 * kQuen);
    const std::string market = deployMarket("open");
    list(market, 2, kQuen * 3 / 2, 3,
         ListingCard{QStringLiteral("a brass lamp"), QStringLiteral("from the attic, with its shade"), QStringLiteral("home"),
                     test::bob().id()},
         14 * 86400);
    accounts({market});
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 0 && !model->book()->discovering(); }));
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 1; }))
        << badge().toStdString();
    top();

    // BEFORE YOU PAY: NOT NOW, then PAY INTO ESCROW, each pressed where it lies as the sheet opens.
    click(QStringLiteral("listingBuy"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetPay")); }));
    EXPECT_TRUE(inView(QStringLiteral("buySheetPay")));
    EXPECT_TRUE(inView(QStringLiteral("buySheetNotNow")));
    shotHere("market_shell_buy_sheet");
    node->clearRequests();
    press(QStringLiteral("buySheetNotNow"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty() && !scene.shows(QStringLiteral("marketBuySheetPanel")); }, 5000));
    EXPECT_EQ(node->count("eth_sendRawTransaction"), 0);
    top();
    click(QStringLiteral("listingBuy"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("buySheetPay")); }));
    press(QStringLiteral("buySheetPay"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == 1 && !model->busy() && model->myOrders().size() == 1; }, 60000));

    // CHANGE on what this wallet sells: CANCEL pressed where it lies.
    putUpATable();
    ASSERT_TRUE(waitFor([&] { return !model->busy() && model->myListings().size() == 1; }, 60000));
    top();
    click(QStringLiteral("changeButton0"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogPrice")); }));
    EXPECT_TRUE(inView(QStringLiteral("marketDialogYes")));
    EXPECT_TRUE(inView(QStringLiteral("marketDialogNo")));
    shotHere("market_shell_change");
    press(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty(); }, 5000));
}

// The hidden market's shop short of gas as the user puts something up: the dialog's answers in view.
TEST_P(MarketInShell, TheShopsGasDialogOpensWithItsAnswersInView)
{
    overTheOnion();
    const std::string market = deployMarket("hidden");
    fund(marketAddress(0), 0);
    // The feed lists the contract: the section looks by itself; a refresh once it is quiet reads the rest.
    accounts({market});
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 0 && !model->book()->discovering(); }));
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE"); })) << badge().toStdString();
    putUpATable();
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogBox")); }));
    EXPECT_EQ(scene.text(QStringLiteral("marketDialogTitle")), QStringLiteral("YOUR SHOP NEEDS GAS"));
    EXPECT_TRUE(inView(QStringLiteral("marketDialogYes")));
    EXPECT_TRUE(inView(QStringLiteral("marketDialogNo")));
    shotHere("market_shell_shop_gas");
    press(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty() && !model->busy(); }, 5000));
    EXPECT_TRUE(model->status().startsWith(QStringLiteral("your shop address is short")));
}

// The section in a panel of the desktop HUD, as a floating panel opens and made small. Where the
// panel has the room, what a sheet or a dialog asks opens with its answers in view; where it is too
// low for that and what they answer, the answers follow it when scrolled to, so that what is bought
// and its price are always read first.
struct Panel {
    const char *name;
    QSize size;
    bool answersInView;
};
void PrintTo(const Panel &panel, std::ostream *out)
{
    *out << panel.name << ' ' << panel.size.width() << 'x' << panel.size.height();
}

class MarketInAPanel : public MarketScene, public ::testing::WithParamInterface<Panel> {
protected:
    MarketInAPanel()
    {
        EXPECT_TRUE(scene.load("MarketSection { objectName: \"marketSection\"; anchors.fill: parent; root: null; "
                               "feed: testFeed }",
                               GetParam().size));
        takeSection();
    }
    void shotHere(const char *name)
    {
        scene.settle();
        scene.screenshot(QString::fromLatin1(name) + QLatin1Char('_') + QString::fromLatin1(GetParam().name));
    }
};

TEST_P(MarketInAPanel, WhatIsAskedIsReadAndAnswered)
{
    fund(own(), 20 * kQuen);
    const std::string market = deployMarket("open");
    list(market, 2, kQuen * 3 / 2, 3, ListingCard{QStringLiteral("a brass lamp"), {}, {}, test::bob().id()}, 14 * 86400);
    accounts({market});
    ASSERT_TRUE(waitFor([&] { return MarketSectionState::lopend() == 0 && !model->book()->discovering(); }));
    model->sync();
    ASSERT_TRUE(waitFor([&] { return badge() == QStringLiteral("LIVE") && model->forSale().size() == 1; }))
        << badge().toStdString();
    top();
    click(QStringLiteral("listingBuy"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketBuySheetPanel")); }));
    EXPECT_EQ(scene.text(QStringLiteral("buySheetRow1")), QStringLiteral("1.5 QUEN"));
    EXPECT_TRUE(uncut(QStringLiteral("buySheetRow1")));
    EXPECT_EQ(bool(uncut(QStringLiteral("buySheetPay"))), GetParam().answersInView);
    EXPECT_EQ(bool(uncut(QStringLiteral("buySheetNotNow"))), GetParam().answersInView);
    shotHere("market_panel_buy_sheet");
    click(QStringLiteral("buySheetPay"));
    ASSERT_TRUE(waitFor([&] { return model->tab() == 1 && !model->busy() && model->myOrders().size() == 1; }, 60000));

    putUpATable();
    ASSERT_TRUE(waitFor([&] { return !model->busy() && model->myListings().size() == 1; }, 60000));
    top();
    click(QStringLiteral("changeButton0"));
    ASSERT_TRUE(waitFor([&] { return scene.shows(QStringLiteral("marketDialogPrice")); }));
    EXPECT_TRUE(uncut(QStringLiteral("marketDialogTitle")));
    EXPECT_EQ(bool(uncut(QStringLiteral("marketDialogYes"))), GetParam().answersInView);
    EXPECT_EQ(bool(uncut(QStringLiteral("marketDialogNo"))), GetParam().answersInView);
    shotHere("market_panel_change");
    click(QStringLiteral("marketDialogNo"));
    ASSERT_TRUE(waitFor([&] { return model->dialog().isEmpty(); }, 5000));
}

std::string panelName(const ::testing::TestParamInfo<Panel> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, MarketInAPanel,
                         ::testing::Values(Panel{"opened", QSize(400, 422), true}, Panel{"madeSmall", QSize(400, 240), false}),
                         panelName);

std::string homeName(const ::testing::TestParamInfo<Home> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryHome, MarketInShell,
                         ::testing::Values(Home{"phone", true, QSize(480, 920)}, Home{"phoneSmallest", true, QSize(380, 700)},
                                           Home{"desktop", false, QSize(1560, 960)},
                                           Home{"desktopSmallest", false, QSize(1100, 720)}),
                         homeName);

} // namespace
} // namespace qm
