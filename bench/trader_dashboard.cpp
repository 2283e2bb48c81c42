// The trader dashboard's frames at 480 x 920 (QT_QPA_PLATFORM as for hud_frames.cpp) with documents
// ten times the usual size (400 seal entries, 200 closed trades, 50 open positions, 70 days, 40
// knobs) from a local TLS server standing in for the trader server: a refresh whose answers are
// stored and LIVE rebuilt, then every trade opened at once, then LIVE scrolled from top to bottom
// 48 pixels a frame. Paced at 60 frames a second and counted as the HUD bench counts (max_ms,
// over_16ms, p99_ms, mean_ms), beside the bare HUD background in the same program. The target: no
// frame over 16 ms.

#include "app/orvane_provider.h"
#include "config/config.h"
#include "platform/preferences.h"
#include "services/api_service.h"
#include "trader_screen_state.h"
#include "widgets/fonts.h"

#include "frames.h"
#include "http_test_server.h"
#include "tls_test_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QThread>
#include <nlohmann/json.hpp>

namespace {

using qm::bench::build;
using qm::bench::frame;
using qm::bench::report;
using Doc = nlohmann::ordered_json;

// Compact JSON without line breaks; ordered_json writes the keys in the order in which they were
// inserted.
QByteArray tekst(const Doc &doc)
{
    return QByteArray::fromStdString(doc.dump());
}

// The five documents, ten times their usual size.
QHash<QByteArray, QByteArray> grootDocumenten()
{
    // Each seventh position from i = 3 on has no known price: 3, 10, 17, 24, 31, 38 and 45, seven
    // in all, which is the prijzen_onbekend given in stats. Change the count or the modulus and
    // that total has to follow. unrealized runs from -2.25 to 1.75, so both signs are drawn.
    Doc positions = Doc::object();
    for (int i = 0; i < 50; ++i)
        positions["PAIR" + std::to_string(i) + "USDT"] = {
            {"prijs_bekend", i % 7 != 3}, {"cur_price", 100.5 + i}, {"unrealized", (i % 5) - 2.25}, {"side", i % 2 ? "short" : "long"},
            {"buy_price", 100 + i}, {"qty", 0.25}, {"leverage", 3}, {"ts", "2025-09-28T09:12:00Z"}};
    const Doc stats = {{"positions", positions}, {"daily_pnl", 4.56}, {"unrealized_pnl", 3.21}, {"realized_pnl", 1.35},
                       {"daily_trades", 31}, {"prijzen_onbekend", 7}, {"max_positions", 60}};
    // n falls from 400 to 1. Odd entries carry an inhoud and even ones do not, so the list mixes
    // two shapes; for odd i, pnl_usd is 0.5 or -1.5.
    Doc voornemens = Doc::array();
    for (int i = 0; i < 400; ++i) {
        Doc entry = {{"n", 400 - i}, {"soort", i % 3 ? "open" : "dicht"},
                     {"zegel", "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718"}, {"ts", "2025-09-28T10:40:02Z"}};
        if (i % 2)
            entry["inhoud"] = {{"symbool", "BTCUSDT"}, {"pnl_usd", 1.5 - i % 4}, {"kant", "long"}, {"prijs", 64000}};
        voornemens.push_back(entry);
    }
    const Doc zegel = {{"klopt", true}, {"aantal", 400}, {"wortel", "9f2c4e1b7a6d5c3e8f0a1b2c3d4e5f60"}, {"anker", {{"blok", 48213}}},
                       {"begonnen", "2025-09-17T08:00:00Z"}, {"wacht_draait", true}, {"wacht_ouderdom_s", 12},
                       {"voornemens", voornemens}};
    // Four trades for each of the 50 pairs. hefboom_veld differs from hefboom at i = 0, 9, ...
    // 198, which is 23 trades and matches hefboom_scheef below. netto is pnl_usd less the 0.14 of
    // kosten: 1.1 gives 0.96, and 0.1 gives -0.04, a gain that the costs turn into a loss.
    Doc trades = Doc::array();
    for (int i = 0; i < 200; ++i)
        trades.push_back({{"symbool", "PAIR" + std::to_string(i % 50) + "USDT"}, {"kant", i % 3 ? "long" : "short"},
                          {"in", 63100 + i}, {"uit", 63650.5 + i}, {"aantal", 0.002}, {"inzet", 126.2}, {"marge", 42.07},
                          {"hefboom", 3}, {"hefboom_veld", i % 9 ? 3 : 5}, {"hefboom_klopt", i % 9 != 0},
                          {"pnl_usd", 1.1 - i % 3}, {"kosten", 0.14}, {"netto", 0.96 - i % 3}, {"pnl_pct", 2.61},
                          {"top", 3.1}, {"dal", -0.8}, {"reden", "take profit at the second target"},
                          {"ts", "2025-09-28T14:03:11Z"}});
    // Day numbers run from 10 to 28, so they need no zero padding; with 70 entries they repeat
    // after 19.
    Doc dagen = Doc::array();
    for (int i = 0; i < 70; ++i)
        dagen.push_back({{"dag", "2025-09-" + std::to_string(10 + i % 19)}, {"som", 2.06 - i % 4}, {"aantal", 3}, {"winst", 2}});
    const Doc boek = {{"verrichtingen", trades}, {"per_dag", dagen}, {"som_totaal", 100.0}, {"aantal_totaal", 410},
                      {"hefboom_scheef", 23}, {"kosten_totaal", 50.1}, {"netto_totaal", 49.9}, {"kosten_geschat", true},
                      {"kosten_echt_van", 120}};
    // The three kinds take turns. The values are wrapped in Doc because a conditional expression
    // needs one common type for a bool, a string and a number. ja_nee and keuze differ from their
    // standaard, getal equals it.
    Doc knoppen = Doc::array();
    for (int i = 0; i < 40; ++i)
        knoppen.push_back({{"naam", "knop_" + std::to_string(i)}, {"soort", i % 3 == 0 ? "ja_nee" : i % 3 == 1 ? "keuze" : "getal"},
                           {"waarde", i % 3 == 0 ? Doc(true) : i % 3 == 1 ? Doc("b") : Doc(2.5)},
                           {"standaard", i % 3 == 0 ? Doc(false) : i % 3 == 1 ? Doc("a") : Doc(2.5)},
                           {"keuzes", Doc::array({"a", "b", "c"})}, {"vast", i % 4 == 0}, {"uitleg", "what this knob does"},
                           {"daemon", 2}, {"laag", 0}, {"hoog", 5}});
    const Doc hartslag = {{"draait", true}, {"toestand", "ok"}, {"ouderdom_s", 42}, {"saldo", 512.37}, {"stand", "LIVE"},
                          {"max_open", 60}, {"hefboom", 3}, {"open", 50}};
    // The keys are bare paths: the server's handler cuts the query off before it looks here.
    return {
        {"/multi-trader/stats", tekst(stats)},      {"/trader/zegel", tekst(zegel)},
        {"/trader/instellingen", tekst({{"knoppen", knoppen}})}, {"/trader/hartslag", tekst(hartslag)},
        {"/trader/verrichtingen", tekst(boek)},      {"/status", R"({"status":"online"})"},
    };
}

void BM_BareHudBackground(benchmark::State &state)
{
    qm::bench::bareHudBackground(state);
}
// With UseManualTime the library counts only what is passed to SetIterationTime, so the shared
// body has to set it in each iteration.
BENCHMARK(BM_BareHudBackground)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1200);

