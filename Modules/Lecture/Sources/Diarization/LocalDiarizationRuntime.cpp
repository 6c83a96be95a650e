/*
 * Splits 16 kHz audio into speaker segments as it arrives. process() runs the samples through a
 * loudness detector, a cepstral front end and a pitch tracker, pairs up their frames and feeds
 * them to step(), which opens and closes segments. close() has the clusters assign a speaker by
 * voiceprint, and takeUpdate() hands out the results. initialize() must come before process() and
 * finalizeSession(); reset() starts a new session with the same settings. The embedding extractor
 * builds a voiceprint from the same three features for a single clip.
 */
#include "LocalDiarizationRuntime.h"

#include <algorithm>
#include <stdexcept>

namespace quorb::lecture {

std::unique_ptr<StreamingDiarizer> LocalDiarizationRuntime::createStreamingDiarizer() {
    return std::make_unique<LocalStreamingDiarizer>();
}

std::shared_ptr<StreamingDiarizationModel> LocalDiarizationRuntime::obtainStreamingModel() {
    return std::make_shared<Model>();
}

std::shared_ptr<SpeakerEmbeddingModels> LocalDiarizationRuntime::obtainEmbeddingModels() {
    return std::make_shared<SpeakerEmbeddingModels>();
}

// The models are ignored, since the extractor creates the feature extractors it needs on each
// call.
std::unique_ptr<SpeakerEmbeddingExtractor>
LocalDiarizationRuntime::createEmbeddingExtractor(std::shared_ptr<SpeakerEmbeddingModels>) {
    return std::make_unique<MfccEmbeddingExtractor>();
}

void LocalStreamingDiarizer::initialize(std::shared_ptr<StreamingDiarizationModel> model) {
    // The cast gives null both for a null model and for one of another type, so both throw. The
    // settings are copied, and the model itself is not kept.
    if (const auto* settings = dynamic_cast<const LocalDiarizationRuntime::Model*>(model.get()))
        m_model = *settings;
    else
        throw std::invalid_argument("not a model of this runtime");
    m_frontEnd = std::make_unique<MfccFrontEnd>();
    m_pitch = std::make_unique<PitchTracker>();
    m_clusters = OnlineSpeakerClusters(m_model.similarity);
}

std::optional<TimelineUpdate> LocalStreamingDiarizer::process(const std::vector<float>& samples,
                                                              int sourceRate) {
    if (!m_frontEnd)
        throw std::logic_error("the diarizer has no model");
    if (sourceRate != 16'000)
        throw std::invalid_argument("audio must be 16 kHz");
    for (const auto& frame : m_detector.process(samples))
        m_levels.push_back(frame.loud);
    for (const auto& frame : m_frontEnd->process(samples))
        m_cepstra.push_back(frame);
    for (float pitch : m_pitch->process(samples))
        m_pitches.push_back(pitch);
    // Frames are matched by position alone, and the extractors need not return equally many per
    // call. Surplus frames wait in their queue for the next call, which is why reset() has to
    // clear all three queues together with the extractors.
    while (!m_levels.empty() && !m_cepstra.empty() && !m_pitches.empty()) {
        step(m_levels.front(), m_cepstra.front(), m_pitches.front());
        m_levels.pop_front();
        m_cepstra.pop_front();
        m_pitches.pop_front();
    }
    TimelineUpdate update = takeUpdate();
    if (update.finalized.empty() && update.tentative.empty())
        return std::nullopt;
    return update;
}

// Advances the session by one frame. With no segment open it waits for an unbroken run of loud
// frames; with one open it gathers statistics until a long enough quiet run or the length limit
// closes it.
void LocalStreamingDiarizer::step(bool loud, const MfccFrontEnd::Frame& cepstrum, float logPitch) {
    const int frame = m_frame++;
    if (!m_open) {
        m_loudRun = loud ? m_loudRun + 1 : 0;
        if (m_loudRun < SpeechActivityDetector::onsetFrames)
            return;
        // The start is moved back to the first frame of the run: a run of 3 that ends at frame 12
        // starts at 10.
        m_open = OpenSegment{QUuid::createUuid(), frame - m_loudRun + 1, frame, 0, {}};
        m_loudRun = 0;
        m_quietRun = 0;
    }
    if (loud) {
        m_open->lastSpeech = frame;
        m_open->loudFrames += 1;
        m_open->statistics.add(cepstrum, logPitch);
        m_quietRun = 0;
    } else if (++m_quietRun >= SpeechActivityDetector::hangoverFrames) {
        // Ends are exclusive and leave out the quiet tail: if frame 40 was the last loud one, the
        // end is 41.
        close(m_open->lastSpeech + 1);
        return;
    }
    // Cuts speech that goes on too long. With a limit of 50, a segment from frame 100 is cut at
    // frame 149 with end 150, and the next one needs a full onset run again.
    if (frame + 1 - m_open->start >= m_model.longestFrames)
        close(frame + 1);
}

// Requires an open segment. It is moved out first, so the state is ready for the next onset even
// on the early return.
void LocalStreamingDiarizer::close(int end) {
    OpenSegment segment = std::move(*m_open);
    m_open.reset();
    m_quietRun = 0;
    const int frames = segment.statistics.frames();
    // Too little speech for a voiceprint: the segment is dropped and never finalized, though its
    // id may already have been reported as tentative.
    if (frames < m_model.minimumFrames)
        return;
    const int speaker =
        m_clusters.assign(segment.statistics.voiceprint(), frames, frames >= m_model.trustedFrames);
    const int length = std::max(1, end - segment.start);
    // Activity is the share of counted loud frames in the length: 30 of 40 give 0.75.
    m_finalized.push_back({segment.id, speaker, segment.start, end, frameDuration,
                           float(segment.loudFrames) / float(length)});
}

TimelineUpdate LocalStreamingDiarizer::takeUpdate() {
    TimelineUpdate update;
    // The swap empties m_finalized, so each finalized segment is reported once.
    update.finalized.swap(m_finalized);
    if (m_open && m_open->statistics.frames() > 0) {
        const int guess = m_clusters.closest(m_open->statistics.voiceprint());
        const int length = std::max(1, m_open->lastSpeech + 1 - m_open->start);
        // The tentative entry carries the id that the finalized segment will keep, while its
        // speaker and end may still change. A negative guess is replaced by the cluster count.
        update.tentative.push_back({m_open->id, guess < 0 ? m_clusters.count() : guess,
                                    m_open->start, m_open->lastSpeech + 1, frameDuration,
                                    float(m_open->loudFrames) / float(length)});
    }
    return update;
}

std::optional<TimelineUpdate> LocalStreamingDiarizer::finalizeSession() {
    if (!m_frontEnd)
        throw std::logic_error("the diarizer has no model");
    // Once this closes the segment, takeUpdate() has nothing tentative left to report.
    if (m_open)
        close(m_open->lastSpeech + 1);
    TimelineUpdate update = takeUpdate();
    if (update.finalized.empty())
        return std::nullopt;
    return update;
}

// May be called before initialize(), hence the null checks. m_model is kept, so no new
// initialize() is needed.
void LocalStreamingDiarizer::reset() {
    if (m_frontEnd)
        m_frontEnd->restart();
    if (m_pitch)
        m_pitch->restart();
    m_detector.reset();
    m_clusters.reset();
    m_levels.clear();
    m_cepstra.clear();
    m_pitches.clear();
    m_frame = 0;
    m_loudRun = 0;
    m_quietRun = 0;
    m_open.reset();
    m_finalized.clear();
}

std::vector<float> MfccEmbeddingExtractor::extract(const std::vector<float>& clip) {
    MfccFrontEnd frontEnd;
    PitchTracker pitch;
    SpeechActivityDetector detector;
    const auto levels = detector.process(clip);
    const auto cepstra = frontEnd.process(clip);
    const auto pitches = pitch.process(clip);
    // A clip is speech already: its frames within 30 dB of its loudest count, with no floor to
    // learn first.
    double peak = -120;
    for (const auto& frame : levels)
        peak = std::max(peak, frame.level);
    // A peak of -20 gives a threshold of -50, while a peak of -40 is held at -60. A clip whose
    // peak is not above -60 therefore has no frame that counts and throws below.
    const double threshold = std::max(peak - 30, -60.0);
    VoiceprintStatistics statistics;
    for (std::size_t i = 0; i < levels.size() && i < cepstra.size() && i < pitches.size(); ++i) {
        if (levels[i].level > threshold)
            statistics.add(cepstra[i], pitches[i]);
    }
    if (statistics.frames() == 0)
        throw std::runtime_error("no speech in the clip");
    return statistics.voiceprint();
}

} // namespace quorb::lecture
