#pragma once
// The wallet panel in a window: WalletPanel.qml loaded in a scene, its model taken from the panel
// and started on the test's root notifier, with helpers to read visible texts and to wait for them.

#include "wallet_panel_fixture.h"

#include "../widgets/qml_scene.h"
#include "wait.h"

#include <algorithm>

namespace qm::test {

class WalletPanelScreen : public WalletPanelTest {
protected:
    WalletPanelScreen() { scene = std::make_unique<QmlScene>(); }
    ~WalletPanelScreen() override { scene.reset(); }

    void load()
    {
        // The panel with the shell's stack of full pages over it, as in the phone shell.
        ASSERT_TRUE(scene->load("WalletPanel { anchors.fill: parent }\nPageStack { anchors.fill: parent }"));
        QQuickItem *panel = scene->find(QStringLiteral("walletPanel"));
        ASSERT_NE(panel, nullptr);
        model = qobject_cast<WalletPanelState *>(panel->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
        panel->setProperty("root", QVariant::fromValue<QObject *>(root.get()));
        settle();
    }

    void settle(int ms = 300)
    {
        QTest::qWait(ms);
        scene->settle();
    }

    // The feed's one answer from the own chain's node, then no further polls: the feed's route
    // probe would take the onion mark these views show.
    void feedSays(const nlohmann::json &status)
    {
        peers->node.setStatus(status);
        ChainFeed &feed = chainFeed(*root);
        await(feed._poll());
        feed.stop();
    }

    QString text(const char *name) const { return scene->text(QString::fromLatin1(name)); }

    bool waitText(const char *name, const QString &expected, int ms = 20000)
    {
        const bool ok = qm::test::waitUntil([&] { return text(name) == expected; }, ms);
        scene->settle();
        return ok;
    }

    void openWalletHere()
    {
        model->setPhrase(kAbandon);
        model->setPassword(kPassword);
        await(model->_restoreWallet());
        ASSERT_EQ(model->view(), QStringLiteral("open"));
        settle();
    }

    // Selects a tab and waits until its body has faded in alone.
    void showTab(int index)
    {
        model->selectTab(index);
        WAIT_FOR(!scene->find(QStringLiteral("walletBodyLeaving")), 3000);
        settle();
    }

    // Scrolls the panel (or another scrolling view of it) so that the item sits near its top.
    void scrollTo(const char *name, const char *scrollerName = "walletScroller")
    {
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        auto *scroller = scene->find<QQuickItem>(QString::fromLatin1(scrollerName));
        ASSERT_TRUE(item && scroller);
        QQuickItem *content = scroller->property("contentItem").value<QQuickItem *>();
        const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal most = std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
        scroller->setProperty("contentY", std::clamp<qreal>(y - 40, 0, most));
        settle();
    }

    // A real mouse click in the middle of an item, scrolled into view first.
    void tap(const char *name)
    {
        scrollTo(name);
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        ASSERT_TRUE(item && item->isVisible());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    // A real mouse click in the middle of an item where it stands (a sheet's, a prompt's).
    void clickAt(const char *name)
    {
        QQuickItem *item = scene->find(QString::fromLatin1(name));
        ASSERT_TRUE(item && item->isVisible()) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    // Types the text key by key into whatever has the focus (Qt's keyClicks takes widgets only).
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(scene->window(), c.toLatin1());
        settle(50);
    }

    std::unique_ptr<QmlScene> scene;
    WalletPanelState *model = nullptr;
};


} // namespace qm::test
