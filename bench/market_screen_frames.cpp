// The MARKET section's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp): BROWSE with 300
// listings while the list scrolls, a refresh lands every 20th frame (a stock changes, a listing
// comes, the book notifies) and the chain feed ticks every 10th. Paced at 60 frames a second and
// counted as the HUD bench counts: max_ms, over_16ms, p99_ms, mean_ms. The target is a p99 under
// 16 ms.

#include "app/chain_feed.h"
#include "app/orvane_provider.h"
#include "app/stores.h"
#include "market/market.h"
#include "market/market_book.h"
#include "market_section_state.h"
#include "platform/preferences.h"
#include "services/api_service.h"

#include "frames.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QThread>

namespace {

using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;
using Json = nlohmann::ordered_json;

// One 32-byte ABI word as 64 hex digits without 0x: 128 becomes 62 zeros and 80.
QString word(const qm::BigInt &value)
{
    return QString::fromStdString(value.str(0, std::ios_base::hex)).rightJustified(64, QLatin1Char('0'));
}

// A Listed log as the node gives it: id and seller as topics; price, stock, window and the card.
Json listed(std::int64_t id, std::int64_t block)
{
    const qm::ListingCard card{QStringLiteral("listing number %1 with a name").arg(id),
                               QStringLiteral("what a buyer should know about number %1, in a sentence or two").arg(id),
                               QStringLiteral("things"), {}};
    const qm::Bytes bytes = card.encode();
    QString padded = qm::bytesToHex(bytes);
    // Fills the card's hex up to whole words: 150 digits get 42 zeros and make 192. The outer % 64
    // keeps a card that already ends on a word from getting an extra one.
    padded += QString((64 - padded.size() % 64) % 64, QLatin1Char('0'));
    // Four head words come first, so the card's offset is 4 * 32 = 128 bytes; there stand its
    // length in bytes, without the padding, and then the padded card. The price needs BigInt: from
    // id 92 on, (id + 1) * 10^17 no longer fits a signed 64-bit integer, and the ids here reach
    // 311.
    const QString data = word(qm::BigInt(id + 1) * qm::BigInt("100000000000000000")) + word(5) + word(86400 * 14)
        + word(128) + word(std::int64_t(bytes.size())) + padded;
    // An indexed address fills a whole topic: 24 zeros before its 40 digits. Every id gets its own
    // seller.
    const QString seller = QStringLiteral("0x") + QString(24, QLatin1Char('0'))
        + QStringLiteral("%1").arg(0xabc000 + id, 40, 16, QLatin1Char('0'));
    return Json{{"topics", Json::array({qm::Market::listed().toStdString(), ("0x" + word(id)).toStdString(),
                                        seller.toStdString()})},
                {"data", ("0x" + data).toStdString()},
                {"blockNumber", QStringLiteral("0x%1").arg(block, 0, 16).toStdString()},
                {"logIndex", "0x0"}};
}

Json changedLog(std::int64_t id, std::int64_t stock, std::int64_t block)
{
    // Four fixed words, with no offset or tail. The price is computed as in listed(), so a listing
    // keeps its price when its stock changes.
    const QString data = word(qm::BigInt(id + 1) * qm::BigInt("100000000000000000")) + word(stock) + word(1)
        + word(86400 * 14);
    return Json{{"topics", Json::array({qm::Market::changed().toStdString(), ("0x" + word(id)).toStdString()})},
                {"data", ("0x" + data).toStdString()},
                {"blockNumber", QStringLiteral("0x%1").arg(block, 0, 16).toStdString()},
                {"logIndex", "0x1"}};
}

// Hands the feed a status document directly, so the benchmark decides in which frame a tick lands
// and no relay has to answer.
void feedTick(qm::ChainFeed &feed, std::int64_t height)
{
    feed._neemDocumenten(Json{{"status", {{"chainId", 79791}, {"minGasPrice", "0"}, {"height", height}}}}, std::nullopt);
}

void BM_MarketBrowseWhileARefreshLandsAndTheFeedTicks(benchmark::State &state)
{
    constexpr int kListings = 300;
    constexpr int kFrames = 240;
    qm::Config config = qm::bench::loopbackConfig(9, 9);
    qm::Config::Override useConfig{config};
    qm::ApiService::resetProcessState();

    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        qm::MemoryPreferences prefs;
        qm::Preferences::Override usePrefs{prefs};
        qm::Stores::reset();
        auto root = std::make_unique<qm::OrvaneProvider>(std::chrono::hours(1));
        // With an interval of an hour the feed's own polling stays out of the run; its heights
        // come from feedTick().
        auto feed = std::make_unique<qm::ChainFeed>(root->api(), std::chrono::hours(1));
        feedTick(*feed, 1);
        qm::MarketBook &book = qm::marketOf(*root);
        book._zetContract(QStringLiteral("0x00000000000000000000000000000000000c0de1"));
        for (int i = 0; i < kListings; ++i)
            book.applyLog(listed(i, 10 + i));

        QQmlEngine engine;
        qm::prepareQmlEngine(engine);
        std::unique_ptr<QQuickWindow> window =
            build(engine, "MarketSection { objectName: \"marketSection\"; anchors.fill: parent; root: null }");
        QQuickItem *section = window->findChild<QQuickItem *>(QStringLiteral("marketSection"));
        auto *model = qobject_cast<qm::MarketSectionState *>(section->property("model").value<QObject *>());
        // The section was built with a null root; the provider and the feed reach its model here,
        // before the warm-up frames.
        model->use(root.get(), feed.get(), nullptr);
        QQuickItem *scroller = window->findChild<QQuickItem *>(QStringLiteral("marketScroller"));
        int renders = 0;
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                         Qt::DirectConnection);
        for (int i = 0; i < 10; ++i)
            frame(*window, renders);
        state.ResumeTiming();

