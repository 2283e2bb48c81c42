// The chat scan's receiving side: Message logs taken in per second by one pass of the chat store
// (ChatBook::_pass), 1 % of them texts meant for the user, next to the bare open() rate of a sealed
// box measured in the same program. A log that is not ours costs a trial open with each of the
// eight identities (the own one and the seven order identities), so a pass on one core can reach at
// most the open rate / 8; its trial opens run in the global thread pool, so it grows with the
// pool's threads (the benchmark's argument). The same run reports the event loop's longest stall
// while a pass runs (the largest gap between the ticks of a 1 ms timer on the UI thread), which
// must stay under a frame (16 ms).
//
// BM_StoreWith50Attachments: a store on the real preferences file holding 50 received attachments
// of 1 MiB and one more arriving. It reports the event loop's longest stall while the store is
// unlocked and read, and while a pass takes one more piece and its writes land (both under 16 ms).
//
// BM_GrownMessenger: the messenger of a chain of 120,000 blocks whose logs (3,000 pieces of files
// of others, 4 kB each, in 1,500 blocks, and Alice's texts spread over the chain) come to about
// 27 MB, past the 16 MiB one answer carries; served by the node stub on loopback from the logs it
// holds. A restored wallet's store scans from block 0 to the top and must find every text (before,
// a window of the dense blocks failed every pass, for good): its time and memory per block
// (`us_per_block`, and the peak of the resident memory over the whole scan, `peak_kb`, the stub's
// own answers made in this process included), its log requests. Then 500 blocks more with two
// texts, a lock and an unlock: the store reads only what is new (`blocks_read_after_unlock`, five
// blocks below the kept height to the top; the whole chain before) and finds both.
#include "qt_main.h"
#include "await.h"
#include "chat/chat_book.h"
#include "chat/messenger.h"
#include "chat_fixtures.h"
#include "chat_sender.h"
#include "config/config.h"
#include "crypto/sealed.h"
#include "own_chain_settings.h"
#include "own_chain_stub.h"
#include "platform/preferences.h"
#include "resident_peak.h"
#include "services/api_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using qm::ChatBook;
using qm::ChatIdentity;
using qm::OrderIdentity;
using qm::SealedMessage;
using Json = nlohmann::ordered_json;

constexpr int kLogs = 10000;
constexpr int kOursEvery = 100; // 1 %

const qm::SecretBytes &seedA()
{
    static const qm::SecretBytes seed = qm::test::seedOf(qm::test::kPhraseA);
    return seed;
}

const qm::SecretBytes &seedB()
{
    static const qm::SecretBytes seed = qm::test::seedOf(qm::test::kPhraseB);
    return seed;
}

std::vector<OrderIdentity> aliceOrders()
{
    std::vector<OrderIdentity> out;
    for (std::int64_t n = 1; n <= 7; ++n)
        out.push_back(OrderIdentity{n, ChatIdentity::voorBestelling(seedA(), n)});
    return out;
}

std::string txHash(int n)
{
    return "0x" + QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0')).toStdString();
}

// 10 000 logs as the messenger leaves them: every hundredth a text from Bob to Alice (through
// Bob's ratchet, in order), the rest boxes sealed to strangers.
const std::vector<Json> &logs()
{
    static const std::vector<Json> made = [] {
        qm::MemoryPreferences bobPrefs;
        qm::Preferences::Override use(bobPrefs);
        ChatBook bob(nullptr);
        bob.ontgrendel(seedB());
        qm::test::await(bob.load());
        std::vector<ChatIdentity> strangers;
        for (std::int64_t n = 1; n <= 16; ++n)
            strangers.push_back(ChatIdentity::voorBestelling(seedB(), n));
        std::vector<Json> out;
        for (int i = 0; i < kLogs; ++i) {
            const SealedMessage box = i % kOursEvery == 0
                ? qm::test::chatText(bob, qm::test::bob(), qm::test::alice().id(), QStringLiteral("hello %1").arg(i))
                : qm::seal(strangers[std::size_t(i) % strangers.size()].metaAddress(), QStringLiteral("not for alice"));
            out.push_back(qm::test::messageLog(box, 1700000000 + i, 1 + i / 10, txHash(i + 1)));
        }
        return out;
    }();
    return made;
}

