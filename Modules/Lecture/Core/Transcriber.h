#pragma once

#include "AsyncStream.h"
#include "TranscriptEvent.h"

#include <qcoro/qcorotask.h>

#include <exception>

namespace quorb::lecture {

using TranscriptStream = AsyncStream<TranscriptEvent>;

// The on-device speech recognizer, as the live session sees it.
class Transcriber {
public:
    virtual ~Transcriber() = default;

    // Starts recognition; throws when it cannot. The stream carries partial and final results
    // in order and ends when recognition ends, by `stop()` or by a failure.
    virtual QCoro::Task<TranscriptStream> start() = 0;
    // Ends recognition; results of audio already captured are still delivered.
    virtual QCoro::Task<void> stop() = 0;
    // The error that ended recognition; null after a normal end.
    virtual std::exception_ptr failure() const = 0;
};

} // namespace quorb::lecture
