#pragma once

#include "AudioBuffer.h"

#include <memory>
#include <optional>

struct SRC_STATE_tag;

namespace quorb::lecture {

// Turns capture blocks into one fixed target format: sample type, channel count (down-mixed by
// averaging) and rate. The resampler keeps its state from one block to the next, so a stream
// converted block by block has no seams; a new source format starts a new resampler.
// Used from one thread at a time.
class PCMConverter {
public:
    explicit PCMConverter(AudioFormat target);
    ~PCMConverter();
    PCMConverter(const PCMConverter&) = delete;
    PCMConverter& operator=(const PCMConverter&) = delete;

    const AudioFormat& target() const { return m_target; }
    // The input format the current resampler was made for; none before the first block.
    const std::optional<AudioFormat>& sourceFormat() const { return m_sourceFormat; }

    // One block in the target format; none when it cannot be converted or gives no frames yet.
    std::optional<AudioBuffer> convert(const AudioBuffer& buffer);
    // What the resampler still holds back, as at the end of the input; the next block starts
    // afresh. None when nothing is held.
    std::optional<AudioBuffer> drain();

    // Output room for one block: the rate ratio applied to its frames, plus slack.
    static qsizetype outputCapacity(qsizetype frames, double sourceRate, double targetRate);

private:
    struct StateDeleter {
        void operator()(SRC_STATE_tag* state) const;
    };

    bool rebuild(const AudioFormat& source);
    std::optional<AudioBuffer> resample(std::vector<float> mixed, qsizetype frames, bool end);
    std::vector<float> mix(const std::vector<float>& samples, qsizetype frames, int channels) const;
    AudioBuffer encode(const std::vector<float>& samples, qsizetype frames) const;

    AudioFormat m_target;
    std::optional<AudioFormat> m_sourceFormat;
    // Null when the rates are equal (nothing to resample) or when creation failed.
    std::unique_ptr<SRC_STATE_tag, StateDeleter> m_resampler;
    bool m_usable = false;
};

} // namespace quorb::lecture
