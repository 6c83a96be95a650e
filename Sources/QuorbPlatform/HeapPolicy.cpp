/*
 * Limits glibc's malloc to one arena; with other C libraries apply does nothing.
 */
#include "HeapPolicy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorb::HeapPolicy {

void apply() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

} // namespace quorb::HeapPolicy
