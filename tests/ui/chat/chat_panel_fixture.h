#pragma once
// The chat screen in a window: ChatPanel.qml loaded with this test's root notifier and chain feed,
// on the app-wide wallet (the test phrase A, so the own identity is test::alice()) and its chat
// store, each test on fresh preferences and stores. Bob writes from a chat store of his own (on
// preferences of his own); what he sends is taken in by a pass of Alice's store over the logs the
// messenger would leave, so the screen's received rows come from the real scan.

#include "../widgets/qml_scene.h"

#include "chat_panel_state.h"
#include "voice_recorder.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "chat/chat_book.h"
#include "chat/envelope.h"
#include "config/config.h"
#include "crypto/sealed.h"
#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "await.h"
#include "chat_fixtures.h"
#include "chat_sender.h"
#include "http_test_server.h"
#include "loopback_config.h"
#include "wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStyleHints>
#include <QQmlContext>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qm::test {

inline const char *const kChatPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                       "abandon abandon about";
inline const char *const kChatPassword = "correct horse";

// A recorder that records nothing real: start and stop succeed, the note is what the test says.
class ChatScriptedRecorder final : public AudioRecorderPort {
public:
    explicit ChatScriptedRecorder(QByteArray note = QByteArray(4000, 'v')) : _note(std::move(note)) {}
    QCoro::Task<void> start(QString path) override
    {
        _path = path;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        QFile file(_path);
        file.open(QIODevice::WriteOnly);
        file.write(_note);
        file.close();
        co_return _path;
    }

private:
    QByteArray _note;
    QString _path;
};

class ChatPanelTest : public ::testing::Test {
protected:
    ChatPanelTest()
    {
        ApiService::resetProcessState();
        KluisOpslag::_opnieuw();
        Stores::reset();
        _resetChainFeed();
        ChatPanelState::pollMs = 3600 * 1000;
        ChatPanelState::deliveryDelayMs = 1;
        config.emplace(settings());
        Wallet &w = walletOf();
        await(w.load());
        await(w.restore(SecretString(std::string(kChatPhrase)), SecretString(std::string(kChatPassword))));
        root = std::make_unique<OrvaneProvider>(std::chrono::hours(1));
        // The chat store opens once the state its unlock reads (in its worker) is in.
        await(chatOf(*root).gelezen());
        feed = std::make_unique<ChainFeed>(root->api(), std::chrono::hours(1));
        feedStatus(Json{{"chainId", 79791}, {"height", 12}, {"latestHash", "0x" + std::string(64, 'a')}});
        {
            Preferences::Override use(bobPrefs);
            bobBook = std::make_unique<ChatBook>(nullptr);
            bobBook->ontgrendel(seedOf(kPhraseB));
            await(bobBook->load());
        }
    }

    ~ChatPanelTest() override
    {
        scene.reset();
        EXPECT_TRUE(qm::test::waitUntil([] { return ChatPanelState::lopend() == 0; }, 60000))
            << ChatPanelState::lopend() << " chat steps still run";
        bobBook.reset();
        feed.reset();
        if (root)
            root->dispose();
        root.reset();
        _resetChainFeed();
        Stores::reset();
        KluisOpslag::_opnieuw();
        ApiService::resetProcessState();
        ChatPanelState::pollMs = 3000;
        ChatPanelState::deliveryDelayMs = 3000;
    }

    // Every host on a closed loopback port unless a test's peers say otherwise.
    virtual Config settings() const { return closedLoopbackConfig(closed); }

    using Json = nlohmann::ordered_json;

    void feedStatus(Json status) { feed->_neemDocumenten(Json{{"status", std::move(status)}}, std::nullopt); }

    Wallet &wallet() { return walletOf(); }
    ChatBook &book() { return chatOf(*root); }

    // ---- the screen

