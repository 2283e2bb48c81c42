#include "own_libraries.h"

#ifndef _WIN32
#include <dlfcn.h>

#include <QFileInfo>

#include <cstdlib>
#endif

namespace qm {

#ifndef _WIN32
namespace {

// dlopen searches the run path of the object that calls it. A tool that wraps dlopen (heaptrack,
// other preloaded profilers) makes its own library the caller, whose run path is not the
// program's: the library is then looked for by name in the program's own search path.
void *openInProgramPath(const char *file)
{
    void *program = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0)
        return nullptr;
    auto *info = static_cast<Dl_serinfo *>(std::malloc(size.dls_size));
    void *library = nullptr;
    if (info && ::dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt && !library; ++i) {
            const QByteArray path = QByteArray(info->dls_serpath[i].dls_name) + '/' + file;
            if (QFileInfo::exists(QString::fromLocal8Bit(path)))
                library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    std::free(info);
    return library;
}

} // namespace
#endif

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
        library = openInProgramPath(file);
        if (!library)
            return nullptr;
    }
    void *address = ::dlsym(library, entry);
    if (!address)
        *failure = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(file), QString::fromLatin1(entry));
    return address;
#endif
}

} // namespace qm
