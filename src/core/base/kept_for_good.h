#pragma once
// Memory the program keeps on purpose until it ends: leak checking (AddressSanitizer builds)
// counts it, and everything reachable from it, as in use. Nothing in other builds.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qm {

inline void keptForGood([[maybe_unused]] const void *memory)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(memory);
#endif
}

} // namespace qm
