/*
 * Checks PCMConverter against signals whose converted form is known in advance: sines, constant
 * levels and buffers too small to convert. The helpers gather optional results into one float
 * vector, so a run of many convert calls can be compared sample by sample with another run or with
 * a freshly computed sine. Where a test counts a whole signal, drain has to come after the last
 * convert, since the resampler holds frames back until then.
 */
#include "PCMConverter.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

using namespace quorb::lecture;

namespace {

constexpr AudioFormat kSpeech{16000, 1, AudioFormat::SampleFormat::float32};

// The phase counts from frame 0, so one tone made at two rates lines up: frame 3k at 48000 is the
// same instant as frame k at 16000. Both channels of a stereo source get the same value, so
// averaging them keeps the 0.5 peak.
std::vector<float> sine(double rate, double hz, qsizetype frames, int channels) {
    std::vector<float> out(static_cast<size_t>(frames * channels));
    for (qsizetype f = 0; f < frames; ++f) {
        const float v = 0.5f * float(std::sin(2 * std::numbers::pi * hz * double(f) / rate));
        for (int c = 0; c < channels; ++c)
            out[size_t(f * channels + c)] = v;
    }
    return out;
}

// An empty result leaves `into` as it was, because a convert call may yield nothing while the
// resampler is still filling.
std::vector<float> append(std::vector<float> into, const std::optional<AudioBuffer>& part) {
    if (part) {
        const auto samples = part->toFloat();
        into.insert(into.end(), samples.begin(), samples.end());
    }
    return into;
}

} // namespace

TEST(PCMConverter, OutputCapacityIsTheRateRatioPlusSlack) {
    // 4096 / 3 is 1365.33, cut to 1365; 1024 frames of slack make it 2389.
    EXPECT_EQ(PCMConverter::outputCapacity(4096, 48000, 16000), 2389);
    EXPECT_EQ(PCMConverter::outputCapacity(4096, 44100, 16000), 1486 + 1024);
    EXPECT_EQ(PCMConverter::outputCapacity(4096, 16000, 16000), 4096 + 1024);
}

TEST(PCMConverter, BlockByBlockEqualsOneShotWithoutSeams) {
    // 48 kHz stereo sine, 1.5 s; 440 Hz is well inside the 16 kHz band.
    const qsizetype frames = 72000;
    const auto source = AudioBuffer::fromFloat(48000, 2, sine(48000, 440, frames, 2));

    PCMConverter oneShot(kSpeech);
    std::vector<float> whole = append({}, oneShot.convert(source));
    whole = append(std::move(whole), oneShot.drain());

    PCMConverter blocks(kSpeech);
    std::vector<float> pieces;
    // 72000 is no multiple of 4096: after 17 full blocks only 2368 frames remain, so a short last
    // block is covered too.
    for (qsizetype first = 0; first < frames; first += 4096)
        pieces = append(std::move(pieces), blocks.convert(source.slice(first, 4096)));
    pieces = append(std::move(pieces), blocks.drain());

    EXPECT_NEAR(double(pieces.size()), double(frames) / 3, 1.0);
    ASSERT_EQ(pieces.size(), whole.size());
    float worst = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        worst = std::max(worst, std::abs(whole[i] - pieces[i]));
    EXPECT_LT(worst, 1e-4f) << "block edges changed the signal";

    // And it is still the sine, down-mixed, at the new rate (skip the filter's ramp-in).
    const auto expected = sine(16000, 440, qsizetype(pieces.size()), 1);
    float drift = 0;
    for (size_t i = 200; i + 200 < pieces.size(); ++i)
        drift = std::max(drift, std::abs(pieces[i] - expected[i]));
    EXPECT_LT(drift, 0.02f);
}

TEST(PCMConverter, ConvertsSampleFormatAndDownMixes) {
    // Left +0.5, right -0.25 at the target rate: only mixing and the sample type change.
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 100; ++i) {
        stereo.push_back(16384);
        stereo.push_back(-8192);
    }
    PCMConverter converter({16000, 1, AudioFormat::SampleFormat::int16});
    const auto out = converter.convert(AudioBuffer::fromInt16(16000, 2, stereo));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->format, (AudioFormat{16000, 1, AudioFormat::SampleFormat::int16}));
    ASSERT_EQ(out->frameLength(), 100);
    // (0.5 - 0.25) / 2 is 0.125, which int16 holds exactly as 4096 / 32768.
    for (float v : out->toFloat())
        EXPECT_FLOAT_EQ(v, 0.125f);
}

TEST(PCMConverter, AFormatChangeBuildsANewResampler) {
    PCMConverter converter(kSpeech);
    const auto first = converter.convert(
        AudioBuffer::fromFloat(48000, 2, sine(48000, 300, 4096 * 4, 2)).slice(0, 4096 * 4));
    ASSERT_TRUE(first);
    EXPECT_EQ(converter.sourceFormat()->sampleRate, 48000);

    const auto other = AudioBuffer::fromFloat(44100, 1, sine(44100, 300, 44100, 1));
    std::vector<float> out;
    for (qsizetype f = 0; f < 44100; f += 4096)
        out = append(std::move(out), converter.convert(other.slice(f, 4096)));
    out = append(std::move(out), converter.drain());
    EXPECT_EQ(converter.sourceFormat(), other.format);
    // 44100 frames make 16000 at the right ratio; the first source's 3:1 would give only 14700.
    EXPECT_NEAR(double(out.size()), 16000, 1.0) << "the new rate's ratio is used";
}

TEST(PCMConverter, UnconvertibleBuffersGiveNothing) {
    PCMConverter converter(kSpeech);
    EXPECT_FALSE(converter.convert(AudioBuffer{}));
    EXPECT_FALSE(converter.convert(AudioBuffer::fromFloat(48000, 1, {})));
    // A tiny first block: the resampler holds it back and yields no frames yet.
    EXPECT_FALSE(converter.convert(AudioBuffer::fromFloat(48000, 1, {0.1f, 0.2f})));
    // Then a real one goes through.
    EXPECT_TRUE(converter.convert(AudioBuffer::fromFloat(48000, 1, sine(48000, 200, 4096, 1))));
}