// The limit: one trial open of a box that is not ours (the point decoded, one ECDH, the view tag).
void BM_OpenForeign(benchmark::State &state)
{
    std::vector<qm::MessageLog> read;
    for (int i = 1; i < 1024; ++i)
        if (i % kOursEvery != 0)
            read.push_back(*ChatBook::_read(logs()[std::size_t(i)]));
    const ChatIdentity &alice = qm::test::alice();
    std::size_t i = 0;
    for (auto _ : state) {
        const qm::MessageLog &l = read[i++ % read.size()];
        auto text = qm::open(alice, l.ephemeral, l.blob, l.viewTag);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_OpenForeign);

// The event loop's longest gap between the ticks of a 1 ms timer while `work` runs to its end.
template <typename Work>
double longestStallMs(Work &&work)
{
    QElapsedTimer beat;
    double stall = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stall = std::max(stall, double(beat.nsecsElapsed()) / 1e6);
        beat.restart();
    });
    beat.start();
    tick.start();
    work();
    stall = std::max(stall, double(beat.nsecsElapsed()) / 1e6);
    tick.stop();
    return stall;
}

// One pass over the 10 000 logs with the own and seven order identities, on a fresh store each
// time (a store that has seen the logs passes over them).
void BM_ScanPass(benchmark::State &state)
{
    const int threads = int(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    const std::vector<OrderIdentity> orders = aliceOrders();
    const std::vector<Json> &all = logs();
    double longest = 0;
    std::size_t opened = 0;
    for (auto _ : state) {
        qm::MemoryPreferences prefs;
        qm::Preferences::Override use(prefs);
        auto book = std::make_unique<ChatBook>(nullptr);
        book->ontgrendel(seedA());
        qm::test::await(book->load());
        std::vector<Json> copy = all;

        // The UI thread's heartbeat while the pass runs.
        bool taken = false;
        const auto start = std::chrono::steady_clock::now();
        const double stall = longestStallMs([&] {
            taken = qm::test::await(book->_pass(std::move(copy), qm::test::alice(), orders));
        });
        const auto end = std::chrono::steady_clock::now();
        if (!taken)
            state.SkipWithError("the pass took nothing in");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        longest = std::max(longest, stall);
        opened = book->messages().size();
    }
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kLogs);
    state.counters["longest_stall_ms"] = longest;
    state.counters["messages"] = double(opened);
}
BENCHMARK(BM_ScanPass)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Alice's store after she received 50 attachments of 1 MiB from Bob and the first pieces of one
// more, on a preferences file and a folder of its own; the last pieces of that one wait, one for
// each run.
struct StoreWithAttachments {
    QTemporaryDir folder;
    std::unique_ptr<qm::SettingsPreferences> prefs;
    std::vector<Json> nextPieces;
    int tx = 0;

    StoreWithAttachments()
    {
        prefs = std::make_unique<qm::SettingsPreferences>(folder.filePath(QStringLiteral("prefs.ini")));
        qm::MemoryPreferences bobPrefs;
        std::vector<Json> pieces;
        {
            qm::Preferences::Override use(bobPrefs);
            ChatBook bob(nullptr);
            bob.setMap(folder.filePath(QStringLiteral("bob")));
            bob.ontgrendel(seedB());
            qm::test::await(bob.load());
            for (int a = 0; a <= 50; ++a) {
                qm::Attachment att{QStringLiteral("%1").arg(a, 16, 16, QLatin1Char('0')), qm::AttachmentKind::file,
                                   QStringLiteral("file %1.bin").arg(a), qm::Bytes(1048576), 0};
                for (std::size_t i = 0; i < att.bytes.size(); ++i)
                    att.bytes[i] = std::uint8_t((i * 31 + std::size_t(a)) % 251);
                const auto boxes = qm::test::chatAttachment(bob, qm::test::bob(), qm::test::alice().id(), att);
                for (std::size_t i = 0; i < boxes.size(); ++i) {
                    Json log = qm::test::messageLog(boxes[i], 1700000000, 1 + tx / 100, txHash(++tx));
                    // The last attachment: all but its last six pieces now.
                    if (a == 50 && i + 6 >= boxes.size())
                        nextPieces.push_back(std::move(log));
                    else
                        pieces.push_back(std::move(log));
                }
            }
        }
        qm::Preferences::Override use(*prefs);
        ChatBook alice(nullptr);
        alice.setMap(folder.filePath(QStringLiteral("chat")));
        alice.ontgrendel(seedA());
        qm::test::await(alice.load());
        qm::test::await(alice._pass(std::move(pieces), qm::test::alice(), {}), std::chrono::minutes(10));
        qm::test::await(alice.geschreven(), std::chrono::minutes(10));
    }
};

StoreWithAttachments &storeWithAttachments()
{
    static StoreWithAttachments store;
    return store;
}

