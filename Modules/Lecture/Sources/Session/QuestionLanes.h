#pragma once

#include "DetectionJob.h"
#include "Questions/RequestThrottle.h"

namespace quorb::lecture {

// The two question lanes of a lecture session: the fast lane for question-like lines, early
// firings and the user's requests, and the routine lane fed by the session's request throttle.
// The lanes report each finished job back through `LectureSession::noteJobFinished`.
class QuestionLanes {
public:
    virtual ~QuestionLanes() = default;

    // Runs the job when the fast lane is free, else keeps it waiting (merged with the job
    // already waiting).
    virtual void sendFast(DetectionJob job) = 0;
    // Acts on the throttle's answer to a final line: sends its batch on the routine lane, or
    // arranges for held lines to go out when due.
    virtual void handle(const RequestThrottle::Decision& decision) = 0;
    // The user asks about one transcript row now.
    virtual void forceAnswer(int segment) = 0;
    // Sends the routine lines held by the throttle when they are due.
    virtual void flush() = 0;
    // No job runs or waits on either lane.
    virtual bool isIdle() const = 0;
    // A job of the routine or the fast lane is being asked.
    virtual bool isAsking() const = 0;
    // A new listening session: forgets the waiting fast job and restarts the jobs' numbering;
    // a running job goes on.
    virtual void dropWaiting() = 0;
    // Listening stopped: cancels the jobs of both lanes, drops the waiting fast job and any
    // pending flush.
    virtual void reset() = 0;
};

} // namespace quorb::lecture
