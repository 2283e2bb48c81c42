// The ASSETS tab's frames at 480 x 920 while the token book adds the built-in tokens of a chain
// one group after another (QT_QPA_PLATFORM as for hud_frames.cpp). Each contract answers from the
// event loop after a short wait, as a node would, so rows arrive while frames are drawn; paced at
// 60 frames a second and counted as the HUD bench counts: max_ms, over_16ms, p99_ms, mean_ms.
// The target is a p99 under 16 ms.

#include "assets_tab_model.h"
#include "crypto/abi.h"
#include "platform/preferences.h"
#include "shell/app_window.h"
#include "wallet/token.h"
#include "widgets/fonts.h"

#include "await.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>
#include <QCoroTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>

namespace {

using namespace std::chrono_literals;

// Encodes text as the ABI returns a single dynamic string: a word with the offset 32, a word with
// the length, then the data. An empty text gives length 0 and no data word.
QString abiString(const QString &text)
{
    // The length word counts UTF-8 bytes, not QString characters, so the conversion comes first.
    const QByteArray bytes = text.toUtf8();
    QString hex = QString::fromLatin1(bytes.toHex());
    // Pads the data on the right to whole 32-byte words of 64 hex digits: "USDT" gives 8 digits
    // and gets 56 zeros.
    while (hex.size() % 64)
        hex += u'0';
    return QStringLiteral("0x") + qm::getalVan(32) + qm::getalVan(bytes.size()) + hex;
}

// Every contract of the table answers as the token its row names, after `delay`.
struct Contracts {
    std::map<QString, QString> symbols;   // lower-case address -> symbol
    std::chrono::milliseconds delay{40};
    // Raised before the wait and lowered after it; the frame loop keeps drawing while it is above
    // zero.
    int inFlight = 0;
};

// The strings are taken by value because the coroutine outlives the call that starts it. The table
// is a bare pointer and must outlive the pending answers.
QCoro::Task<QString> answer(Contracts *chain, QString contract, QString data)
{
    ++chain->inFlight;
    QTimer later;
    later.setSingleShot(true);
    later.start(chain->delay);
    // The timer fires from the event loop, so an answer moves on while frame() processes events.
    co_await later;
    // Lowered before the reply is chosen, so a call that ends in the throw below is counted down
    // too.
    --chain->inFlight;
    const QString symbol = chain->symbols.count(contract.toLower()) ? chain->symbols[contract.toLower()] : QString();
    if (data == qm::Erc::name() || data == qm::Erc::symbol())
        co_return abiString(symbol);
    if (data == qm::Erc::decimals())
        co_return QStringLiteral("0x") + qm::getalVan(18);
    // Matched by prefix because the owner's address follows the selector. With 18 decimals the
    // balance reads as 1.2345.
    if (data.startsWith(qm::Erc::balanceOf()))
        co_return QStringLiteral("0x") + qm::getalVan(qm::BigInt("1234500000000000000"));
    throw qm::Error(QStringLiteral("execution reverted"));
}

// Returns the milliseconds of one pass of the event loop plus a render. If the events drew
// nothing, grabWindow forces a render, so idle passes do not lower the figures.
double frame(QQuickWindow &window, int &renders)
{
    QElapsedTimer timer;
    timer.start();
    const int before = renders;
    QCoreApplication::processEvents();
    if (renders == before)
        window.grabWindow();
    return timer.nsecsElapsed() / 1e6;
}

void report(benchmark::State &state, const std::vector<double> &frames)
{
    if (frames.empty())
        return;
    state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
    state.counters["over_16ms"] =
        static_cast<double>(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.0; }));
    state.counters["mean_ms"] = std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
    std::vector<double> sorted = frames;
    // The index is rounded down: 300 frames give 299 * 0.99 = 296.01, so element 296. nth_element
    // reorders, hence the copy.
    const auto p99 = sorted.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(sorted.size() - 1) * 0.99);
    std::nth_element(sorted.begin(), p99, sorted.end());
    state.counters["p99_ms"] = *p99;
}

void BM_AssetsWhileBuiltInTokensArrive(benchmark::State &state)
{
    const QString chainKey = QStringLiteral("ethereum");
    Contracts chain;
    const qm::IngebouwdeTabel &builtIn = qm::ingebouwdeTokens();
    for (const qm::IngebouwdToken &row : builtIn.at(chainKey))
        chain.symbols[row.adres.toLower()] = row.symbool;
    Contracts *c = &chain;
    // A plain lambda that passes on the task of answer(), so its capture is not needed once the
    // call returns.
    const qm::TokenLezer reader = [c](QString contract, QString data) {
        return answer(c, std::move(contract), std::move(data));
    };

    std::vector<double> times;
    int tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Fresh preferences: no token is read from an earlier iteration's cache.
        qm::MemoryPreferences prefs;
        // Set before the book is made, and undone after the book is destroyed.
        qm::Preferences::Override usePrefs{prefs};
        qm::TokenBook book(nullptr);
        qm::AssetsTabModel model;
        model.setTokenBook(&book);
        model.setChainName(QStringLiteral("ETHEREUM"));
        model.setSymbol(QStringLiteral("ETH"));
        model.setBalance(QStringLiteral("1.0000"));
        model.setFollowsTokens(true);
        model.setHasMarket(true);
        QQmlEngine engine;
        qm::prepareQmlEngine(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("benchModel"), &model);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport QuenMark\nWindow {\n width: 480\n height: 920\n"
                          " color: OrvaneTheme.pageBackground\n visible: true\n"
                          " Flickable { anchors.fill: parent; contentHeight: tab.implicitHeight\n"
                          "  AssetsTab { id: tab; width: parent.width; model: benchModel } }\n}\n",
                          QUrl(QStringLiteral("qrc:/bench/Assets.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qFatal("%s", qPrintable(component.errorString()));
        int renders = 0;
        // A direct connection counts the render as it happens; a queued one could come after
        // frame() has compared the counts.
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                         Qt::DirectConnection);
        // Ten warm-up frames, left out of the times.
        for (int i = 0; i < 10; ++i)
            frame(*window, renders);
        state.ResumeTiming();

        qm::test::await(book.volgKeten(chainKey, reader));
        // Frames from the first read until the last row is in, and a few after.
        int after = 0;
        // The short circuit advances after only when nothing is left to read or in flight, so 30
        // idle frames are drawn in total.
        while ((book.teLezen() > 0 || chain.inFlight > 0 || after++ < 30)) {
            const double ms = frame(*window, renders);
            times.push_back(ms);
            // A 4 ms frame sleeps about 12.7 ms, a late one not at all; ms was taken before the
            // sleep.
            if (ms < 1000.0 / 60)
                QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
        }
        tokens = static_cast<int>(book.tokens().size());
        state.PauseTiming();
        // The window goes while renders, which its handler refers to, still exists.
        window.reset();
        state.ResumeTiming();
    }
    state.counters["tokens"] = tokens;
    state.counters["frames"] = static_cast<double>(times.size());
    report(state, times);
}
BENCHMARK(BM_AssetsWhileBuiltInTokensArrive)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Must precede QGuiApplication, which picks the platform plugin when constructed; a value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qm::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