void BM_StoreWith50Attachments(benchmark::State &state)
{
    StoreWithAttachments &store = storeWithAttachments();
    qm::Preferences::Override use(*store.prefs);
    double unlockStall = 0;
    double passStall = 0;
    std::size_t attachments = 0;
    std::size_t run = 0;
    for (auto _ : state) {
        ChatBook book(nullptr);
        book.setMap(store.folder.filePath(QStringLiteral("chat")));
        const auto start = std::chrono::steady_clock::now();
        unlockStall = std::max(unlockStall, longestStallMs([&] {
            book.ontgrendel(seedA());
            qm::test::await(book.load(), std::chrono::minutes(2));
        }));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        attachments = 0;
        for (const auto &m : book.messages())
            attachments += m.att ? 1 : 0;
        // One more piece of the attachment that is arriving.
        const Json piece = store.nextPieces.at(run++);
        passStall = std::max(passStall, longestStallMs([&] {
            std::vector<Json> logs{piece};
            qm::test::await(book._pass(std::move(logs), qm::test::alice(), {}), std::chrono::minutes(2));
            qm::test::await(book.geschreven(), std::chrono::minutes(2));
        }));
    }
    state.counters["unlock_longest_stall_ms"] = unlockStall;
    state.counters["pass_longest_stall_ms"] = passStall;
    state.counters["attachments"] = double(attachments);
}
BENCHMARK(BM_StoreWith50Attachments)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The chain of BM_GrownMessenger: its Message logs by block, served by a node stub on loopback
// that answers each log read from them (and refuses nothing: past 16 MiB the answer is too large
// for the route that carries it).
struct GrownMessenger {
    static constexpr std::int64_t kHeight = 120000;
    static constexpr int kPieces = 3000;
    static constexpr std::int64_t kDenseFrom = 60000;

    QTemporaryDir folder;
    qm::test::OwnChainStub node{[] {
        qm::test::OwnChainStub::Options options;
        options.anvilChainId = std::nullopt;
        return options;
    }()};
    std::optional<qm::Config::Override> config;
    std::vector<std::int64_t> blocks;       // of each log, ascending
    std::vector<nlohmann::json> logs;       // by block
    std::int64_t height = kHeight;
    std::size_t bytes = 0;
    QStringList texts;        // Alice's, in the order of the chain
    int tx = 0;

    GrownMessenger()
    {
        qm::test::writeStubNodeKey(folder.filePath(QStringLiteral("network.key")));
        config.emplace(qm::test::stubNodeSettings(node, folder.filePath(QStringLiteral("network.key"))));
        qm::ApiService::resetProcessState();
        node.setResult("eth_chainId", "0x137af");
        node.setResult("eth_getBlockByNumber", Json{{"hash", "0x" + std::string(64, 'a')}, {"number", "0x0"}});
        node.setResult("eth_getLogs", Json::array());
        qm::MemoryPreferences bobPrefs;
        qm::Preferences::Override use(bobPrefs);
        ChatBook bob(nullptr);
        bob.ontgrendel(seedB());
        qm::test::await(bob.load());
        // Pieces of files between others, two a block.
        const ChatIdentity stranger = ChatIdentity::voorBestelling(seedB(), 3);
        const QString piece(3800, QLatin1Char('x'));
        for (int i = 0; i < kPieces; ++i)
            add(qm::seal(stranger.metaAddress(), piece), kDenseFrom + i / 2);
        for (std::int64_t block : {std::int64_t(10), std::int64_t(30000), kDenseFrom + 700, std::int64_t(90000),
                                   std::int64_t(110000), kHeight})
            addText(bob, block);
        serve();
    }

    void add(const SealedMessage &box, std::int64_t block)
    {
        ++tx;
        const std::string text =
            qm::test::messageLog(box, 1700000000 + std::uint64_t(block), std::uint64_t(block), txHash(tx), tx % 4).dump();
        bytes += text.size();
        const auto at = std::upper_bound(blocks.begin(), blocks.end(), block);
        logs.insert(logs.begin() + (at - blocks.begin()), nlohmann::json::parse(text));
        blocks.insert(at, block);
    }

    void addText(ChatBook &bob, std::int64_t block)
    {
        const QString text = QStringLiteral("text at block %1").arg(block);
        add(qm::test::chatText(bob, qm::test::bob(), qm::test::alice().id(), text), block);
        texts << text;
    }

    // The height, and each log read answered from the logs of its blocks.
    void serve()
    {
        node.setResult("eth_blockNumber", "0x" + QString::number(height, 16).toStdString());
        node.setAnswerFilter([this](const nlohmann::json &request, nlohmann::json &answer) {
            if (request.value("method", std::string()) != "eth_getLogs")
                return;
            const nlohmann::json &filter = request["params"][0];
            const auto from = std::int64_t(qm::test::quantity(filter["fromBlock"]));
            const auto to = std::int64_t(qm::test::quantity(filter["toBlock"]));
            const auto first = std::lower_bound(blocks.begin(), blocks.end(), from) - blocks.begin();
            const auto last = std::upper_bound(blocks.begin(), blocks.end(), to) - blocks.begin();
            nlohmann::json result = nlohmann::json::array();
            for (auto i = first; i < last; ++i)
                result.push_back(logs[std::size_t(i)]);
            answer["result"] = std::move(result);
        });
    }

