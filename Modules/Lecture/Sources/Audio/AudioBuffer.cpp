/*
 * Converts between raw PCM bytes and typed samples, and cuts blocks by frame. Lengths go through
 * frameLength(), so an invalid format reads as empty and a trailing partial frame is left out of
 * conversions and slices.
 */
#include "AudioBuffer.h"

#include <algorithm>
#include <cstring>

namespace quorb::lecture {

qsizetype AudioBuffer::frameLength() const {
    if (!format.isValid())
        return 0;
    // Rounds down: with 4-byte frames, 10 bytes hold 2.
    return data.size() / format.bytesPerFrame();
}

std::vector<float> AudioBuffer::toFloat() const {
    const qsizetype count = frameLength() * format.channelCount;
    std::vector<float> out(static_cast<size_t>(count));
    if (format.sampleFormat == AudioFormat::SampleFormat::float32) {
        std::memcpy(out.data(), data.constData(), out.size() * sizeof(float));
    } else {
        // Copied rather than read in place, as the byte array need not be aligned for 16-bit
        // access.
        std::vector<std::int16_t> ints(out.size());
        std::memcpy(ints.data(), data.constData(), ints.size() * sizeof(std::int16_t));
        // -32768 becomes exactly -1, and 32767 just under 1.
        std::transform(ints.begin(), ints.end(), out.begin(),
                       [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
    }
    return out;
}

AudioBuffer AudioBuffer::fromFloat(double sampleRate, int channelCount,
                                   const std::vector<float>& samples) {
    AudioBuffer buffer;
    buffer.format = {sampleRate, channelCount, AudioFormat::SampleFormat::float32};
    // This constructor copies the bytes, so the buffer does not depend on `samples` afterwards.
    buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()),
                             static_cast<qsizetype>(samples.size() * sizeof(float)));
    return buffer;
}

AudioBuffer AudioBuffer::fromInt16(double sampleRate, int channelCount,
                                   const std::vector<std::int16_t>& samples) {
    AudioBuffer buffer;
    buffer.format = {sampleRate, channelCount, AudioFormat::SampleFormat::int16};
    buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()),
                             static_cast<qsizetype>(samples.size() * sizeof(std::int16_t)));
    return buffer;
}

AudioBuffer AudioBuffer::slice(qsizetype first, qsizetype frames) const {
    AudioBuffer part;
    part.format = format;
    const qsizetype total = frameLength();
    first = std::clamp<qsizetype>(first, 0, total);
    // Relies on `first` being clamped already, which keeps the upper bound from going negative: of
    // 10 frames, 5 from frame 8 on become 2.
    frames = std::clamp<qsizetype>(frames, 0, total - first);
    if (format.isValid())
        part.data = data.mid(first * format.bytesPerFrame(), frames * format.bytesPerFrame());
    return part;
}

} // namespace quorb::lecture
