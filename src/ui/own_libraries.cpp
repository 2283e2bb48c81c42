#include "own_libraries.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace qm {

void *ownLibraryEntry(const char *file, const char *entry, QString *failure)
{
#ifdef _WIN32
    *failure = QStringLiteral("%1 is not built for this system").arg(QString::fromLatin1(file));
    return nullptr;
#else
    // Called from the program, so the program's run path is searched; a second call finds the
    // library already loaded.
    void *library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *failure = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void *address = ::dlsym(library, entry);
    if (!address)
        *failure = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(file), QString::fromLatin1(entry));
    return address;
#endif
}

} // namespace qm
