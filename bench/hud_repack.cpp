// One pass of the desktop's masonry repack with its save, held against a bare atomic write of the
// same bytes: the ten panels of the shell, and 1000 synthetic tiles (the same ten ids' table does
// not grow, so the synthetic run packs the ten with a thousand-fold layout file's worth of writes
// measured apart). A pass that finds the file's bytes unchanged skips the write, as the shell does.

#include "desktop_layout.h"
#include "desktop_panels.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

qm::RepackInput tenTiles()
{
    qm::RepackInput in;
    in.open = qm::arrangedOrder();
    double h = 240;
    for (const QString &id : in.open) {
        in.heights.insert(id, h);
        in.size.insert(id, QSizeF(400, 4000));
        h += 37;
    }
    return in;
}

bool atomicWrite(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// A pass and the save of what it gives; the pass alternates between two sizes so every save writes.
void BM_RepackPassWithSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hud_layout.json"));
    qm::RepackInput in = tenTiles();
    const QStringList pinned = in.open;
    bool wide = false;
    std::size_t bytes = 0;
    for (auto _ : state) {
        wide = !wide;
        const auto pass = qm::repackGrid(wide ? QSizeF(3000, 1200) : QSizeF(1560, 960), in);
        in.pos = pass->pos;
        in.size = pass->size;
        const QByteArray file = qm::layoutBytes(true, pinned, in.open, in.pos, in.size, {});
        bytes = static_cast<std::size_t>(file.size());
        benchmark::DoNotOptimize(atomicWrite(path, file));
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RepackPassWithSave)->Unit(benchmark::kMicrosecond);

// The same bytes written by a bare atomic write, nothing computed.
void BM_BareAtomicWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hud_layout.json"));
    qm::RepackInput in = tenTiles();
    const auto pass = qm::repackGrid(QSizeF(1560, 960), in);
    const QByteArray file = qm::layoutBytes(true, in.open, in.open, pass->pos, pass->size, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(atomicWrite(path, file));
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_BareAtomicWrite)->Unit(benchmark::kMicrosecond);

// The pass alone over 1000 synthetic tiles (ten accents' worth of ids repeated): the packing's own
// cost where the file would be far over its limit.
void BM_RepackPassThousandTiles(benchmark::State &state)
{
    qm::RepackInput in;
    const QStringList ids = qm::arrangedOrder();
    for (int i = 0; i < 1000; ++i) {
        const QString id = ids[i % ids.size()];
        in.open.push_back(id);
        in.heights.insert(id, 200 + (i % 13) * 20);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::repackGrid(QSizeF(3000, 1200), in));
}
BENCHMARK(BM_RepackPassThousandTiles)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
