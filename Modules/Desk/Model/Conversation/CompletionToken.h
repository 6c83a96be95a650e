#pragma once

#include "CompletionQuery.h"

#include <QtGlobal>

namespace quorb::desk {

// The "/" or "@" word at the caret. Offsets are UTF-16 code units; the word covers the units
// from `start` up to, not including, `end`.
struct CompletionToken {
    CompletionQuery query;
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const CompletionToken&, const CompletionToken&) = default;
};

} // namespace quorb::desk
