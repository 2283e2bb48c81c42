#pragma once

#include <QString>
#include <QtGlobal>

namespace qm::test {

// LD_PRELOAD for the application program a demo test starts under X: the player, after the
// libraries a sanitizer run preloads into the programs it runs there (QM_XVFB_PRELOAD, set by
// tests/sanitizers/run.py). Among them is Mesa's driver: unloaded at the program's end, the
// driver's own data reads as leaked from an unknown module and fails the program's exit.
inline QString playerPreload(const QString &player)
{
    const QString sanitizerRun = qEnvironmentVariable("QM_XVFB_PRELOAD");
    return sanitizerRun.isEmpty() ? player : sanitizerRun + u':' + player;
}

} // namespace qm::test
