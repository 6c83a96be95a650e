/*
 * Follows spans through the directory's automatic side: a span numbers its cluster, adds to its
 * voiceprint and may complete enrolment of the teacher. Matching against saved profiles comes
 * after that decision, and a span of a mapped cluster can slowly adapt its profile. The tests
 * observe spans in order and read labels, profiles and the dirty flag, so the order of the calls
 * within a test matters.
 */
#include "SpeakerDirectoryFixture.h"
#include "Speakers/VectorMath.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Enrolment can decide from 25 s of speech in total if one cluster holds a 0.6 share; at 60 s the
// most heard cluster wins without that share.
SpeakerDirectory enrolling(std::vector<VoiceProfile> profiles = {}) {
    return SpeakerDirectory(std::move(profiles), MatchPolicy(), true, 25, 60, 0.6);
}

// Enrolment is off, so unmatched clusters are called "Student" from the start.
SpeakerDirectory plain(std::vector<VoiceProfile> profiles = {}) {
    return SpeakerDirectory(std::move(profiles), MatchPolicy(), false, 25, 60, 0.6);
}

} // namespace

TEST(SpeakerDirectoryTest, EnrolmentDecision) {
    struct Case {
        const char* name;
        std::map<QString, double> speech;
        std::optional<QString> teacher;
    };
    // In the first case 16 of 26 s is about 0.62 and passes, while 14 of 26 s is about 0.54 and
    // does not. With 24, 20 and 16 s the leader holds only 0.4, but the total has reached 60 s. At
    // 59.9 s the share still counts.
    const Case cases[] = {
        {"dominant after the minimum", {{"A", 16}, {"B", 10}}, QStringLiteral("A")},
        {"not dominant yet", {{"A", 14}, {"B", 12}}, std::nullopt},
        {"below the minimum", {{"A", 24}}, std::nullopt},
        {"most heard at the maximum", {{"A", 24}, {"B", 20}, {"C", 16}}, QStringLiteral("A")},
        {"just below the maximum", {{"A", 24}, {"B", 20}, {"C", 15.9}}, std::nullopt},
        {"equal seconds: the smaller id", {{"b", 30}, {"a", 30}}, QStringLiteral("a")},
        {"ids compare as strings", {{"2", 30}, {"10", 30}}, QStringLiteral("10")},
        {"nothing heard", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpeakerDirectory::Enrollment enrollment{c.speech, 25, 60, 0.6};
        EXPECT_EQ(enrollment.decide(), c.teacher);
    }
}

TEST(SpeakerDirectoryTest, EnrolmentLearnsTheTeacherAndRenamesSpeakers) {
    SpeakerDirectory directory = enrolling();
    EXPECT_TRUE(directory.isEnrollingTeacher());
    // Sixteen seconds are below the 25 s minimum, so A has no role yet.
    directory.observe(span("A", 16, east), now);
    EXPECT_EQ(name(directory, "A"), QStringLiteral("Speaker 1"));
    EXPECT_EQ(directory.label(QStringLiteral("A"), 1, true).role, std::nullopt);
    // This span of B lifts the total to 26 s and thereby makes A the teacher: a decision can fall
    // on a span of another cluster. A's profile then has just its own 16 s.
    directory.observe(span("B", 10, north, 16), now);

    EXPECT_FALSE(directory.isEnrollingTeacher());
    EXPECT_TRUE(directory.profilesDirty());
    ASSERT_TRUE(directory.teacherProfile());
    const VoiceProfile teacher = *directory.teacherProfile();
    EXPECT_EQ(teacher.name, QStringLiteral("Teacher"));
    EXPECT_EQ(teacher.embedding, east);
    EXPECT_EQ(teacher.sampleSeconds, 16);
    EXPECT_EQ(teacher.createdAt, now);
    const SpeakerLabel label = directory.label(QStringLiteral("A"), 0.7, false);
    EXPECT_EQ(label, (SpeakerLabel{"Teacher", SpeakerRole::teacher, teacher.id, 0.7, false}));
    // B keeps its number and turns into a student.
    EXPECT_EQ(directory.label(QStringLiteral("B"), 1, true),
              (SpeakerLabel{"Student 2", SpeakerRole::student, std::nullopt, 1, true}));
    directory.markSaved();
    EXPECT_FALSE(directory.profilesDirty());
}

TEST(SpeakerDirectoryTest, EnrolmentOfTheSpansOwnClusterAdaptsWithTheSameSpan) {
    SpeakerDirectory directory = enrolling();
    directory.observe(span("B", 10, north), now);
    // The total becomes 26 s and A holds 16 of them, so this span both completes enrolment and
    // belongs to the new teacher.
    directory.observe(span("A", 16, east, 10, 0.9), now);
    ASSERT_TRUE(directory.teacherProfile());
    // Enrolment took A's 16 s, then adaptation counted the same span again.
    EXPECT_EQ(directory.teacherProfile()->sampleSeconds, 32);
}

TEST(SpeakerDirectoryTest, EnrolmentDropsAnEarlierStudentMapping) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, 30);
    SpeakerDirectory directory = enrolling({ada});
    directory.observe(span("A", 26, east), now);
    // Matching happens after the decision, so A became the teacher straight away.
    EXPECT_EQ(name(directory, "A"), QStringLiteral("Teacher"));

    SpeakerDirectory later = enrolling({ada});
    // Five seconds are too few to decide on a teacher, so the cluster is matched to Ada in the
    // meantime.
    later.observe(span("A", 5, east), now);
    EXPECT_EQ(name(later, "A"), QStringLiteral("Ada"));
    // With 26 s the cluster is enrolled and its mapping moves to a new teacher profile. Ada's
    // profile stays, which makes two.
    later.observe(span("A", 21, east, 5), now);
    EXPECT_EQ(name(later, "A"), QStringLiteral("Teacher"));
    EXPECT_EQ(later.profiles().size(), 2u);
}

