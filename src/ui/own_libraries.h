#pragma once
// Libraries of the program's own that it loads when a part is first used instead of with every
// start: a part whose dependencies cost every start (FFmpeg's codecs, Qt WebEngine) sits in one.
// They are found through the program's run path (the build sets it to their folder) and stay
// loaded once loaded.

#include <QString>

namespace qm {

// The address of `entry` in the library `file` ("libqm_aac.so"), loading it on the first call;
// null, with the loader's reason in `failure`, when it cannot be loaded or lacks the entry.
void *ownLibraryEntry(const char *file, const char *entry, QString *failure);

} // namespace qm
