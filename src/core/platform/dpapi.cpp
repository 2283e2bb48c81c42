#include "platform/dpapi.h"

namespace qm {

namespace {
Dpapi *g_dpapi = nullptr;
} // namespace

Dpapi &Dpapi::current()
{
    return g_dpapi ? *g_dpapi : platform();
}

Dpapi::Override::Override(Dpapi &protector) : _previous(g_dpapi)
{
    g_dpapi = &protector;
}

Dpapi::Override::~Override()
{
    g_dpapi = _previous;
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