TEST(SpeakerDirectoryTest, SpansWithoutVoiceOnlyNumberAndAreHeard) {
    SpeakerDirectory directory = enrolling();
    // No embedding, an empty one and a span of zero length are treated alike: the cluster is
    // numbered and remembered as last heard, but adds neither speech nor a voiceprint.
    directory.observe(span("x", 5, std::nullopt), now);
    directory.observe(span("y", 5, std::vector<float>{}), now);
    directory.observe(span("z", 0, east), now);
    EXPECT_EQ(directory.lastClusterHeard(), QStringLiteral("z"));
    EXPECT_EQ(name(directory, "x"), QStringLiteral("Speaker 1"));
    EXPECT_EQ(name(directory, "z"), QStringLiteral("Speaker 3"));
    EXPECT_FALSE(directory.hasVoiceprint(QStringLiteral("x")));
    EXPECT_FALSE(directory.hasVoiceprint(QStringLiteral("z")));
    EXPECT_TRUE(directory.enrollment()->speech.empty());
    EXPECT_TRUE(directory.unsavedVoices().empty());
}

TEST(SpeakerDirectoryTest, AnEmbeddingOfAnotherLengthStillCountsAsSpeech) {
    SpeakerDirectory directory = enrolling();
    directory.observe(span("A", 10, east), now);
    // Two components cannot be blended with three, so the voiceprint stays at 10 s while the
    // speech used for enrolment grows to 22 s.
    directory.observe(span("A", 12, std::vector<float>{1, 0}, 10), now);
    EXPECT_EQ(directory.unsavedVoices(), (std::vector<UnsavedVoice>{{"A", "Speaker 1", 10}}));
    EXPECT_EQ(directory.enrollment()->speech.at(QStringLiteral("A")), 22);
    // 25 s of the only speaker: it becomes the teacher with its 10 s voiceprint.
    directory.observe(span("A", 3, std::vector<float>{1, 0}, 22), now);
    ASSERT_TRUE(directory.teacherProfile());
    EXPECT_EQ(directory.teacherProfile()->sampleSeconds, 10);
}

