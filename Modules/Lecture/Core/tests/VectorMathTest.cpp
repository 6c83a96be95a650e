/*
 * Checks the vector arithmetic behind voice recognition and the decisions built on it. Cosine
 * similarity ranks saved voices against a query, and a match is confident only if the best one is
 * both close enough and clearly ahead of the next. Blending moves a saved embedding towards new
 * speech, or joins two profiles, in proportion to weights taken from seconds of speech. The
 * matcher tests use plane vectors built to a chosen similarity, so expected scores can be read
 * straight from the tables.
 */
#include "Speakers/VectorMath.h"
#include "Speakers/VoiceMatcher.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorb::lecture;

namespace {

QDateTime at(int seconds) {
    return QDateTime::fromSecsSinceEpoch(1'800'000'000 + seconds, Qt::UTC);
}

// A unit vector in the plane whose cosine with [1, 0] is `similarity`.
std::vector<float> atSimilarity(double similarity) {
    // The squares add up to 1, as in 0.6 and 0.8 for a similarity of 0.6. The argument must lie
    // between -1 and 1, or the root is NaN.
    return {float(similarity), float(std::sqrt(1 - similarity * similarity))};
}

// Each call makes a new random id, so tests can tell by id which voice was chosen, even between
// equal embeddings.
VoiceProfile voice(std::vector<float> embedding, double seconds = 10) {
    return VoiceProfile{QUuid::createUuid(),
                        QStringLiteral("Voice"),
                        SpeakerRole::student,
                        std::move(embedding),
                        seconds,
                        at(0),
                        at(0)};
}

} // namespace

TEST(VectorMathTest, Normalized) {
    EXPECT_EQ(VectorMath::normalized({3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(VectorMath::normalized({}), std::vector<float>{});
    // A zero vector has no direction and comes back unchanged instead of being divided by its
    // length of 0.
    EXPECT_EQ(VectorMath::normalized({0, 0, 0}), (std::vector<float>{0, 0, 0}));
}

TEST(VectorMathTest, Cosine) {
    struct Case {
        std::vector<float> a, b;
        double expected;
    };
    // The first pair is not of unit length, so cosine has to divide by the lengths itself. Unequal
    // lengths, zero vectors and empty vectors score 0 rather than NaN.
    const Case cases[] = {
        {{0.3f, -2, 5}, {0.3f, -2, 5}, 1},
        {{1, 0}, {-1, 0}, -1},
        {{1, 2, 3}, {1, 2, 3, 4}, 0},
        {{0, 0}, {1, 2}, 0},
        {{1, 2}, {0, 0}, 0},
        {{}, {}, 0},
        {{1, 0}, {0, 5}, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VectorMath::cosine(c.a, c.b), c.expected, 1e-12);
}

TEST(VectorMathTest, Blend) {
    EXPECT_EQ(VectorMath::blend({1, 0}, 1, {0, 1}, 1),
              (std::vector<float>{0.70710677f, 0.70710677f}));
    // With a total weight of 0 there is nothing to average by, so the first vector is the result.
    EXPECT_EQ(VectorMath::blend({1, 0}, 0, {0, 1}, 0), (std::vector<float>{1, 0}));
    // Different lengths: the first vector as given, not normalised.
    EXPECT_EQ(VectorMath::blend({3, 4}, 1, {0, 1, 0}, 1), (std::vector<float>{3, 4}));
    // The weighted mean is (0.75, 0.25); scaling it to unit length changes both components alike,
    // so their ratio stays 3.
    const auto weighted = VectorMath::blend({1, 0}, 3, {0, 1}, 1);
    EXPECT_NEAR(weighted[0] / weighted[1], 3.0, 1e-6);
}

TEST(VoiceMatcherTest, MatchTable) {
    const MatchPolicy policy;
    const std::vector<float> query{1, 0};
    struct Case {
        const char* name;
        std::vector<double> similarities;
        int recognised; // index of the recognised voice, -1 for none
        double similarity;
    };
    // A lone voice needs only the threshold of 0.6. With two, the lead counts as well: 0.8 over
    // 0.78 is refused, 0.7 over 0.64 is accepted. The best similarity is reported even when no
    // voice is recognised.
    const Case cases[] = {
        {"no voices", {}, -1, 0},
        {"one voice at the threshold", {0.6}, 0, 0.6},
        {"one voice below it", {0.59}, -1, 0.59},
        {"a clear winner", {0.8, 0.9}, 1, 0.9},
        {"margin 0.02", {0.78, 0.8}, -1, 0.8},
        {"equal voices", {0.9, 0.9}, -1, 0.9},
        {"margin 0.06", {0.7, 0.64}, 0, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VoiceProfile> profiles;
        for (const double similarity : c.similarities)
            profiles.push_back(voice(atSimilarity(similarity)));
        const VoiceMatch match = VoiceMatcher::match(query, profiles, policy);
        // The embeddings are single precision, so the similarity can differ from the table's
        // double by a rounding error.
        EXPECT_NEAR(match.similarity, c.similarity, 1e-6);
        EXPECT_EQ(match.isConfident, c.recognised >= 0);
        if (c.recognised >= 0)
            EXPECT_EQ(match.profileID, profiles[std::size_t(c.recognised)].id);
        else
            EXPECT_FALSE(match.profileID);
    }
    // A voice of another length scores 0 and cannot spoil a good match's margin.
    const std::vector<VoiceProfile> mixed{voice({1, 0, 0}), voice(atSimilarity(0.7))};
    EXPECT_EQ(VoiceMatcher::match(query, mixed, policy).profileID, mixed[1].id);
}

TEST(VoiceMatcherTest, AdaptationGatesAndWeights) {
    const MatchPolicy policy;
    const VoiceProfile saved = voice({1, 0}, 18);
    // The refused calls below each spoil one input. The accepted cases further down use exactly 2
    // s and 0.8, so 1.9 and 0.79 lie just under inclusive limits. NaN seconds must be refused as
    // well, since they would be added to sampleSeconds and stay there.
    const auto close = atSimilarity(0.9);
    // Each gate by itself refuses the speech.
    EXPECT_FALSE(VoiceMatcher::updated(saved, close, 1.9, 1, policy, at(5)));
    EXPECT_FALSE(VoiceMatcher::updated(saved, close, 2, 0.79, policy, at(5)));
    EXPECT_FALSE(VoiceMatcher::updated(saved, atSimilarity(0.74), 2, 1, policy, at(5)));
    EXPECT_FALSE(VoiceMatcher::updated(saved, {1, 0, 0}, 2, 1, policy, at(5)));
    EXPECT_FALSE(VoiceMatcher::updated(saved, close, NAN, 1, policy, at(5)));

    struct Case {
        double behind, speech, weight;
    };
    // The weight is the new speech's share of all seconds, at most 0.1: 2 of 20 gives 0.1 and 2 of
    // 40 gives 0.05. With nothing behind it the share would be 1, and the cap keeps one utterance
    // from replacing the saved voice.
    for (const Case c : {Case{18, 2, 0.1}, Case{38, 2, 0.05}, Case{0, 2, 0.1}}) {
        SCOPED_TRACE(c.behind);
        VoiceProfile profile = voice({1, 0}, c.behind);
        const auto adapted = VoiceMatcher::updated(profile, close, c.speech, 0.8, policy, at(5));
        ASSERT_TRUE(adapted);
        EXPECT_EQ(adapted->embedding, VectorMath::blend({1, 0}, 1 - c.weight, close, c.weight));
        EXPECT_EQ(adapted->sampleSeconds, c.behind + c.speech);
        EXPECT_EQ(adapted->updatedAt, at(5));
        EXPECT_EQ(adapted->id, profile.id);
        EXPECT_EQ(adapted->createdAt, profile.createdAt);
    }
}

TEST(VoiceMatcherTest, MergeWeighsBySecondsOfAtLeastOne) {
    VoiceProfile kept = voice({1, 0}, 0);
    kept.name = QStringLiteral("Kept");
    kept.role = SpeakerRole::teacher;
    const VoiceProfile gone = voice({0, 1}, 0.5);
    // The second profile gives the identity. For the blend 0 s and 0.5 s both count as 1 s, hence
    // equal components; unraised, the weight of 0 would erase the kept voice. sampleSeconds is
    // still the true sum of 0.5.
    const VoiceProfile merged = VoiceMatcher::merge(gone, kept, at(9));
    EXPECT_EQ(merged.embedding, (std::vector<float>{0.70710677f, 0.70710677f}));
    EXPECT_EQ(merged.sampleSeconds, 0.5);
    EXPECT_EQ(merged.id, kept.id);
    EXPECT_EQ(merged.name, QStringLiteral("Kept"));
    EXPECT_EQ(merged.role, SpeakerRole::teacher);
    EXPECT_EQ(merged.createdAt, kept.createdAt);
    EXPECT_EQ(merged.updatedAt, at(9));
}
