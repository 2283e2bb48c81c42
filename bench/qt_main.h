#pragma once
// The main of a benchmark that awaits asynchronous steps: QCoro needs an application object and
// its event loop.

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace qm::bench {

inline int qtBenchmarkMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qm::bench
