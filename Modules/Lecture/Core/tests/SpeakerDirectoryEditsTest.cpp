/*
 * Exercises the manual changes to a speaker directory: marking the teacher, assigning and
 * unassigning clusters, and saving, renaming, merging and deleting voices. Spans are first
 * observed so that a cluster gains a voiceprint and a number; an edit then changes its mapping or
 * the saved profiles, and the label is read back. Unassigning also pins a cluster, which keeps
 * later spans from matching it automatically until another edit maps it. The dirty flag tells
 * whether profiles need saving and stays up until they are marked as saved.
 */
#include "SpeakerDirectoryFixture.h"
#include "Speakers/VectorMath.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Spans of good quality: these tests edit the directory, not how it weighs a voice.
DiarizedSpan heard(const char* cluster, double seconds, std::optional<std::vector<float>> embedding,
                   double start = 0) {
    return span(cluster, seconds, std::move(embedding), start, 0.9);
}

// The numbers are the same enrolment limits the other directory tests use: 25 s minimum, 60 s
// maximum and a 0.6 share. Enrolment is off unless asked for.
SpeakerDirectory directoryOf(std::vector<VoiceProfile> profiles, bool enroll = false) {
    return SpeakerDirectory(std::move(profiles), MatchPolicy(), enroll, 25, 60, 0.6);
}

} // namespace

TEST(SpeakerDirectoryEditsTest, MarkTeacherNeedsAVoiceprint) {
    SpeakerDirectory directory = directoryOf({}, true);
    directory.unassign(QStringLiteral("x"));
    // The cluster has been pinned but not heard, so there is no voice to learn from. The refusal
    // must leave both the pin and the running enrolment as they were.
    EXPECT_FALSE(directory.markTeacher(QStringLiteral("x"), now));
    EXPECT_TRUE(directory.isEnrollingTeacher());
    // Three seconds are far below the 25 s minimum, so this span gives x a voiceprint without
    // letting enrolment choose it.
    directory.observe(heard("x", 3, north), now);
    EXPECT_EQ(directory.profileID(QStringLiteral("x")), std::nullopt); // still pinned
    EXPECT_FALSE(directory.profilesDirty());

    // Now that a voiceprint exists, marking overrides the pin, ends enrolment and makes a profile
    // from the 3 s heard.
    EXPECT_TRUE(directory.markTeacher(QStringLiteral("x"), now));
    EXPECT_FALSE(directory.isEnrollingTeacher());
    EXPECT_TRUE(directory.profilesDirty());
    ASSERT_TRUE(directory.teacherProfile());
    EXPECT_EQ(directory.teacherProfile()->embedding, north);
    EXPECT_EQ(directory.teacherProfile()->sampleSeconds, 3);
    EXPECT_EQ(name(directory, "x"), QStringLiteral("Teacher"));
}

TEST(SpeakerDirectoryEditsTest, MarkTeacherReplacesTheTeachersVoice) {
    VoiceProfile teacher = saved("Prof. Lee", SpeakerRole::teacher, east, 600);
    SpeakerDirectory directory = directoryOf({teacher});
    directory.observe(heard("a", 3, east), now);
    ASSERT_EQ(name(directory, "a"), QStringLiteral("Prof. Lee"));
    // This voice is at a right angle to the teacher's, so b stays unmatched and keeps a voiceprint
    // of its own.
    directory.observe(heard("b", 12, up), now);

    // The existing teacher profile is reused: id, name and creation time stay, while the voice and
    // its seconds are replaced and not blended. The 600 s of the old voice count for nothing
    // afterwards.
    EXPECT_TRUE(directory.markTeacher(QStringLiteral("b"), now.addSecs(1)));
    ASSERT_EQ(directory.profiles().size(), 1u);
    const VoiceProfile& replaced = directory.profiles()[0];
    EXPECT_EQ(replaced.id, teacher.id);
    EXPECT_EQ(replaced.name, QStringLiteral("Prof. Lee"));
    EXPECT_EQ(replaced.embedding, up);
    EXPECT_EQ(replaced.sampleSeconds, 12);
    EXPECT_EQ(replaced.createdAt, teacher.createdAt);
    EXPECT_EQ(replaced.updatedAt, now.addSecs(1));
    // Cluster a was mapped to the teacher whose voice has just been replaced, so it loses that
    // mapping and falls back to the number from its first hearing.
    EXPECT_EQ(name(directory, "a"), QStringLiteral("Student 1"));
    EXPECT_EQ(name(directory, "b"), QStringLiteral("Prof. Lee"));
}

