#pragma once

#include "AudioFormat.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace quorb::lecture {

// A block of interleaved PCM audio in one format.
struct AudioBuffer {
    AudioFormat format;
    QByteArray data;

    // Whole frames held; a trailing partial frame does not count.
    qsizetype frameLength() const;

    // The samples as floats in [-1, 1], interleaved.
    std::vector<float> toFloat() const;
    // Interleaved float samples in a float32 buffer of that rate and channel count.
    static AudioBuffer fromFloat(double sampleRate, int channelCount,
                                 const std::vector<float>& samples);
    static AudioBuffer fromInt16(double sampleRate, int channelCount,
                                 const std::vector<std::int16_t>& samples);
    // A copy of `frames` frames from frame `first` on (fewer at the end).
    AudioBuffer slice(qsizetype first, qsizetype frames) const;
};

} // namespace quorb::lecture
