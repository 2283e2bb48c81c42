#include "platform/dpapi.h"

namespace qm {

namespace {
Dpapi *g_current = nullptr;
} // namespace

Dpapi &Dpapi::current()
{
    return g_current ? *g_current : platform();
}

Dpapi::Override::Override(Dpapi &protector) : _previous(g_current)
{
    g_current = &protector;
}

Dpapi::Override::~Override()
{
    g_current = _previous;
}

#ifndef _WIN32
// No data protection on this system: the vault document stays sealed by the password alone.
Dpapi &Dpapi::platform()
{
    static GeenDpapi none;
    return none;
}
#endif

} // namespace qm