TEST(SpeakerDirectoryEditsTest, AssignBlendsWithCappedWeights) {
    struct Case {
        double profileSeconds, clusterSeconds, weight;
    };
    // The weight is the cluster's share of the seconds, at most 0.3. With 100 s and 20 s it is 20
    // / 120, about 0.17; with 10 s and 30 s the share would be 0.75 and is cut to 0.3, so one
    // assignment cannot take over a saved voice.
    for (const Case c : {Case{100, 20, 20.0 / 120.0}, Case{10, 30, 0.3}, Case{0.2, 0.5, 0.3}}) {
        SCOPED_TRACE(c.profileSeconds);
        const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, c.profileSeconds);
        SpeakerDirectory directory = directoryOf({ada});
        // Pinning first makes sure the span is only collected, so the blend checked below comes
        // from the assignment alone.
        directory.unassign(QStringLiteral("x"));
        directory.observe(heard("x", c.clusterSeconds, north), now);
        EXPECT_TRUE(directory.assign(QStringLiteral("x"), ada.id, now.addSecs(2)));
        const VoiceProfile& result = directory.profiles()[0];
        EXPECT_EQ(result.embedding, VectorMath::blend(east, 1 - c.weight, north, c.weight));
        // The cap limits the weight only; the seconds are added in full, as in 10 + 30 = 40.
        EXPECT_DOUBLE_EQ(result.sampleSeconds, c.profileSeconds + c.clusterSeconds);
        EXPECT_EQ(result.updatedAt, now.addSecs(2));
        EXPECT_EQ(directory.profileID(QStringLiteral("x")), ada.id);
    }
}

TEST(SpeakerDirectoryEditsTest, AssignEdgeCases) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, 100);
    SpeakerDirectory directory = directoryOf({ada});
    directory.unassign(QStringLiteral("x"));
    // An unknown profile id is refused before anything changes. The next span proves it: it sounds
    // exactly like Ada and would match her if the pin had been lifted.
    EXPECT_FALSE(directory.assign(QStringLiteral("x"), QUuid::createUuid(), now));
    directory.observe(heard("x", 3, east), now);
    EXPECT_EQ(directory.profileID(QStringLiteral("x")), std::nullopt); // still pinned
    EXPECT_FALSE(directory.profilesDirty());

    // A cluster without a voiceprint is mapped, the voice untouched, the flag raised.
    EXPECT_TRUE(directory.assign(QStringLiteral("silent"), ada.id, now));
    EXPECT_EQ(directory.profiles()[0], ada);
    EXPECT_TRUE(directory.profilesDirty());
    EXPECT_EQ(name(directory, "silent"), QStringLiteral("Ada"));

    // Twice: blended and counted twice.
    directory.observe(heard("y", 20, north), now);
    directory.assign(QStringLiteral("y"), ada.id, now);
    directory.assign(QStringLiteral("y"), ada.id, now);
    // The first assignment weighs 20 s against 100 s and brings the profile to 120 s. The second
    // adds the same 20 s again, so its weight is 20 / 140 and the total 140 s. Repeating an
    // assignment is therefore not harmless.
    const double w = 20.0 / 120.0;
    const double w2 = 20.0 / 140.0;
    EXPECT_EQ(directory.profiles()[0].embedding,
              VectorMath::blend(VectorMath::blend(east, 1 - w, north, w), 1 - w2, north, w2));
    EXPECT_EQ(directory.profiles()[0].sampleSeconds, 140);
}