void BM_TraderDashboardLargeRefreshThenScroll(benchmark::State &state)
{
    const QHash<QByteArray, QByteArray> documents = grootDocumenten();
    // The handler holds documents by reference, so documents is declared first and outlives the
    // server.
    qm::test::TlsTestServer server([&documents](const qm::test::HttpTestRequest &request) {
        QByteArray path = request.path;
        if (const qsizetype query = path.indexOf('?'); query >= 0)
            path.truncate(query);
        const auto found = documents.find(path);
        if (found == documents.end())
            return qm::test::HttpTestReply::json(404, R"({"error":"not found"})");
        return qm::test::HttpTestReply::json(200, found.value());
    });
    const quint16 closed = qm::test::closedPort();
    qm::Config c = qm::bench::loopbackConfig(closed, closed);
    c.serverPort = server.port();
    // The fingerprint is taken from the certificate of the running server, as 64 lowercase hex
    // digits over its DER form, so configuration and server agree.
    c.serverCertSha256 = QString::fromLatin1(
        QCryptographicHash::hash(server.certificates().server.toDer(), QCryptographicHash::Sha256).toHex());
    // Both overrides stand before the service state is reset and the provider is built. They are
    // undone in reverse order, usePrefs before the prefs it refers to.
    qm::Config::Override useConfig(c);
    qm::MemoryPreferences prefs;
    qm::Preferences::Override usePrefs(prefs);
    qm::ApiService::resetProcessState();

    std::vector<double> times;
    // Index in times where the refresh ends and the rest begins.
    std::size_t refreshFrames = 0;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qm::OrvaneProvider root(std::chrono::hours(1));
        QQmlEngine engine;
        qm::prepareQmlEngine(engine);
        // Set before build(), because the QML text binds to benchRoot while it is being created.
        // root is declared before the engine and so outlives it.
        engine.rootContext()->setContextProperty(QStringLiteral("benchRoot"), &root);
        std::unique_ptr<QQuickWindow> window =
            build(engine, "TraderScreen { objectName: \"page\"; anchors.fill: parent; root: benchRoot }");
        int renders = 0;
        // afterRendering may come from the render thread; a direct connection counts there at
        // once, where a queued one would wait for the event loop.
        QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&renders] { ++renders; },
                         Qt::DirectConnection);
        auto *page = window->findChild<QQuickItem *>(QStringLiteral("page"));
        auto *model = qobject_cast<qm::TraderScreenState *>(page->property("model").value<QObject *>());
        auto *list = window->findChild<QQuickItem *>(QStringLiteral("traderList"));
        // The page's own first fetch ends before the measured refresh.
        while (!model->_stats || model->bezig())
            frame(*window, renders);
        for (int i = 0; i < 10; ++i)
            frame(*window, renders);
        state.ResumeTiming();

        // Stores the frame's own time, then sleeps out the rest of 16.67 ms: a frame of 4 ms
        // sleeps about 12.67 ms. A late frame gets no sleep, and the next ones do not catch up.
        const auto paced = [&] {
            const double ms = frame(*window, renders);
            times.push_back(ms);
            if (ms < 1000.0 / 60)
                QThread::usleep(static_cast<unsigned long>((1000.0 / 60 - ms) * 1000));
        };
        model->haal();
        // Drawing the frames also runs the event loop that brings the answers in; this loop has no
        // time limit of its own.
        while (model->bezig())
            paced();
        refreshFrames = times.size();
        // These five frames already fall after the split, so they count in the scroll figures, as
        // does the frame that opens the trades.
        for (int i = 0; i < 5; ++i)
            paced();
        // The set is filled directly, without a call on the model. The two klapOm(0) calls cancel
        // out for trade 0 and make the model take up the whole set.
        for (int i = 0; i < 200; ++i)
            model->_uitgeklapt.insert(i);
        model->klapOm(0);
        model->klapOm(0);
        paced();
        // The list's height is known row by row as it is drawn: scroll until its end shows.
        for (double y = 0; !list->property("atYEnd").toBool() && y < 1e6; y += 48) {
            // The position is set outright, not added to the current one. The bound of 1e6 ends
            // the loop after 20834 steps if the end never shows.
            list->setProperty("contentY", y);
            paced();
        }
        // Read before the window goes, since the model was reached through its page.
        rows = model->rijen()->rowCount();
        state.PauseTiming();
        window.reset();
        // The list's delegates go by deleteLater: let them go while the application is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        root.dispose();
        state.ResumeTiming();
    }
    // The refresh (up to the answers stored and LIVE rebuilt) and the scroll apart.
    const std::vector<double> refresh(times.begin(), times.begin() + std::ptrdiff_t(refreshFrames));
    const std::vector<double> rest(times.begin() + std::ptrdiff_t(refreshFrames), times.end());
    // max_element on an empty range returns its end, which must not be dereferenced; hence the
    // test for empty here and below.
    state.counters["refresh_max_ms"] = refresh.empty() ? 0 : *std::max_element(refresh.begin(), refresh.end());
    state.counters["scroll_max_ms"] = rest.empty() ? 0 : *std::max_element(rest.begin(), rest.end());
    // The start value 0.0 keeps the sum in double; a plain 0 would cut each partial sum to an int.
    state.counters["scroll_mean_ms"] = rest.empty() ? 0 : std::accumulate(rest.begin(), rest.end(), 0.0) / double(rest.size());
    state.counters["rows"] = rows;
    state.counters["frames"] = static_cast<double>(times.size());
    report(state, times);
}
// One iteration only: times grows across iterations while refreshFrames is overwritten, so a
// second would put the first one's scroll frames in the refresh part.
BENCHMARK(BM_TraderDashboardLargeRefreshThenScroll)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // No application object is made here, so runFrameBenchmarks has to have one standing before a
    // benchmark builds its window.
    return qm::bench::runFrameBenchmarks(argc, argv);
}
