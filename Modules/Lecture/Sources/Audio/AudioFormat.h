#pragma once

namespace quorb::lecture {

// The shape of PCM audio: rate, channels and sample type. Samples are always interleaved.
struct AudioFormat {
    enum class SampleFormat { int16, float32 };

    double sampleRate = 0;
    int channelCount = 0;
    SampleFormat sampleFormat = SampleFormat::float32;

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    int bytesPerSample() const { return sampleFormat == SampleFormat::int16 ? 2 : 4; }
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

} // namespace quorb::lecture
