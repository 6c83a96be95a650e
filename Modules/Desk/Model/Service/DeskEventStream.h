#pragma once

#include "AsyncStream.h"
#include "DeskEvents.h"

namespace quorb::desk {

// The service's event batches as they come. Main thread only.
using DeskEventStream = AsyncStream<DeskEvents>;
using DeskEventWriter = StreamWriter<DeskEvents>;

} // namespace quorb::desk