    // `wait`: waits for every step to end (the opening pass, and sends that still run); a test
    // whose send from a screen gone is held back waits itself.
    void load(QSize size = {480, 760}, const QByteArray &extra = {}, bool wait = true)
    {
        scene.emplace();
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testRoot"), root.get());
        scene->engine().rootContext()->setContextProperty(QStringLiteral("testFeed"), feed.get());
        ASSERT_TRUE(scene->load("ChatPanel { id: chat; anchors.fill: parent; root: testRoot; feed: testFeed }\n" + extra,
                                size));
        QQuickItem *panel = scene->find(QStringLiteral("chatPanel"));
        ASSERT_NE(panel, nullptr);
        model = qobject_cast<ChatPanelState *>(panel->property("model").value<QObject *>());
        ASSERT_NE(model, nullptr);
        // The screen's opening pass ends before the test goes on.
        if (wait)
            EXPECT_TRUE(qm::test::waitUntil([] { return ChatPanelState::lopend() == 0; }, 60000));
        settle();
    }

    // Under a real X server the new size arrives later: wait for it.
    void resize(int width, int height = 760)
    {
        scene->window()->resize(width, height);
        QQuickItem *panel = item("chatPanel");
        EXPECT_TRUE(qm::test::waitUntil([&] { return panel->width() == width && panel->height() == height; }, 5000));
        settle();
    }

    void settle()
    {
        QCoreApplication::processEvents();
        scene->settle();
    }

    QString text(const char *name) const { return scene->text(QString::fromLatin1(name)); }
    bool shows(const char *name) const { return scene->shows(QString::fromLatin1(name)); }
    QQuickItem *item(const char *name) const { return scene->find(QString::fromLatin1(name)); }

    // A real mouse click in the middle of an item.
    void tap(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target && target->isVisible()) << name;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(scene->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    // A press held past the long-press time, then let go.
    void hold(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target && target->isVisible()) << name;
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mousePress(scene->window(), Qt::LeftButton, Qt::NoModifier, centre);
        const int longPress = QGuiApplication::styleHints()->mousePressAndHoldInterval();
        qm::test::userTakes(std::chrono::milliseconds(longPress + 300));
        QTest::mouseRelease(scene->window(), Qt::LeftButton, Qt::NoModifier, centre);
        settle();
    }

    // ---- what arrives

    // Logs of the boxes, taken in by one pass of Alice's store.
    void receive(const std::vector<SealedMessage> &boxes, std::int64_t time = 0)
    {
        std::vector<Json> logs;
        for (const SealedMessage &box : boxes)
            logs.push_back(messageLog(box, std::uint64_t(time ? time : Clock::current().nowSeconds()), 5,
                                      "0x" + QStringLiteral("%1").arg(++txCount, 64, 16, QLatin1Char('0')).toStdString()));
        std::vector<OrderIdentity> orders;
        ASSERT_TRUE(await(book()._pass(std::move(logs), alice(), std::move(orders))));
        // As the scan does at the end of its pass.
        emit book().changed();
        settle();
    }

    // A text from Bob through his ratchet.
    SealedMessage bobText(const QString &text)
    {
        Preferences::Override use(bobPrefs);
        return chatText(*bobBook, bob(), alice().id(), text);
    }

    // An envelope from Bob sealed to Alice as it is: without a tag, or with `tag`.
    static SealedMessage bobEnvelope(Envelope e, std::optional<QString> tag = std::nullopt)
    {
        e.from = bob().id();
        e.a = std::move(tag);
        return seal(alice().metaAddress(), e.encode());
    }

    // The pieces of an attachment from Bob.
    std::vector<SealedMessage> bobAttachment(const Attachment &attachment)
    {
        Preferences::Override use(bobPrefs);
        return chatAttachment(*bobBook, bob(), alice().id(), attachment);
    }

    quint16 closed = closedPort();
    MemoryPreferences prefs;
    Preferences::Override usePrefs{prefs};
    GeenDpapi noProtection;
    Dpapi::Override useDpapi{noProtection};
    std::optional<Config::Override> config;
    std::unique_ptr<OrvaneProvider> root;
    std::unique_ptr<ChainFeed> feed;
    MemoryPreferences bobPrefs;
    std::unique_ptr<ChatBook> bobBook;
    std::optional<QmlScene> scene;
    ChatPanelState *model = nullptr;
    int txCount = 0;
};

} // namespace qm::test
