#include "platform/quit_signals.h"

#include "platform/preferences.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qm {

#ifdef Q_OS_UNIX
namespace {

// The handler may do almost nothing: it writes the signal's number to a socket that the event
// loop watches.
int g_wake[2] = {-1, -1};
volatile std::sig_atomic_t g_signalled = 0;

void onSignal(int signal)
{
    // The end is under way: a second signal (a closed terminal sends SIGHUP twice) waits for its
    // final write like the first.
    if (g_signalled)
        return;
    g_signalled = 1;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_wake[0], &byte, 1);
}

} // namespace

void quitOnSignals()
{
    if (g_wake[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wake) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_wake[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_wake[1], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
#else
void quitOnSignals() {}
#endif

void writeWhatIsPending()
{
    Preferences::current().written().waitForFinished();
}

} // namespace qm
