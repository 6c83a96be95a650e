#pragma once

#include "AsyncStream.h"

#include <QString>

namespace quorb::lecture {

// The pieces of an answer as they arrive. Dropping or stopping the stream (or cancelling a
// wait on it) runs the producer's termination action, which cancels the request.
using AnswerStream = AsyncStream<QString>;
using AnswerSink = StreamWriter<QString>;

} // namespace quorb::lecture
