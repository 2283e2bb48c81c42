// The game screen's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp), counted as the HUD
// bench counts (max_ms, over_16ms, p99_ms, mean_ms), against a chain double in the process that
// answers each read after 2 ms:
// - BM_MarketWhileFortyListingsLand: the full-screen MARKET tab while a read of the market brings
//   40 open lots, and for 30 frames after they are drawn;
// - BM_PickerFiltersPerKeystroke: the city picker over a synthetic list of 9999 cities while a
//   search is typed and erased one key every third frame (each key filters the whole list);
// - BM_CityListBuiltBesideTheLoop: the event loop's longest stall (a 1 ms timer's largest gap)
//   while the screen builds its city tree of 9999 cities in a worker and takes it in (the median
//   of nine runs' longest stalls, and the worst).
// The targets: p99 under 16 ms, and a longest stall under 16 ms.

#include "app/stores.h"
#include "config/config.h"
#include "crypto/abi.h"
#include "platform/dpapi.h"
#include "platform/preferences.h"
#include "platform/sleutelbos.h"
#include "spel/spel_doe.h"
#include "spel_kaart_state.h"
#include "wallet/wallet.h"
#include "widgets/fonts.h"

#include "await.h"
#include "frames.h"

#include "spel_lijst.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QThread>
#include <QTimer>

namespace {

using namespace std::chrono_literals;
using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;

using qm::bench::kSteden;
using qm::bench::syntheticList;

QString woord(const qm::BigInt &v) { return qm::abiEncode({qm::AbiUint{v}}); }

// The chain as the market read sees it: the chain id, the city root, 40 open lots of Water and no
// proceeds; every other read is refused (the player's state is not what is measured here).
QCoro::Task<qm::SpelKeten::Json> benchKeten(QString wortel, QString method, qm::SpelKeten::Json params)
{
    co_await QCoro::sleepFor(2ms);
    if (method == QLatin1String("eth_chainId"))
        co_return qm::SpelKeten::Json("0x137b1");
    if (method != QLatin1String("eth_call"))
        throw qm::Error(QStringLiteral("not in this bench"));
    const QString data = QString::fromStdString(params[0]["data"].get<std::string>());
    if (data == qm::SpelKeten::cityRoot())
        co_return qm::SpelKeten::Json(wortel.toStdString());
    if (data == qm::SpelKeten::listingCount())
        co_return qm::SpelKeten::Json(("0x" + woord(40)).toStdString());
    if (data.startsWith(qm::SpelKeten::proceeds(QStringLiteral("0x0000000000000000000000000000000000000001")).left(10)))
        co_return qm::SpelKeten::Json(("0x" + woord(0)).toStdString());
    if (data.startsWith(qm::SpelKeten::listings(0).left(10))) {
        const qm::BigInt id = qm::SpelKeten::uint(QStringLiteral("0x") + data.mid(10));
        const QString lot = qm::abiEncode({qm::AbiAdres{QStringLiteral("0x00000000000000000000000000000000000000aa")},
                                           qm::AbiAdres{qm::SpelKeten::grondstoffen()[0].token}, qm::AbiUint{id + 5},
                                           qm::AbiUint{qm::BigInt("1000000000000000000") * (id + 1)}, qm::AbiUint{1}});
        co_return qm::SpelKeten::Json(("0x" + lot).toStdString());
    }
    throw qm::Error(QStringLiteral("not in this bench"));
}

struct Spelwereld {
    qm::MemoryPreferences prefs;
    qm::Preferences::Override usePrefs{prefs};
    qm::GeenDpapi noProtection;
    qm::Dpapi::Override useDpapi{noProtection};
    qm::GeenSleutelbos noKeyring;
    qm::Sleutelbos::Override useKeyring{noKeyring};
    std::optional<qm::Config::Override> config;
    QByteArray lijst = syntheticList();
    QString wortel;