TEST(SpeakerDirectoryEditsTest, AssigningAStudentKeepsEnrolment) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, 100);
    SpeakerDirectory directory = directoryOf({ada}, true);
    // Mapping a cluster to a student says nothing about who teaches, so the search for the teacher
    // goes on.
    directory.assign(QStringLiteral("x"), ada.id, now);
    EXPECT_TRUE(directory.isEnrollingTeacher());
    // Gives t the voiceprint that marking needs, while staying too short to finish enrolment by
    // itself.
    directory.observe(heard("t", 3, north), now);
    ASSERT_TRUE(directory.markTeacher(QStringLiteral("t"), now));
    // Deleting the teacher's voice does not start enrolment again.
    directory.deleteProfile(directory.teacherProfile()->id);
    EXPECT_FALSE(directory.isEnrollingTeacher());
}

TEST(SpeakerDirectoryEditsTest, UnassignNumbersAndPins) {
    SpeakerDirectory enrolling = directoryOf({}, true);
    enrolling.unassign(QStringLiteral("q"));
    // A cluster that was not heard gets its number from the unassignment. The word before it
    // depends on enrolment: "Speaker" while the teacher is still unknown, "Student" otherwise.
    EXPECT_EQ(name(enrolling, "q"), QStringLiteral("Speaker 1"));
    EXPECT_TRUE(enrolling.unsavedVoices().empty());
    EXPECT_FALSE(enrolling.profilesDirty());

    SpeakerDirectory directory = directoryOf({});
    directory.unassign(QStringLiteral("q"));
    EXPECT_EQ(name(directory, "q"), QStringLiteral("Student 1"));
}

TEST(SpeakerDirectoryEditsTest, SaveVoice) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, 100);
    SpeakerDirectory directory = directoryOf({ada});
    directory.observe(heard("x", 4, east), now);
    ASSERT_EQ(directory.profileID(QStringLiteral("x")), ada.id);
    // Saving is refused for a cluster that already has a profile, and for one that was not heard
    // and so has no voiceprint.
    EXPECT_FALSE(directory.saveVoice(QStringLiteral("x"), QStringLiteral("Other"), now));
    EXPECT_FALSE(directory.saveVoice(QStringLiteral("never"), QStringLiteral("Other"), now));
    // The span that led to the match did not adapt Ada's profile either, so there is nothing to
    // save.
    EXPECT_FALSE(directory.profilesDirty());

    // Removing the mapping keeps the collected voiceprint, which is why the new voice starts with
    // the 4 s heard earlier.
    directory.unassign(QStringLiteral("x"));
    const auto voice = directory.saveVoice(QStringLiteral("x"), QString(), now.addSecs(3));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->name, QString());
    EXPECT_EQ(voice->role, SpeakerRole::student);
    EXPECT_EQ(voice->sampleSeconds, 4);
    EXPECT_EQ(voice->createdAt, now.addSecs(3));
    // The new voice is added at the end and the caller gets an equal value, with x mapped to its
    // id.
    EXPECT_EQ(directory.profiles().back(), *voice);
    EXPECT_EQ(directory.profileID(QStringLiteral("x")), voice->id);
    EXPECT_TRUE(directory.profilesDirty());
}

TEST(SpeakerDirectoryEditsTest, RenameKeepsTheNameAsGiven) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, 100);
    SpeakerDirectory directory = directoryOf({ada});
    // An unknown id is ignored and leaves the flag down, unlike deletion, which raises it even
    // then.
    directory.rename(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_FALSE(directory.profilesDirty());
    directory.rename(ada.id, QStringLiteral("  "));
    EXPECT_EQ(directory.profiles()[0].name, QStringLiteral("  "));
    // A rename leaves the update time alone, yet the profile must still be saved.
    EXPECT_EQ(directory.profiles()[0].updatedAt, ada.updatedAt);
    EXPECT_TRUE(directory.profilesDirty());
}

