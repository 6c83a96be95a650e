#pragma once

#include "AsyncStream.h"

#include <QString>

namespace quorb {

// A streamed reply, line by line. Its producers hand on non-empty lines only.
using LineStream = AsyncStream<QString>;
using LineWriter = StreamWriter<QString>;

} // namespace quorb
