// One small setting written to a real preferences file that also carries a sealed chat store of
// 30 000 messages (100 contacts; the store reads them as plain lists and seals them again), as a
// user's file holds it after a long history.
//
// BM_SettingWrite: one flag changed from the UI thread and awaited. The iteration's time is until
// the change is on disk; `ui_thread_ms` is what the change itself cost the thread that made it
// (the call's return), which must stay far under a frame (16 ms).
//
// BM_SettingBurst: ten flags changed one after another in one turn of the UI thread (a settings
// page that sets several values), then awaited together. `ui_thread_ms` is the ten calls' cost to
// the UI thread; the iteration's time, until all ten are on disk, shows whether the changes that
// came together were written together.
#include "qt_main.h"
#include "await.h"
#include "chat/chat_book.h"
#include "chat_fixtures.h"
#include "platform/preferences.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using qm::ChatBook;

constexpr int kMessages = 30000;
constexpr int kContacts = 100;
constexpr int kBurst = 10;

// The plain lists an older store kept: each conversation alternates own and received texts.
void plantStore(qm::Preferences &prefs)
{
    Json peers = Json::object();
    QStringList sent, received;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const int each = kMessages / kContacts;
    for (int c = 0; c < kContacts; ++c) {
        const std::string peer = qm::ChatIdentity::voorBestelling(qm::test::seedOf(qm::test::kPhraseB), c + 1).id().toStdString();
        peers[peer] = QStringLiteral("contact %1").arg(c).toStdString();
        for (int k = 0; k < each; ++k) {
            const std::int64_t at = now - std::int64_t(each - k) * 60 - c;
            const std::string text =
                QStringLiteral("message %1 of conversation %2, a line of ordinary length").arg(k).arg(c).toStdString();
            const std::string id =
                QStringLiteral("0x%1%2").arg(c, 8, 16, QLatin1Char('0')).arg(k, 56, 16, QLatin1Char('0')).toStdString();
            if (k % 2 == 0) {
                sent << QString::fromStdString(
                    Json{{"id", id}, {"peer", peer}, {"text", text}, {"at", at}, {"hash", id}, {"ok", true}}.dump());
            } else {
                received << QString::fromStdString(Json{{"id", id + ":0x0"}, {"peer", peer}, {"text", text},
                                                        {"from", peer}, {"ok", true}, {"at", at}, {"b", 100 + k}}
                                                       .dump());
            }
        }
    }
    prefs.setString(ChatBook::kPeersKey, QString::fromStdString(peers.dump()));
    prefs.setStringList(ChatBook::kSentKey, sent);
    prefs.setStringList(ChatBook::kReceivedKey, received);
}

struct FileWithHistory {
    QTemporaryDir folder;
    std::unique_ptr<qm::SettingsPreferences> prefs;

    FileWithHistory()
    {
        prefs = std::make_unique<qm::SettingsPreferences>(folder.filePath(QStringLiteral("QuenMark.ini")));
        qm::Preferences::Override use(*prefs);
        plantStore(*prefs);
        ChatBook book(nullptr);
        book.setMap(folder.filePath(QStringLiteral("chat")));
        book.ontgrendel(qm::test::seedOf(qm::test::kPhraseA));
        qm::test::await(book.load(), std::chrono::minutes(5));
        qm::test::await(book.geschreven(), std::chrono::minutes(5));
        if (book.messages().size() != std::size_t(kMessages))
            qFatal("the planted store holds %zu messages", book.messages().size());
    }

    double megabytes() const { return double(QFileInfo(prefs->fileName()).size()) / 1048576.0; }
};

FileWithHistory &fileWithHistory()
{
    static FileWithHistory file;
    return file;
}

void BM_SettingWrite(benchmark::State &state)
{
    FileWithHistory &file = fileWithHistory();
    double uiMs = 0;
    bool flag = false;
    for (auto _ : state) {
        flag = !flag;
        QElapsedTimer took;
        took.start();
        QFuture<void> write = file.prefs->setBool(QStringLiteral("quenmark_bench_flag"), flag);
        uiMs += double(took.nsecsElapsed()) / 1e6;
        if (const auto failure = qm::Preferences::failureOf(write))
            state.SkipWithError(failure->toStdString().c_str());
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
    }
    state.counters["ui_thread_ms"] = uiMs / double(state.iterations());
    state.counters["file_MiB"] = file.megabytes();
}
BENCHMARK(BM_SettingWrite)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SettingBurst(benchmark::State &state)
{
    FileWithHistory &file = fileWithHistory();
    double uiMs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        QElapsedTimer took;
        took.start();
        std::vector<QFuture<void>> writes;
        for (int i = 0; i < kBurst; ++i)
            writes.push_back(file.prefs->setInt(QStringLiteral("quenmark_bench_%1").arg(i), round));
        uiMs += double(took.nsecsElapsed()) / 1e6;
        for (QFuture<void> &write : writes)
            if (const auto failure = qm::Preferences::failureOf(write))
                state.SkipWithError(failure->toStdString().c_str());
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
    }
    state.counters["ui_thread_ms"] = uiMs / double(state.iterations());
    state.counters["file_MiB"] = file.megabytes();
}
BENCHMARK(BM_SettingBurst)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::qtBenchmarkMain(argc, argv);
}