TEST(SpeakerDirectoryEditsTest, MergeWeighsSecondsAndMovesMappings) {
    const VoiceProfile target = saved("Target", SpeakerRole::student, east, 100);
    const VoiceProfile source = saved("Source", SpeakerRole::teacher, north, 0.5);
    SpeakerDirectory directory = directoryOf({source, target});
    directory.assign(QStringLiteral("s"), source.id, now);
    // The assignment raised the flag, so it is cleared here; otherwise the check after the two
    // merges without effect would prove nothing.
    directory.markSaved();

    // Merging a voice into itself must do nothing, or the voice would be counted twice or removed.
    // An unknown target must not cost the source either.
    directory.merge(source.id, source.id, now);
    directory.merge(source.id, QUuid::createUuid(), now);
    EXPECT_FALSE(directory.profilesDirty());
    EXPECT_EQ(directory.profiles().size(), 2u);

    directory.merge(source.id, target.id, now.addSecs(4));
    ASSERT_EQ(directory.profiles().size(), 1u);
    const VoiceProfile& merged = directory.profiles()[0];
    // The target keeps its id and role, so the source's teacher role disappears with the source.
    EXPECT_EQ(merged.id, target.id);
    EXPECT_EQ(merged.role, SpeakerRole::student);
    // A source of under one second is weighed as one full second, hence 100 to 1 here, while the
    // total below adds the true 0.5 s.
    EXPECT_EQ(merged.embedding, VectorMath::blend(east, 100, north, 1));
    EXPECT_EQ(merged.sampleSeconds, 100.5);
    EXPECT_EQ(merged.updatedAt, now.addSecs(4));
    // Clusters of the removed source must follow to the target, or they would point at a profile
    // that no longer exists.
    EXPECT_EQ(directory.profileID(QStringLiteral("s")), target.id);
    EXPECT_TRUE(directory.profilesDirty());
    // The teacher's voice was merged away; enrolment does not start again.
    EXPECT_FALSE(directory.teacherProfile());
    EXPECT_FALSE(directory.isEnrollingTeacher());
}

TEST(SpeakerDirectoryEditsTest, DeleteUnmapsAndAlwaysRaisesTheFlag) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, east, 100);
    SpeakerDirectory directory = directoryOf({ada});
    directory.deleteProfile(QUuid::createUuid());
    // The flag goes up even when no profile had the given id.
    EXPECT_TRUE(directory.profilesDirty());
    directory.markSaved();

    directory.observe(heard("x", 3, east), now);
    // Maps a cluster that was not heard and so has no number. After the deletion it reads
    // "Unknown", while x returns to "Student 1".
    directory.assign(QStringLiteral("never"), ada.id, now);
    directory.deleteProfile(ada.id);
    EXPECT_TRUE(directory.profiles().empty());
    EXPECT_TRUE(directory.profilesDirty());
    EXPECT_EQ(name(directory, "x"), QStringLiteral("Student 1"));
    EXPECT_EQ(name(directory, "never"), QStringLiteral("Unknown"));
    EXPECT_EQ(directory.profileID(QStringLiteral("x")), std::nullopt);
}

TEST(SpeakerDirectoryEditsTest, UnsavedVoicesSortAsStrings) {
    const VoiceProfile ada = saved("Ada", SpeakerRole::student, up, 100);
    SpeakerDirectory directory = directoryOf({ada});
    // These spans carry no voice and only hand out numbers in order, so cluster "10" is "Student
    // 10". Clusters that get no voice afterwards are left out of the list.
    for (int i = 1; i <= 10; ++i)
        directory.observe({0, 1, QString::number(i), std::nullopt, std::nullopt}, now);
    directory.observe(heard("2", 5, east), now);
    directory.observe(heard("10", 7, north), now);
    directory.observe(heard("3", 7, up), now); // matched to Ada
    // Ids are compared as text, which puts "10" before "2". Cluster "3" is missing because it was
    // matched to a saved profile.
    EXPECT_EQ(directory.unsavedVoices(),
              (std::vector<UnsavedVoice>{{"10", "Student 10", 7}, {"2", "Student 2", 5}}));
}
