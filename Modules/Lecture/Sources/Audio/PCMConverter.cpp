/*
 * Converts blocks in a fixed order: samples to float, channels to the target count, rate through
 * libsamplerate, then the target sample type. convert() rebuilds the resampler when a block's
 * format differs from the previous one, and otherwise carries the filter's state on. drain()
 * flushes what the filter still holds and resets it for a new stream.
 */
#include "PCMConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorb::lecture {

namespace {
// Room for frames the filter held back from earlier blocks. While draining, with no input frames,
// it is the whole output room.
constexpr qsizetype kSlackFrames = 1024;
// Speech and the diarizer need no more than this; it costs far less than the best sinc.
constexpr int kQuality = SRC_SINC_MEDIUM_QUALITY;
} // namespace

void PCMConverter::StateDeleter::operator()(SRC_STATE_tag* state) const {
    src_delete(state);
}

PCMConverter::PCMConverter(AudioFormat target)
    : m_target(target) {}

PCMConverter::~PCMConverter() = default;

qsizetype PCMConverter::outputCapacity(qsizetype frames, double sourceRate, double targetRate) {
    // For 4096 frames from 48000 to 16000 Hz this is 1365 plus 1024, so 2389 frames.
    return static_cast<qsizetype>(static_cast<double>(frames) * (targetRate / sourceRate)) +
           kSlackFrames;
}

bool PCMConverter::rebuild(const AudioFormat& source) {
    // Recorded before the checks, so a format that cannot be converted is not tried again for each
    // block: convert() returns none until the format changes.
    m_sourceFormat = source;
    // Anything the old filter still held is dropped here unless drain() was called first.
    m_resampler.reset();
    m_usable = false;
    if (!source.isValid() || !m_target.isValid())
        return false;
    if (source.sampleRate != m_target.sampleRate) {
        const double ratio = m_target.sampleRate / source.sampleRate;
        if (!src_is_valid_ratio(ratio))
            return false;
        int error = 0;
        // Made for the target's channel count, because mix() runs before the resampler.
        m_resampler.reset(src_new(kQuality, m_target.channelCount, &error));
        if (!m_resampler)
            return false;
    }
    m_usable = true;
    return true;
}

std::vector<float> PCMConverter::mix(const std::vector<float>& samples, qsizetype frames,
                                     int channels) const {
    const int out = m_target.channelCount;
    if (channels == out)
        return samples;
    std::vector<float> mixed(static_cast<size_t>(frames * out), 0.0f);
    for (qsizetype f = 0; f < frames; ++f) {
        const float* in = samples.data() + f * channels;
        float* dst = mixed.data() + f * out;
        // Down to mono, channels are averaged: 0.2 and 0.6 give 0.4. Mono input is copied to each
        // target channel. Otherwise channels are matched by position: from six to two the first
        // two are kept, and from two to six the other four stay silent.
        if (out == 1) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += in[c];
            dst[0] = sum / static_cast<float>(channels);
        } else if (channels == 1) {
            std::fill(dst, dst + out, in[0]);
        } else {
            std::copy(in, in + std::min(channels, out), dst);
        }
    }
    return mixed;
}

AudioBuffer PCMConverter::encode(const std::vector<float>& samples, qsizetype frames) const {
    // Counted from `frames`, not from the vector's size, since the resampler's output vector is
    // usually larger than what was written to it.
    const size_t count = static_cast<size_t>(frames * m_target.channelCount);
    AudioBuffer buffer;
    buffer.format = m_target;
    if (m_target.sampleFormat == AudioFormat::SampleFormat::float32) {
        buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()),
                                 static_cast<qsizetype>(count * sizeof(float)));
        return buffer;
    }
    buffer.data.resize(static_cast<qsizetype>(count * sizeof(std::int16_t)));
    auto* out = reinterpret_cast<std::int16_t*>(buffer.data.data());
    for (size_t i = 0; i < count; ++i) {
        const float scaled = std::lrint(samples[i] * 32768.0f);
        // Full scale is lopsided in 16 bits: 1.0 scales to 32768, which would not fit and becomes
        // 32767, while -1.0 gives -32768 exactly.
        out[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
    return buffer;
}

std::optional<AudioBuffer> PCMConverter::resample(std::vector<float> mixed, qsizetype frames,
                                                  bool end) {
    // Reached only with a usable format, so no resampler means equal rates and the samples pass
    // straight to encoding.
    if (!m_resampler) {
        if (frames == 0)
            return std::nullopt;
        return encode(mixed, frames);
    }
    const qsizetype capacity =
        outputCapacity(frames, m_sourceFormat->sampleRate, m_target.sampleRate);
    std::vector<float> output(static_cast<size_t>(capacity * m_target.channelCount));
    SRC_DATA data{};
    float none = 0;
    data.data_in = mixed.empty() ? &none : mixed.data();
    data.input_frames = static_cast<long>(frames);
    data.data_out = output.data();
    data.output_frames = static_cast<long>(capacity);
    // Never the end of the stream for a block: the filter's state carries into the next one.
    data.end_of_input = end ? 1 : 0;
    data.src_ratio = m_target.sampleRate / m_sourceFormat->sampleRate;
    if (src_process(m_resampler.get(), &data) != 0)
        return std::nullopt;
    // Not a failure: a short block can vanish into the filter and come out with later ones. In
    // drain() this ends the loop.
    if (data.output_frames_gen <= 0)
        return std::nullopt;
    return encode(output, data.output_frames_gen);
}

std::optional<AudioBuffer> PCMConverter::convert(const AudioBuffer& buffer) {
    if (!m_sourceFormat || buffer.format != *m_sourceFormat)
        rebuild(buffer.format);
    if (!m_usable)
        return std::nullopt;
    const qsizetype frames = buffer.frameLength();
    if (frames == 0)
        return std::nullopt;
    return resample(mix(buffer.toFloat(), frames, buffer.format.channelCount), frames, false);
}

std::optional<AudioBuffer> PCMConverter::drain() {
    if (!m_usable || !m_resampler)
        return std::nullopt;
    // The held-back tail can take more than one call to come out.
    std::vector<float> collected;
    qsizetype frames = 0;
    // Each round yields at most the 1024 slack frames. The loop ends at the first round that gives
    // none, and the bound keeps it finite in any case.
    for (int round = 0; round < 64; ++round) {
        auto part = resample({}, 0, true);
        if (!part)
            break;
        const auto samples = part->toFloat();
        collected.insert(collected.end(), samples.begin(), samples.end());
        frames += part->frameLength();
    }
    // The filter has been told its input ended, so it must be cleared before the next block can
    // start a new stream.
    src_reset(m_resampler.get());
    if (frames == 0)
        return std::nullopt;
    return encode(collected, frames);
}

} // namespace quorb::lecture
