// A sender's file name made into the name the save dialog suggests (safeFileName, on the screen's
// thread), and the name as the chat shows it (toonBestandsnaam): a short name, and the long ones
// a sender can send (80 000 characters of ASCII, 40 000 emoji). The work goes with the name's
// length, not its square: per character the long names cost about what the short one does.

#include "base/toon_naam.h"
#include "chat/pictures.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

QString named(int kind, int length)
{
    switch (kind) {
    case 0:
        return QStringLiteral("invoice\u202Efdp.exe.txt");
    case 1:
        return QString(length, QLatin1Char('x')) + QStringLiteral(".pdf");
    default: {
        QString emoji;
        emoji.reserve(2 * length + 4);
        for (int i = 0; i < length; ++i)
            emoji += QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, two UTF-16 units
        return emoji + QStringLiteral(".pdf");
    }
    }
}

// range(0): 0 the saved name, 1 the shown name; range(1): the name's kind; range(2): its length.
void BM_FileName(benchmark::State &state)
{
    const QString name = named(int(state.range(1)), int(state.range(2)));
    const auto made = state.range(0) == 0 ? &qm::safeFileName : &qm::toonBestandsnaam;
    for (auto _ : state)
        benchmark::DoNotOptimize(made(name));
    state.SetItemsProcessed(state.iterations() * name.size());
}
BENCHMARK(BM_FileName)
    ->ArgNames({"shown", "kind", "length"})
    ->ArgsProduct({{0, 1}, {0}, {0}})
    ->ArgsProduct({{0, 1}, {1}, {80000}})
    ->ArgsProduct({{0, 1}, {2}, {40000}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
