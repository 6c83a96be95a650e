/*
 * Checks the message about lecture data found at the start and the counting behind it. The four
 * numbers are, in order, classes, voiceprints, saved questions and notes; `find` takes the first
 * three from the class store and the notes from the lectures folder. The counting test fills both
 * places with good, damaged and stray entries, then compares all four totals at once.
 */
#include "Classes/LectureDataFound.h"
#include "Classes/ClassStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// QFile creates no missing folders, hence the mkpath first. A failing ASSERT leaves this helper
// only, and the calling test goes on.
void touch(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(LectureDataFoundTest, Wording) {
    struct Case {
        LectureDataFound counts;
        const char* summary;
    };
    // Exactly one takes the singular and zero the plural; four zeros get a sentence of their own.
    const Case cases[] = {
        {{0, 0, 0, 0}, "No earlier lecture data found; starting fresh."},
        {{1, 1, 1, 1},
         "Found your lecture data: 1 class, 1 voiceprint, 1 saved question and 1 note in "
         "Documents/Lectures."},
        {{0, 2, 0, 0},
         "Found your lecture data: 0 classes, 2 voiceprints, 0 saved questions and 0 notes in "
         "Documents/Lectures."},
        {{1, 0, 3, 1},
         "Found your lecture data: 1 class, 0 voiceprints, 3 saved questions and 1 note in "
         "Documents/Lectures."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.counts.summary(), QString::fromUtf8(c.summary));
    EXPECT_TRUE(LectureDataFound().isEmpty());
    EXPECT_FALSE((LectureDataFound{0, 0, 0, 1}.isEmpty()));
}

TEST(LectureDataFoundTest, CountsWhatIsOnDisk) {
    QTemporaryDir temp;
    ClassStore store(temp.path() + "/tembrel");
    const QString lectures = temp.path() + "/Documents/Lectures";
    // Nothing has created the lectures folder yet: a missing folder counts as no notes.
    EXPECT_EQ(LectureDataFound::find(store, lectures), LectureDataFound());

    const LectureClass algebra = store.create(QStringLiteral("Algebra"));
    const LectureClass physics = store.create(QStringLiteral("Physics"));
    const VoiceProfile voice =
        VoiceProfile::make(QUuid::createUuid(), QStringLiteral("Ada"), SpeakerRole::student, {1, 0},
                           2, QDateTime::currentDateTimeUtc());
    // The same profile twice counts as two voiceprints, since entries are counted and not distinct
    // ids.
    store.saveProfiles({voice, voice}, algebra.id);
    // Unreadable voices add nothing, yet Physics still counts as a class and its question below is
    // counted too.
    touch(store.voicesPath(physics.id), "damaged");
    DetectionRecord question{QUuid::createUuid(),
                             QDateTime::currentDateTimeUtc(),
                             QStringLiteral("Teacher"),
                             std::nullopt,
                             1,
                             false,
                             QStringLiteral("Why?"),
                             QStringLiteral("Because."),
                             std::nullopt,
                             std::nullopt,
                             false,
                             true,
                             QString(),
                             std::nullopt};
    store.appendDetection(question, physics.id);
    // A folder without a readable class file counts for nothing.
    const QUuid orphan = QUuid::createUuid();
    store.saveProfiles({voice}, orphan);
    store.appendDetection(question, orphan);

    // Four of these are notes: the two under Algebra, the one in a hidden folder and the one with
    // an upper-case ending. The text file and the folder named like a note are not.
    touch(lectures + "/Algebra/2026-12-16 Algebra.md");
    touch(lectures + "/Algebra/Questions.md");
    touch(lectures + "/.hidden/old.md");
    touch(lectures + "/Shout.MD");
    touch(lectures + "/notes.txt");
    QDir().mkpath(lectures + "/folder.md");

    // Two classes, both voiceprints from Algebra, one question from Physics and four notes; the
    // orphan's voiceprint and question are left out.
    EXPECT_EQ(LectureDataFound::find(store, lectures), (LectureDataFound{2, 2, 1, 4}));
}
