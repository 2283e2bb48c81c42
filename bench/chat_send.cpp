// The sending side of an attachment: a 1 MiB file becomes 525 pieces, each through the sending
// ratchet, tagged, sealed and signed as its gas-free transaction (no stamps: a lane without work).
// BM_PrepareAttachment times that preparation; BM_BareSealsAndSignatures times 525 bare seals and
// signatures of the same size in the same program, the floor it should stay within 20 % of.
// BM_PrepareAttachmentOffTheLoop runs the preparation as the chat screen does (in workers) and
// reports the UI loop's longest stall meanwhile (the largest gap between the ticks of a 1 ms timer
// on the loop's thread), which must stay under a frame (16 ms).
#include "qt_main.h"
#include "await.h"
#include "chat/chat_book.h"
#include "chat/chat_send.h"
#include "chat/messenger.h"
#include "chat_fixtures.h"
#include "crypto/sealed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using qm::Attachment;
using qm::Bytes;
using qm::ChatOntvanger;
using qm::Ratchet;

constexpr std::int64_t kChainId = 79791;
const QString kMessenger = QStringLiteral("0x00000000000000000000000000000000000000e5");

const Attachment &mebibyte()
{
    static const Attachment made = [] {
        Bytes bytes(qm::kAttachmentMaxBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 131 + 7);
        return Attachment{Attachment::newId(), qm::AttachmentKind::file, QStringLiteral("a mebibyte.bin"), bytes, 0};
    }();
    return made;
}

// Bob as Alice's contact, with a fresh sending ratchet.
std::vector<ChatOntvanger> toBob()
{
    const qm::ChatIdentity &alice = qm::test::alice();
    const qm::ChatIdentity &bob = qm::test::bob();
    ChatOntvanger r{bob.id(), bob.metaAddress(), qm::ChatBook::_freshRatchet(alice, bob.id(), true)};
    return {std::move(r)};
}

void BM_PrepareAttachment(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<ChatOntvanger> recipients = toBob();
        const std::vector<qm::SealedMessage> sealed =
            qm::verzegelStukken(qm::test::alice(), mebibyte(), nullptr, recipients);
        const QStringList raws = qm::tekenChatTransacties(sealed, qm::chatCalldata(sealed), kChainId, kMessenger);
        benchmark::DoNotOptimize(raws);
        state.counters["pieces"] = double(raws.size());
    }
}
BENCHMARK(BM_PrepareAttachment)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BareSealsAndSignatures(benchmark::State &state)
{
    const qm::MetaAddress to = qm::test::bob().metaAddress();
    // A piece's envelope is about 2.8 kB of text; the box pads every message to 3840 bytes.
    const QString text(2800, QLatin1Char('p'));
    for (auto _ : state) {
        QStringList raws;
        for (int i = 0; i < 525; ++i) {
            const qm::SealedMessage box = qm::seal(to, text);
            qm::LegacyTx tx;
            tx.chainId = kChainId;
            tx.to = kMessenger;
            tx.gasLimit = 150000;
            tx.data = qm::Messenger::calldataBytes(box.ephemeral, box.blob, std::uint8_t(box.viewTag));
            raws.append(box.sender.signTransaction(tx));
        }
        benchmark::DoNotOptimize(raws);
    }
}
BENCHMARK(BM_BareSealsAndSignatures)->Unit(benchmark::kMillisecond)->MinTime(3);

// The chat screen's way: sealing, calldata and signing each in a worker, awaited on the loop.
QCoro::Task<QStringList> prepareOffTheLoop()
{
    qm::VerzegeldeStukken pieces =
        co_await qm::verzegelStukkenApart(qm::test::alice(), mebibyte(), std::nullopt, toBob());
    const qm::ChatDozen boxes = std::make_shared<const std::vector<qm::SealedMessage>>(std::move(pieces.sealed));
    std::vector<Bytes> data = co_await qm::chatCalldataApart(boxes, QString());
    QStringList raws = co_await qm::tekenChatTransactiesApart(boxes, std::move(data), kChainId, kMessenger);
    co_return raws;
}

void BM_PrepareAttachmentOffTheLoop(benchmark::State &state)
{
    // What is made once per program (the file, the two test identities) is made before the clock.
    mebibyte();
    toBob();
    std::vector<double> stalls;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        double stall = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            stall = std::max(stall, double(now - last) / 1e6);
            last = now;
        });
        tick.start();
        last = clock.nsecsElapsed();
        const QStringList raws = qm::test::await(prepareOffTheLoop());
        tick.stop();
        benchmark::DoNotOptimize(raws);
        stalls.push_back(stall);
    }
    // The longest stall of all runs, and of the typical run: this machine pauses a lone thread now
    // and then (docs/house-notes.md, Frame benchmarks), which the median of the runs leaves out.
    std::sort(stalls.begin(), stalls.end());
    state.counters["longest_stall_ms"] = stalls.empty() ? 0 : stalls.back();
    state.counters["median_run_stall_ms"] = stalls.empty() ? 0 : stalls[stalls.size() / 2];
}
BENCHMARK(BM_PrepareAttachmentOffTheLoop)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::qtBenchmarkMain(argc, argv);
}