    // The blocks the log reads asked for since the requests were last cleared.
    std::int64_t blocksAsked() const
    {
        std::int64_t n = 0;
        for (const auto &params : node.paramsOf("eth_getLogs"))
            n += std::int64_t(qm::test::quantity(params.at(0)["toBlock"]) - qm::test::quantity(params.at(0)["fromBlock"])) + 1;
        return n;
    }
};

QStringList textsOf(const ChatBook &book)
{
    QStringList out;
    for (const qm::ChatMessage &m : book.withPeer(qm::test::bob().id()))
        if (!m.mine)
            out << m.text;
    return out;
}

void BM_GrownMessenger(benchmark::State &state)
{
    GrownMessenger chain;
    const auto api = std::make_shared<qm::ApiService>(QStringLiteral("127.0.0.1"));
    const std::vector<OrderIdentity> orders = aliceOrders();
    const double logMb = double(chain.bytes) / 1e6;
    double peakKb = 0;
    double perBlockUs = 0;
    double requests = 0;
    double afterUnlock = 0;
    double unlockMs = 0;
    for (auto _ : state) {
        qm::MemoryPreferences prefs;
        qm::Preferences::Override use(prefs);
        ChatBook book(api);
        book.setMap(chain.folder.filePath(QStringLiteral("chat")));
        book.ontgrendel(seedA());
        qm::test::await(book.load());
        chain.node.clearRequests();
        std::chrono::duration<double> took{};
        peakKb = double(qm::test::residentPeakGrowthKb([&] {
            const auto start = std::chrono::steady_clock::now();
            qm::test::await(book.scan(qm::test::alice(), orders, qm::Route::ordinary), std::chrono::minutes(20));
            took = std::chrono::steady_clock::now() - start;
        }));
        state.SetIterationTime(took.count());
        requests = double(chain.node.count("eth_getLogs"));
        perBlockUs = took.count() * 1e6 / double(chain.height + 1);
        if (book.scanFout()) {
            state.SkipWithError(("the scan stopped: " + book.scanFout()->toStdString()).c_str());
            break;
        }
        if (textsOf(book) != chain.texts) {
            state.SkipWithError("the scan from block 0 did not find every text");
            break;
        }

        // 500 blocks more, two texts among them; a lock, an unlock, one pass.
        state.PauseTiming();
        {
            qm::MemoryPreferences bobPrefs;
            qm::Preferences::Override bobUse(bobPrefs);
            ChatBook bob(nullptr);
            bob.ontgrendel(seedB());
            qm::test::await(bob.load());
            chain.addText(bob, chain.height + 100);
            chain.addText(bob, chain.height + 400);
        }
        const std::int64_t was = chain.height;
        chain.height += 500;
        chain.serve();
        book.vergrendel();
        book.ontgrendel(seedA());
        qm::test::await(book.gelezen());
        chain.node.clearRequests();
        const auto start = std::chrono::steady_clock::now();
        qm::test::await(book.scan(qm::test::alice(), orders, qm::Route::ordinary), std::chrono::minutes(20));
        unlockMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        afterUnlock = double(chain.blocksAsked());
        if (textsOf(book) != chain.texts || afterUnlock > double(chain.height - was + 6))
            state.SkipWithError("the pass after the unlock did not read only what was new");
        // The next round starts from the chain as it was.
        chain.height = was;
        chain.logs.erase(chain.logs.end() - 2, chain.logs.end());
        chain.blocks.erase(chain.blocks.end() - 2, chain.blocks.end());
        chain.texts.removeLast();
        chain.texts.removeLast();
        chain.serve();
        state.ResumeTiming();
    }
    state.counters["blocks"] = double(chain.height + 1);
    state.counters["log_mb"] = logMb;
    state.counters["us_per_block"] = perBlockUs;
    state.counters["peak_kb"] = peakKb;
    state.counters["peak_bytes_per_block"] = peakKb * 1024 / double(chain.height + 1);
    state.counters["log_requests"] = requests;
    state.counters["blocks_read_after_unlock"] = afterUnlock;
    state.counters["unlock_pass_ms"] = unlockMs;
}
BENCHMARK(BM_GrownMessenger)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::qtBenchmarkMain(argc, argv);
}
