#pragma once

#include "DiarizationRuntime.h"
#include "MfccFrontEnd.h"
#include "OnlineSpeakerClusters.h"
#include "PitchTracker.h"
#include "SpeechActivityDetector.h"
#include "VoiceprintStatistics.h"

#include <deque>
#include <optional>

namespace quorb::lecture {

// The diarization runtime that runs here, with no model files: speech found by level on 10 ms
// frames, voiceprints from pitch and cepstrum statistics, speakers by online clustering of
// voiceprints.
class LocalDiarizationRuntime : public DiarizationRuntime {
public:
    // The settings the streaming diarizer runs with.
    struct Model : StreamingDiarizationModel {
        double similarity = 0.5;  // cosine at which a voiceprint joins a speaker
        int minimumFrames = 20;   // shorter speech is dropped as a click
        int trustedFrames = 80;   // shorter speech never starts a speaker of its own
        int longestFrames = 1000; // a longer stretch is cut, so no segment waits too long
    };

    std::unique_ptr<StreamingDiarizer> createStreamingDiarizer() override;
    std::shared_ptr<StreamingDiarizationModel> obtainStreamingModel() override;
    std::shared_ptr<SpeakerEmbeddingModels> obtainEmbeddingModels() override;
    std::unique_ptr<SpeakerEmbeddingExtractor>
    createEmbeddingExtractor(std::shared_ptr<SpeakerEmbeddingModels> models) override;
};

// One stream: frames of 10 ms; a segment opens with speech and closes after the hangover's
// pause, and is then finalized with its speaker. The one still open is reported as tentative.
class LocalStreamingDiarizer : public StreamingDiarizer {
public:
    static constexpr float frameDuration = 0.01f;

    void initialize(std::shared_ptr<StreamingDiarizationModel> model) override;
    std::optional<TimelineUpdate> process(const std::vector<float>& samples,
                                          int sourceRate) override;
    std::optional<TimelineUpdate> finalizeSession() override;
    void reset() override;

private:
    struct OpenSegment {
        QUuid id;
        int start = 0;
        int lastSpeech = 0;
        int loudFrames = 0;
        VoiceprintStatistics statistics;
    };

    void step(bool loud, const MfccFrontEnd::Frame& cepstrum, float logPitch);
    void close(int end);
    TimelineUpdate takeUpdate();

    LocalDiarizationRuntime::Model m_model;
    std::unique_ptr<MfccFrontEnd> m_frontEnd;
    std::unique_ptr<PitchTracker> m_pitch;
    SpeechActivityDetector m_detector;
    OnlineSpeakerClusters m_clusters;
    std::deque<bool> m_levels;
    std::deque<MfccFrontEnd::Frame> m_cepstra;
    std::deque<float> m_pitches;
    int m_frame = 0;
    int m_loudRun = 0;
    int m_quietRun = 0;
    std::optional<OpenSegment> m_open;
    std::vector<RuntimeSegment> m_finalized;
};

// A voiceprint from the speech in a clip.
class MfccEmbeddingExtractor : public SpeakerEmbeddingExtractor {
public:
    std::vector<float> extract(const std::vector<float>& clip) override;
};

} // namespace quorb::lecture
