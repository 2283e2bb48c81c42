// The chat screen over a large store, on the UI thread: its model (ChatPanelState) with one
// conversation open, as the chat store notifies.
//
// BM_Redraw* at 30 000 messages with 100 contacts: the processor time of the screen's answer to one
// notify of the store (timed between two listeners of the store's changed(), one connected before
// the screen and one after), when nothing changed, when an own message went to another
// conversation, and when one went to the open conversation. The target is under 2 ms each.
//
// BM_SendAttachment at 10 000 messages: a 1 MiB file to one contact (525 pieces, no stamps) sent by
// the screen, the node answering on loopback from a thread of its own; the UI thread's processor
// time for the whole send (its thread CPU clock), which must stay under 1 s.
#include "chat_panel_state.h"

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "chat/chat_book.h"
#include "chat/messenger.h"
#include "config/config.h"
#include "crypto/keccak.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/kluis_opslag.h"
#include "wallet/wallet.h"

#include "await.h"
#include "chat_fixtures.h"
#include "http_test_server.h"
#include "loopback_config.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;
using qm::ChatBook;
using qm::ChatPanelState;

const char *const kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                            "abandon abandon about";
const QString kMessenger = QStringLiteral("0x00000000000000000000000000000000000000e5");

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The node in a thread of its own, so that its work is not the UI thread's: the messenger's code,
// no logs, and the hash of every raw transaction sent.
class NodeThread {
public:
    NodeThread()
    {
        _anchor->moveToThread(&_thread);
        _thread.start();
        QMetaObject::invokeMethod(
            _anchor,
            [this] {
                _server = new qm::test::HttpTestServer([](const qm::test::HttpTestRequest &request) {
                    const Json call = Json::parse(request.body.toStdString(), nullptr, false);
                    const std::string method = call.is_object() ? call.value("method", "") : "";
                    Json result = nullptr;
                    if (method == "eth_getCode")
                        result = "0x60" + qm::Messenger::send().mid(2).toStdString() + "00";
                    else if (method == "eth_blockNumber")
                        result = "0x10";
                    else if (method == "eth_getLogs")
                        result = Json::array();
                    else if (method == "eth_sendRawTransaction") {
                        const std::string raw = call["params"][0].get<std::string>();
                        result = "0x" + qm::bytesToHexStd(qm::keccak256(qm::hexToBytes(raw.substr(2))));
                    }
                    const Json answer{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}};
                    return qm::test::HttpTestReply::json(200, QByteArray::fromStdString(answer.dump()));
                });
                _port = _server->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~NodeThread()
    {
        QMetaObject::invokeMethod(_anchor, [this] { delete _server; }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
        delete _anchor;
    }
    quint16 port() const { return _port; }

private:
    QThread _thread;
    QObject *_anchor = new QObject;
    qm::test::HttpTestServer *_server = nullptr;
    quint16 _port = 0;
};

// A chat store of `total` messages over `contacts` contacts (each conversation alternates own and
// received texts a minute apart, all read), `open` among the contacts, stored as the older plain
// lists the store reads and seals again.
void plantStore(qm::Preferences &prefs, int total, int contacts, const QString &open)
{
    QStringList ids{open};
    for (int n = 1; n < contacts; ++n)
        ids << qm::ChatIdentity::voorBestelling(qm::test::seedOf(qm::test::kPhraseB), n).id();
    Json peers = Json::object();
    Json read = Json::object();
    QStringList sent, received;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const int each = total / contacts;
    for (int c = 0; c < contacts; ++c) {
        const QString &peer = ids[c];
        peers[peer.toStdString()] = QStringLiteral("contact %1").arg(c).toStdString();
        for (int k = 0; k < each; ++k) {
            const std::int64_t at = now - std::int64_t(each - k) * 60 - c;
            const QString text = QStringLiteral("message %1 of conversation %2, a line of ordinary length").arg(k).arg(c);
            const std::string id = QStringLiteral("0x%1%2").arg(c, 8, 16, QLatin1Char('0')).arg(k, 56, 16, QLatin1Char('0')).toStdString();
            if (k % 2 == 0) {
                sent << QString::fromStdString(Json{{"id", id}, {"peer", peer.toStdString()}, {"text", text.toStdString()},
                                                    {"at", at}, {"hash", id}, {"ok", true}}.dump());
            } else {
                received << QString::fromStdString(Json{{"id", id + ":0x0"}, {"peer", peer.toStdString()},
                                                        {"text", text.toStdString()}, {"from", peer.toStdString()},
                                                        {"ok", true}, {"at", at}, {"b", 100 + k}}.dump());
            }
        }
        read[peer.toStdString()] = now;
    }
    prefs.setString(ChatBook::kPeersKey, QString::fromStdString(peers.dump()));
    prefs.setString(ChatBook::kReadKey, QString::fromStdString(read.dump()));
    prefs.setStringList(ChatBook::kSentKey, sent);
    prefs.setStringList(ChatBook::kReceivedKey, received);
}

// Alice's wallet and chat store over a planted store, her screen on `open`.
struct Screen {
    explicit Screen(int total, int contacts, quint16 nodePort = qm::test::closedPort())
    {
        qm::Config c = qm::test::closedLoopbackConfig(qm::test::closedPort());
        c.nodePort = nodePort;
        config.emplace(c);
        qm::ApiService::resetProcessState();
        qm::KluisOpslag::_opnieuw();
        qm::Stores::reset();
        plantStore(prefs, total, contacts, open);
        qm::Wallet &w = qm::walletOf();
        qm::test::await(w.load());
        qm::test::await(w.restore(qm::SecretString(std::string(kPhrase)), qm::SecretString(std::string("correct horse"))));
        root = std::make_unique<qm::OrvaneProvider>(std::chrono::hours(1));
        qm::test::await(qm::chatOf(*root).gelezen());
        qm::test::await(qm::chatOf(*root).geschreven());
        feed = std::make_unique<qm::ChainFeed>(root->api(), std::chrono::hours(1));
        feed->_neemDocumenten(Json{{"status", Json{{"chainId", 79791}, {"height", 16},
                                                   {"latestHash", "0x" + std::string(64, 'a')},
                                                   {"freeLane", kMessenger.toStdString()}}}},
                              std::nullopt);
        ChatPanelState::pollMs = 3600 * 1000;
        // Timed from a listener before the screen's to one after it.
        QObject::connect(&book(), &ChatBook::changed, [this] { started = threadSeconds(); });
        screen = std::make_unique<ChatPanelState>();
        screen->setFeed(feed.get());
        screen->setRoot(root.get());
        QObject::connect(&book(), &ChatBook::changed, [this] { took = threadSeconds() - started; });
        while (ChatPanelState::lopend() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        screen->setAvailableWidth(900);
        screen->openConversation(open);
    }
    ~Screen()
    {
        screen.reset();
        while (ChatPanelState::lopend() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        feed.reset();
        if (root)
            root->dispose();
        root.reset();
        qm::_resetChainFeed();
        qm::Stores::reset();
        qm::ApiService::resetProcessState();
    }
    ChatBook &book() { return qm::chatOf(*root); }

    const QString open = qm::test::bob().id();
    qm::MemoryPreferences prefs;
    qm::Preferences::Override usePrefs{prefs};
    qm::GeenDpapi noProtection;
    qm::Dpapi::Override useDpapi{noProtection};
    std::optional<qm::Config::Override> config;
    std::unique_ptr<qm::OrvaneProvider> root;
    std::unique_ptr<qm::ChainFeed> feed;
    std::unique_ptr<ChatPanelState> screen;
    double started = 0;
    double took = 0;
};

Screen &screenAt30k()
{
    static Screen *made = new Screen(30000, 100);
    return *made;
}

void redraws(benchmark::State &state, const std::function<void(Screen &, int)> &change)
{
    Screen &s = screenAt30k();
    int n = 0;
    for (auto _ : state) {
        change(s, n++);
        state.SetIterationTime(s.took);
    }
    state.counters["messages"] = double(s.book().messages().size());
}

void BM_RedrawNothingChanged(benchmark::State &state)
{
    redraws(state, [](Screen &s, int) { emit s.book().changed(); });
}
BENCHMARK(BM_RedrawNothingChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_RedrawAMessageToAnotherConversation(benchmark::State &state)
{
    redraws(state, [](Screen &s, int n) {
        const QString other = s.book().conversations().last();
        s.book().remember(other, QStringLiteral("one more %1").arg(n), QDateTime::currentSecsSinceEpoch(),
                          QStringLiteral("0xfe%1").arg(n, 62, 16, QLatin1Char('0')));
    });
}
BENCHMARK(BM_RedrawAMessageToAnotherConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_RedrawAMessageToTheOpenConversation(benchmark::State &state)
{
    redraws(state, [](Screen &s, int n) {
        s.book().remember(s.open, QStringLiteral("one more here %1").arg(n), QDateTime::currentSecsSinceEpoch(),
                          QStringLiteral("0xfd%1").arg(n, 62, 16, QLatin1Char('0')));
    });
}
BENCHMARK(BM_RedrawAMessageToTheOpenConversation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_SendAttachment(benchmark::State &state)
{
    NodeThread node;
    Screen s(10000, 100, node.port());
    qm::Bytes bytes(qm::kAttachmentMaxBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 131 + 7);
    const qm::Attachment file{qm::Attachment::newId(), qm::AttachmentKind::file, QStringLiteral("a mebibyte.bin"), bytes, 0};
    for (auto _ : state) {
        const double before = threadSeconds();
        QElapsedTimer wall;
        wall.start();
        qm::test::await(s.screen->_sendAttachment(s.open, file), std::chrono::minutes(10));
        const double ui = threadSeconds() - before;
        state.SetIterationTime(ui);
        state.counters["ui_thread_s"] = ui;
        state.counters["wall_s"] = double(wall.elapsed()) / 1000;
    }
    state.counters["status_empty"] = s.screen->status().isEmpty() ? 1 : 0;
    state.counters["messages"] = double(s.book().messages().size());
}
BENCHMARK(BM_SendAttachment)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
