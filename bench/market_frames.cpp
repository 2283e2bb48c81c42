// The coin market sheet's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp): 30 coins in
// the bottom sheet while a search is typed and erased one key every third frame, so the rows filter
// on each keystroke, and the prices land four at a time from a local price service that holds each
// answer 30 ms. Paced at 60 frames a second and counted as the HUD bench counts: max_ms, over_16ms,
// p99_ms, mean_ms. The target is a p99 under 16 ms.

#include "chain/koers.h"
#include "config/config.h"
#include "market_sheet_state.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "wallet/token.h"
#include "widgets/fonts.h"

#include "await.h"
#include "frames.h"
#include "price_test_server.h"
#include "token_contracts_double.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QThread>

namespace {

using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;

// Pads the number to 40 hex digits, the length of a 20-byte address: coin 1 is 0x, 32 zeros and
// c0de0001. The chain double and the token table both take the coin's address from here, so they
// agree on it.
QString benchCoin(int i)
{
    return QStringLiteral("0x%1").arg(0xc0de0000u + unsigned(i), 40, 16, QChar(u'0'));
}

void BM_MarketSheetWhileTypingAndPricing(benchmark::State &state)
{
    constexpr int kCoins = 30;
    const char *names[] = {"USD Coin", "Tether", "Wrapped Ether", "Dai", "Chainlink", "Uniswap"};
    qm::test::TokenContractsDouble chain;
    qm::test::PriceTestServer prices;
    prices.delayMs = 30;
    std::vector<qm::IngebouwdToken> rows;
    for (int i = 0; i < kCoins; ++i) {
        // The letter repeats after 26 coins and the number keeps the symbols apart: coin 27 is
        // CB27.
        const QString symbol = QStringLiteral("C%1%2").arg(QChar(u'A' + i % 26)).arg(i);
        chain.tokens[benchCoin(i)] = {QString::fromLatin1(names[i % 6]) + QStringLiteral(" %1").arg(i), symbol, 18,
                                      qm::BigInt(i % 3)};
        // The coin-N id must equal the one given to setSeries() below, which is how the price
        // server's series belongs to this row.
        rows.push_back(qm::IngebouwdToken{benchCoin(i), symbol, QStringLiteral("coin-%1").arg(i)});
        prices.setSeries(QStringLiteral("coin-%1").arg(i), {1.0 + i, 1.5 + i, 1.2 + i});
    }
    qm::IngebouwdeTokensOverride table{qm::IngebouwdeTabel{{QStringLiteral("ethereum"), rows}}};
    qm::Config config = qm::Config::defaults();
    config.priceBaseUrl = prices.baseUrl();
    qm::Config::Override useConfig{config};
    qm::ApiService::resetProcessState();
    // Apart from case, this begins just two of the names, USD Coin 12 and USD Coin 18, as every
    // sixth coin is a USD Coin.
    const QString typed = QStringLiteral("usd coin 1");

    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        qm::_vergeetKoersen();
        qm::MemoryPreferences prefs;
        qm::Preferences::Override usePrefs{prefs};
        qm::TokenBook book(nullptr);
        qm::test::await(book.volgKeten(QStringLiteral("ethereum"), chain.reader()));
        // The token reads have to end here, or their answers would land among the measured frames.
        while (book.teLezen() > 0 || chain.inFlight > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        qm::test::await(book.refresh(QStringLiteral("0x00000000000000000000000000000000000000aa")));
        qm::MarketSheetState market;
        market.setChainKey(QStringLiteral("ethereum"));
        market.setChainName(QStringLiteral("Ethereum"));
        market.setTokenBook(&book);
        QQmlEngine engine;
        qm::prepareQmlEngine(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("benchMarket"), &market);
        std::unique_ptr<QQuickWindow> window = build(engine, R"(
WalletSheet { anchors.fill: parent; open: true
  content: Component { MarketSheet { model: benchMarket } } }
)");
        int renders = 0;
        // A threaded render loop emits afterRendering on its render thread, and the direct
        // connection counts there without waiting for this thread's event loop. The lambda refers
        // to a local, so the window is destroyed below while renders still exists.
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                         Qt::DirectConnection);
        for (int i = 0; i < 10; ++i)
            frame(*window, renders);
        state.ResumeTiming();

        // The QML engine completes only objects it creates, and this one is made in C++. Called
        // after the warm-up frames, so the work it starts falls into the measured ones.
        market.componentComplete();
        int step = 0;
        int after = 0;
        const int keys = 2 * int(typed.size());
        // Ten characters typed and erased are 20 keys, or 60 frames. `after` counts only once the
        // keys and the fetching are done, so a pass has at least 90 frames.
        while (market.fetching() || step < keys * 3 || after++ < 30) {
            if (step % 3 == 0 && step / 3 < keys) {
                const int k = step / 3;
                // k = 0 to 9 gives lengths 1 to 10, k = 10 gives 9 and k = 19 gives 0, an empty
                // search.
                const int length = k < typed.size() ? k + 1 : keys - k - 1;
                market.setSearch(typed.left(length));
            }
            ++step;
            const double ms = frame(*window, renders);
            times.push_back(ms);
            // A 4 ms frame sleeps about 12.67 ms; one over 16.67 ms is followed at once by the
            // next.
            if (ms < 1000.0 / 60)
                QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
        }
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["coins"] = kCoins;
    state.counters["frames"] = static_cast<double>(times.size());
    state.counters["max_in_flight"] = prices.maxInFlight();
    report(state, times);
}
BENCHMARK(BM_MarketSheetWhileTypingAndPricing)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the application object, which picks its platform plugin when constructed; a
    // value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qm::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
