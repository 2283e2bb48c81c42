#pragma once
// How far the process's resident memory rose at its peak while some work ran: what a reader or a
// painter builds, kept or let go.

#include <QByteArray>
#include <QFile>

// AddressSanitizer keeps freed blocks resident in its quarantine: there the resident memory's peak
// counts every block the work let go, and says nothing of what it builds.
#if defined(__SANITIZE_ADDRESS__)
#define QM_RESIDENT_PEAK_UNKNOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_RESIDENT_PEAK_UNKNOWN 1
#endif
#endif

namespace qm::test {

// The peak's rise above what was resident before `work` ran, in kilobytes; 0 where the peak cannot
// be set back or says nothing (AddressSanitizer).
template <class Work>
qint64 residentPeakGrowthKb(Work &&work)
{
    const auto field = [](const QByteArray &name) -> qint64 {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
        return -1;
    };
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return 0;
    reset.close();
    [[maybe_unused]] const qint64 before = field("VmRSS:");
    work();
#if defined(QM_RESIDENT_PEAK_UNKNOWN)
    return 0;
#else
    return field("VmHWM:") - before;
#endif
}

} // namespace qm::test
