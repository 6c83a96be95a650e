/*
 * Computes a span's length, with unusable times giving zero.
 */
#include "DiarizedSpan.h"

namespace quorb::lecture {

double DiarizedSpan::duration() const {
    const double length = end - start;
    return length > 0 ? length : 0;
}

} // namespace quorb::lecture