        std::int64_t block = 10 + kListings;
        for (int f = 0; f < kFrames; ++f) {
            // A flick's worth of scrolling: down the list and back.
            const qreal origin = scroller->property("originY").toReal();
            // Read anew each frame, as a new listing can change the content height. The max keeps
            // a list shorter than its viewport at 0.
            const qreal most = std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
            // A triangle wave of 120 frames: f = 30 is halfway down, f = 60 the bottom, f = 90
            // halfway back and f = 120 the top again, so a pass makes two round trips.
            const qreal y = (f % 120) < 60 ? (f % 60) * most / 60 : (60 - f % 60) * most / 60;
            scroller->setProperty("contentY", origin + y);
            if (f % 20 == 19) {
                ++block;
                // Refreshes come at f = 19, 39 to 239, in blocks 311 to 322. Each sets an existing
                // listing's stock from 5 to 4 and adds one of the ids 300 to 311. Both logs share
                // a block and differ by logIndex; the book's signal is emitted once for the pair.
                book.applyLog(changedLog(f % kListings, 1 + f % 4, block));
                book.applyLog(listed(kListings + f / 20, block));
                Q_EMIT book.changed();
            }
            // Every second tick coincides with a refresh and carries its new block; the ticks
            // between repeat the last height, as at f = 29 after f = 19.
            if (f % 10 == 9)
                feedTick(*feed, block);
            const double ms = frame(*window, renders);
            times.push_back(ms);
            if (ms < 1000.0 / 60)
                QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
        }
        state.PauseTiming();
        // Users go before what they use: the window's items hold the model that was given the root
        // and the feed, and the feed was built on the root's api. The stores are reset last, once
        // the root is gone, so the next pass starts afresh.
        window.reset();
        feed.reset();
        root->dispose();
        root.reset();
        qm::Stores::reset();
        state.ResumeTiming();
    }
    state.counters["listings"] = kListings;
    state.counters["frames"] = static_cast<double>(times.size());
    report(state, times);
}
// Three passes of 240 frames give 720 samples, so the p99 rests on about the seven slowest.
BENCHMARK(BM_MarketBrowseWhileARefreshLandsAndTheFeedTicks)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return qm::bench::runFrameBenchmarks(argc, argv);
}
