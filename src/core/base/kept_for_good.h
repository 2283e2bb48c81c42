#pragma once
// Memory the program keeps on purpose until it ends: leak checking (AddressSanitizer builds)
// counts it, and everything reachable from it, as in use. Nothing in other builds.

// GCC names an AddressSanitizer build with __SANITIZE_ADDRESS__; clang only answers
// __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define QM_KEPT_FOR_GOOD_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_KEPT_FOR_GOOD_CHECKED 1
#endif
#endif

#if defined(QM_KEPT_FOR_GOOD_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace qm {

inline void keptForGood([[maybe_unused]] const void *memory)
{
#if defined(QM_KEPT_FOR_GOOD_CHECKED)
    __lsan_ignore_object(memory);
#endif
}

} // namespace qm
