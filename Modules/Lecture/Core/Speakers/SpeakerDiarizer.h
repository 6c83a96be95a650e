#pragma once

#include "DiarizationUpdate.h"

#include <QCoroTask>

#include <functional>
#include <vector>

namespace quorb::lecture {

// An on-device speaker diarizer as the lecture logic sees it.
class SpeakerDiarizer {
public:
    // May be called from any thread.
    using UpdateHandler = std::function<void(const DiarizationUpdate&)>;

    virtual ~SpeakerDiarizer() = default;

    // Loads the models once; later and overlapping calls share that loading. Throws when the
    // diarizer cannot work.
    virtual QCoro::Task<void> prepare() = 0;
    // 16 kHz mono samples, from the capture thread; returns at once and works elsewhere.
    virtual void append(const std::vector<float>& samples) = 0;
    virtual UpdateHandler onUpdate() const = 0;
    virtual void setOnUpdate(UpdateHandler handler) = 0;
    // Processes everything appended, delivers the pending spans and one last update without
    // spans whose processedUntil is the run's length, then starts the audio clock again at 0.
    virtual QCoro::Task<void> finish() = 0;
};

} // namespace quorb::lecture