    Spelwereld()
    {
        wortel = qm::StedenBoom::uitJson(lijst).wortel();
        qm::Config c = qm::Config::defaults();
        c.spelStadWortel = wortel;
        config.emplace(c);
        qm::Stores::reset();
        qm::Wallet &wallet = qm::walletOf();
        qm::test::await(wallet.load());
        qm::test::await(wallet.restore(
            qm::SecretString(std::string("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                         "abandon abandon about")),
            qm::SecretString(std::string("correct horse"))));
        const QByteArray tekst = lijst;
        qm::SpelDoe::_stedenTekst = [tekst] { return tekst; };
    }
    ~Spelwereld()
    {
        qm::SpelDoe::_stedenTekst = nullptr;
        qm::Stores::reset();
    }
    qm::RpcFunctie rpc() const
    {
        const QString w = wortel;
        return [w](QString method, qm::SpelKeten::Json params) { return benchKeten(w, std::move(method), std::move(params)); };
    }
    // Runs the loop until the screen's steps have started and ended.
    static void stil()
    {
        QCoreApplication::processEvents();
        while (qm::SpelKaartState::lopend() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
};

// The game screen full screen on a state of the bench's own.
struct Scherm {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    qm::SpelKaartState *state = nullptr;
    int renders = 0;

    explicit Scherm(const Spelwereld &wereld)
    {
        qm::prepareQmlEngine(engine);
        window = build(engine, "SpelKaart { objectName: \"kaart\"; anchors.fill: parent; volScherm: true }");
        auto *kaart = window->findChild<QQuickItem *>(QStringLiteral("kaart"));
        state = kaart->property("model").value<qm::SpelKaartState *>();
        state->use(&qm::walletOf(), wereld.rpc());
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [this] { ++renders; },
                         Qt::DirectConnection);
    }
    double tel() { return frame(*window, renders); }
    void paced(std::vector<double> &times)
    {
        const double ms = tel();
        times.push_back(ms);
        if (ms < 1000.0 / 60)
            QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
    }
};

void BM_MarketWhileFortyListingsLand(benchmark::State &state)
{
    Spelwereld wereld;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        Scherm scherm(wereld);
        wereld.stil();   // the first read: the city list (its chain reads refused here)
        if (!scherm.state->boomGeladen())
            state.SkipWithError("no city tree");
        for (int i = 0; i < 10; ++i)
            scherm.tel();
        state.ResumeTiming();

        scherm.state->kiesTab(3);
        int after = 0;
        while (!scherm.state->aanbod() || after++ < 30)
            scherm.paced(times);
        if (!scherm.state->aanbod() || scherm.state->aanbod()->size() != 40U)
            state.SkipWithError("the market did not bring 40 lots");
        state.PauseTiming();
        wereld.stil();
        state.ResumeTiming();
    }
    state.counters["lots"] = 40;
    state.counters["frames"] = static_cast<double>(times.size());
    report(state, times);
}
BENCHMARK(BM_MarketWhileFortyListingsLand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PickerFiltersPerKeystroke(benchmark::State &state)
{
    Spelwereld wereld;
    const auto boom = std::make_shared<const qm::StedenBoom>(qm::StedenBoom::uitJson(wereld.lijst));
    const QString typed = QStringLiteral("stad 12 an");
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        qm::SpelDialogen host;
        QQmlEngine engine;
        qm::prepareQmlEngine(engine);
        engine.rootContext()->setContextProperty(QStringLiteral("benchHost"), &host);
        std::unique_ptr<QQuickWindow> window = build(engine, "SpelDialoog { host: benchHost }");
        int renders = 0;
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                         Qt::DirectConnection);
        auto kiezen = host.kiesStad(QStringLiteral("BUILD A COMPANY IN…"), false, boom);
        auto *kiezer = qobject_cast<qm::SpelStadVraag *>(host.vraag());
        for (int i = 0; i < 10; ++i)
            frame(*window, renders);
        state.ResumeTiming();

        const int keys = 2 * int(typed.size());
        for (int step = 0; step < keys * 3 + 30; ++step) {
            if (step % 3 == 0 && step / 3 < keys) {
                const int k = step / 3;
                const int length = k < typed.size() ? k + 1 : keys - k - 1;
                kiezer->setZoek(typed.left(length));
            }
            const double ms = frame(*window, renders);
            times.push_back(ms);
            if (ms < 1000.0 / 60)
                QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
        }
        state.PauseTiming();
        host.gesloten();
        qm::test::await(std::move(kiezen));
        window.reset();
        state.ResumeTiming();
    }
    state.counters["cities"] = kSteden;
    state.counters["frames"] = static_cast<double>(times.size());
    report(state, times);
}
BENCHMARK(BM_PickerFiltersPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CityListBuiltBesideTheLoop(benchmark::State &state)
{
    Spelwereld wereld;
    std::vector<double> stalls;
    for (auto _ : state) {
        state.PauseTiming();
        // The first start meets a list that is not the game's: the screen has no tree after it.
        const QByteArray goed = wereld.lijst;
        qm::SpelDoe::_stedenTekst = [] { return QByteArray(R"({"steden": [["c0001","X","NL"]]})"); };
        Scherm scherm(wereld);
        wereld.stil();
        qm::SpelDoe::_stedenTekst = [goed] { return goed; };
        for (int i = 0; i < 10; ++i)
            scherm.tel();
        if (scherm.state->boomGeladen())
            state.SkipWithError("the tree was there before the measure");
        state.ResumeTiming();

        // A 1 ms timer: the largest gap between its ticks is the loop's longest stall.
        QElapsedTimer klok;
        qint64 vorige = 0;
        double gat = 0;
        QTimer tik;
        tik.setInterval(1);
        QObject::connect(&tik, &QTimer::timeout, [&] {
            const qint64 nu = klok.nsecsElapsed();
            gat = std::max(gat, (nu - vorige) / 1e6);
            vorige = nu;
        });
        klok.start();
        tik.start();
        scherm.state->verversKnop();   // no tree yet: the city list is built again
        while (qm::SpelKaartState::lopend() > 0 || !scherm.state->boomGeladen())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        tik.stop();
        stalls.push_back(gat);
    }
    // The VM pauses now and then (docs/house-notes.md, Frame benchmarks): the median of the runs'
    // longest stalls is the figure, the worst one stands beside it.
    std::sort(stalls.begin(), stalls.end());
    state.counters["cities"] = kSteden;
    state.counters["longest_stall_ms"] = stalls[stalls.size() / 2];
    state.counters["worst_stall_ms"] = stalls.back();
}
BENCHMARK(BM_CityListBuiltBesideTheLoop)->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qm::registerFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