TEST(SpeakerDirectoryTest, NumbersFollowFirstHearingWithGaps) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, north, 30);
    SpeakerDirectory directory = plain({ada});
    directory.observe(span("x", 3, east), now);
    // Cluster y takes number 2 although it is shown as Ada, so z becomes "Student 3". Numbers thus
    // do not shift when a cluster is matched or unmapped.
    directory.observe(span("y", 3, north), now);
    directory.observe(span("z", 3, up), now);
    EXPECT_EQ(name(directory, "x"), QStringLiteral("Student 1"));
    EXPECT_EQ(directory.label(QStringLiteral("y"), 0.5, false),
              (SpeakerLabel{"Ada", SpeakerRole::student, ada.id, 0.5, false}));
    EXPECT_EQ(name(directory, "z"), QStringLiteral("Student 3"));
    // Without a number or a mapping the confidence passed in is dropped to 0, while the last
    // argument is still carried into the label.
    EXPECT_EQ(directory.label(QStringLiteral("never"), 0.9, true),
              (SpeakerLabel{"Unknown", std::nullopt, std::nullopt, 0, true}));
    EXPECT_EQ(directory.label(std::nullopt, 0.9, false), SpeakerLabel::unknown());
    EXPECT_FALSE(directory.profilesDirty()); // matching changes no profile
}

TEST(SpeakerDirectoryTest, AMappedClusterIsNeverMatchedAgain) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, north, 30);
    const VoiceProfile bo = saved("Bo", SpeakerRole::student, east, 30);
    SpeakerDirectory directory = plain({ada, bo});
    directory.observe(span("y", 3, north), now);
    ASSERT_EQ(directory.profileID(QStringLiteral("y")), ada.id);
    // This voice is exactly Bo's, and 150 s of it would match him if y were still free. The
    // existing mapping wins, and the spans do not add to Ada's profile.
    for (int i = 0; i < 5; ++i)
        directory.observe(span("y", 30, east, 3 + 30 * i), now);
    EXPECT_EQ(directory.profileID(QStringLiteral("y")), ada.id);
    EXPECT_EQ(directory.profiles()[0], ada); // too unlike to adapt
    EXPECT_FALSE(directory.profilesDirty());

    // Close enough, long and sure enough: adapted slowly.
    const std::vector<float> near = VectorMath::normalized({0.3f, 1, 0});
    directory.observe(span("y", 3, near, 200, 0.95), now.addSecs(5));
    EXPECT_TRUE(directory.profilesDirty());
    EXPECT_EQ(directory.profiles()[0].sampleSeconds, 33);
    // Ada's 30 s grow to 33 s, so the new span weighs 3 / 33, about 0.09.
    const double w = 3.0 / 33.0;
    EXPECT_EQ(directory.profiles()[0].embedding, VectorMath::blend(north, 1 - w, near, w));
    EXPECT_EQ(directory.profiles()[0].updatedAt, now.addSecs(5));
}

TEST(SpeakerDirectoryTest, APinnedClusterIsNeverMatchedButCanBeEnrolled) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, north, 30);
    SpeakerDirectory directory = enrolling({ada});
    directory.unassign(QStringLiteral("y"));
    // The voice is exactly Ada's, so only the pin keeps the cluster from being matched to her.
    directory.observe(span("y", 10, north), now);
    EXPECT_EQ(name(directory, "y"), QStringLiteral("Speaker 1"));
    EXPECT_EQ(directory.profileID(QStringLiteral("y")), std::nullopt);
    // The total is now 30 s, all from y. The pin blocks matching but not enrolment, so y becomes
    // the teacher.
    directory.observe(span("y", 20, north, 10), now);
    EXPECT_EQ(name(directory, "y"), QStringLiteral("Teacher"));
}

TEST(SpeakerDirectoryTest, ATeacherAmongTheProfilesMeansNoEnrolment) {
    SpeakerDirectory directory = enrolling({saved("Teacher", SpeakerRole::teacher, east, 60)});
    // Enrolment was asked for, but a saved teacher settles the question, so new clusters are
    // students at once.
    EXPECT_FALSE(directory.isEnrollingTeacher());
    directory.observe(span("x", 3, north), now);
    EXPECT_EQ(name(directory, "x"), QStringLiteral("Student 1"));
}
