#pragma once

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace quorb::lecture {

// What an on-device speaker-diarization runtime offers the diarizer adapter. Every operation
// that can fail throws a std::exception whose what() is a readable reason.

// One speaker segment of a streaming session, in the runtime's own frames.
struct RuntimeSegment {
    QUuid id;             // kept when the same segment is reported again
    int speakerIndex = 0; // within one streaming session
    int startFrame = 0;   // counted from the session's first sample
    int endFrame = 0;
    float frameDuration = 0; // seconds
    float activity = 0;
};

struct TimelineUpdate {
    std::vector<RuntimeSegment> finalized;
    std::vector<RuntimeSegment> tentative; // may still change
};

// A loaded streaming diarization model; opaque to the adapter.
class StreamingDiarizationModel {
public:
    virtual ~StreamingDiarizationModel() = default;
};

// A loaded set of speaker-embedding models; opaque to the adapter.
class SpeakerEmbeddingModels {
public:
    virtual ~SpeakerEmbeddingModels() = default;
};

// One streaming session of model frames.
class StreamingDiarizer {
public:
    virtual ~StreamingDiarizer() = default;
    virtual void initialize(std::shared_ptr<StreamingDiarizationModel> model) = 0;
    virtual std::optional<TimelineUpdate> process(const std::vector<float>& samples,
                                                  int sourceRate) = 0;
    // Closes the session: the segments still open are finalized.
    virtual std::optional<TimelineUpdate> finalizeSession() = 0;
    // The next sample processed is frame 0 of a new session, speaker indices start over; the
    // model stays loaded.
    virtual void reset() = 0;
};

class SpeakerEmbeddingExtractor {
public:
    virtual ~SpeakerEmbeddingExtractor() = default;
    // A clip of 1.5 s to 10 s at 16 kHz; a vector of the runtime's fixed length.
    virtual std::vector<float> extract(const std::vector<float>& clip) = 0;
};

class DiarizationRuntime {
public:
    virtual ~DiarizationRuntime() = default;
    // With the runtime's default timeline settings.
    virtual std::unique_ptr<StreamingDiarizer> createStreamingDiarizer() = 0;
    // May take long (files, computation); called off the adapter's queue.
    virtual std::shared_ptr<StreamingDiarizationModel> obtainStreamingModel() = 0;
    virtual std::shared_ptr<SpeakerEmbeddingModels> obtainEmbeddingModels() = 0;
    // Created with the default configuration and initialized with the models.
    virtual std::unique_ptr<SpeakerEmbeddingExtractor>
    createEmbeddingExtractor(std::shared_ptr<SpeakerEmbeddingModels> models) = 0;
};

} // namespace quorb::lecture
