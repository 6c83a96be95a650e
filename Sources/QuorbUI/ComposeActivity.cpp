/*
 * Holds one flag, stored before the signal goes out so that slots calling hasDraft() read the new
 * value.
 */
#include "ComposeActivity.h"

namespace quorb {

void ComposeActivity::setHasDraft(bool hasDraft) {
    if (hasDraft == hasDraft_)
        return;
    hasDraft_ = hasDraft;
    emit hasDraftChanged(hasDraft_);
}

} // namespace quorb
