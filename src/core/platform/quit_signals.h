#pragma once
// How the application ends. A logout, a closed terminal or a plain kill sends SIGHUP, SIGINT or
// SIGTERM, whose default ends the process where it stands: a change the screen showed but the
// settings writer had not written yet (it writes off the UI thread, and waits up to 10 s while
// another program holds the file) was lost. These signals end the event loop instead, as a closed
// window does, and main writes what is pending before anything is torn down.

namespace qm {

// From now on SIGTERM, SIGINT and SIGHUP quit the application's event loop (one that is not
// running yet quits as soon as it runs). A later such signal changes nothing: the end writes what
// is pending first, and that end is bounded (the store gives up on a held file after 10 s, the
// process's work stops within 5 s, a vault being sealed ends with its scrypt). SIGKILL still ends
// it at once.
void quitOnSignals();

// Waits until every change asked of the preferences store has been written or has failed (the
// store gives up on a file another program holds after 10 s). Main calls it when its event loop
// has ended, before the windows, the screens and the application object go.
void writeWhatIsPending();

} // namespace qm
