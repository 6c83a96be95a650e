/*
 * Checks the memory kept for a class: free notes plus the key points of recent lectures, and the
 * prompt text built from both. Lectures go in through addLecture, which keeps them in time order
 * and limits their number, and promptText reads them back newest first. The remaining cases take a
 * key points section out of a Markdown summary and read the JSON form with damaged fields.
 */
#include "Classes/ClassMemory.h"

#include <QJsonArray>

#include "DecodeError.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

const QTimeZone zone("America/New_York");

// Noon by default, so a lecture keeps its date in a zone a few hours away. Only the midnight case
// passes another hour.
QDateTime day(int d, int hour = 12) {
    return QDateTime(QDate(2026, 9, d), QTime(hour, 0), zone);
}

QList<QString> keyPointsOf(const ClassMemory& memory) {
    QList<QString> points;
    for (const ClassMemory::Lecture& lecture : memory.lectures)
        points.append(lecture.keyPoints);
    return points;
}

} // namespace

TEST(ClassMemoryTest, AddLectureTrimsCutsAndKeepsTheNewestEight) {
    ClassMemory memory;
    // Text that is blank after trimming adds no lecture at all, not even an empty one.
    memory.addLecture(QStringLiteral(" \n \n "), day(1));
    EXPECT_TRUE(memory.lectures.isEmpty());
    memory.addLecture(QString(1500, QLatin1Char('k')), day(1));
    EXPECT_EQ(memory.lectures[0].keyPoints, QString(1200, QLatin1Char('k')));

    memory = ClassMemory();
    // Days 2 to 9 fill the list to its limit, oldest first.
    for (int d = 2; d <= 9; ++d)
        memory.addLecture(QString::number(d), day(d));
    memory.addLecture(QStringLiteral("old"), day(1)); // dropped again at once
    EXPECT_EQ(keyPointsOf(memory), (QList<QString>{"2", "3", "4", "5", "6", "7", "8", "9"}));
    // The ninth entry pushes out the oldest, "2", so the list now runs from "3" to "10".
    memory.addLecture(QStringLiteral("10"), day(10));
    EXPECT_EQ(keyPointsOf(memory).first(), QStringLiteral("3"));
    EXPECT_EQ(keyPointsOf(memory).last(), QStringLiteral("10"));
    // This has the same time as "10", and the one added last must stand last.
    memory.addLecture(QStringLiteral("10b"), day(10));
    EXPECT_EQ(keyPointsOf(memory).last(), QStringLiteral("10b"));
    EXPECT_EQ(memory.lectures.size(), ClassMemory::maxLectures);
}

TEST(ClassMemoryTest, PromptText) {
    ClassMemory memory;
    EXPECT_EQ(memory.promptText(1200, 2, zone), QString());
    memory.notes = QStringLiteral("   ");
    EXPECT_EQ(memory.promptText(1200, 2, zone), QString());

    memory.notes = QStringLiteral(" Course: Algebra\nTeacher: Lee ");
    memory.addLecture(QStringLiteral("- groups"), day(1));
    memory.addLecture(QStringLiteral("- rings\n- fields"), day(2));
    // One minute past midnight in New York on the 3rd is 18:01 on the 2nd in Honolulu, so the
    // printed date depends on the zone passed in.
    memory.addLecture(QStringLiteral("- shortly after midnight"), day(3, 0).addSecs(60));
    // A lecture count of 0 leaves the notes alone, trimmed at both ends but with their inner line
    // break.
    EXPECT_EQ(memory.promptText(1200, 0, zone),
              QStringLiteral("Notes: Course: Algebra\nTeacher: Lee"));
    EXPECT_EQ(memory.promptText(1200, 2, zone),
              QStringLiteral("Notes: Course: Algebra\nTeacher: Lee\n"
                             "Lecture 2026-09-03: - shortly after midnight\n"
                             "Lecture 2026-09-02: - rings\n- fields"));
    // Asking for more lectures than are stored gives the three there are.
    EXPECT_EQ(memory.promptText(1200, 5, zone).count(QStringLiteral("Lecture ")), 3);
    // 00:01 in New York is still the day before in Honolulu.
    EXPECT_TRUE(memory.promptText(1200, 1, QTimeZone("Pacific/Honolulu"))
                    .contains(QStringLiteral("Lecture 2026-09-02: - shortly")));
}

TEST(ClassMemoryTest, PromptTextCut) {
    ClassMemory memory;
    memory.notes = QStringLiteral("abcde"); // "Notes: abcde" has 12 characters
    EXPECT_EQ(memory.promptText(12, 1, zone), QStringLiteral("Notes: abcde"));
    // The ellipsis comes on top of the limit: 11 characters of text stay and the result has 12.
    // With a limit of 0 the ellipsis alone remains.
    EXPECT_EQ(memory.promptText(11, 1, zone), QStringLiteral("Notes: abcd\u2026"));
    EXPECT_EQ(memory.promptText(0, 1, zone), QStringLiteral("\u2026"));
}

TEST(ClassMemoryTest, KeyPointsFromSummary) {
    // The section runs to the next level-two heading, "## Questions". The deeper "### detail" does
    // not end it, and the rest of the heading line, "(so far)", is kept.
    const QString summary = QStringLiteral("## Summary\nWe met.\n## Key points (so far)\n"
                                           "- one\n### detail\n- two\n\n## Questions\n- why?");
    EXPECT_EQ(ClassMemory::keyPoints(summary),
              QStringLiteral("(so far)\n- one\n### detail\n- two"));
    // The heading is matched with its exact case, so "Key Points" and "key points" both give an
    // empty result.
    EXPECT_EQ(ClassMemory::keyPoints(QStringLiteral("## Key Points\n- x")), QString());
    EXPECT_EQ(ClassMemory::keyPoints(QStringLiteral("## key points\n- x")), QString());
    EXPECT_EQ(ClassMemory::keyPoints(QStringLiteral("no heading")), QString());
    // A level-three heading also opens the section, which runs to the end of the text when no
    // other heading follows.
    EXPECT_EQ(ClassMemory::keyPoints(QStringLiteral("### Key points\n- last\n- section\n")),
              QStringLiteral("- last\n- section"));
}

TEST(ClassMemoryTest, LenientFileForm) {
    ClassMemory memory;
    memory.notes = QStringLiteral("notes");
    memory.addLecture(QStringLiteral("a"), day(1));
    memory.addLecture(QStringLiteral("b"), day(2));
    const QJsonObject json = memory.toJson();
    EXPECT_EQ(ClassMemory::fromJson(json), memory);

    QJsonObject badNotes = json;
    // A field of the wrong type costs only itself: the notes become empty and the lectures stay.
    badNotes.insert(QStringLiteral("notes"), 5);
    EXPECT_EQ(ClassMemory::fromJson(badNotes).notes, QString());
    EXPECT_EQ(ClassMemory::fromJson(badNotes).lectures, memory.lectures);

    QJsonObject badLecture = json;
    QJsonArray lectures = json.value("lectures").toArray();
    QJsonObject second = lectures[1].toObject();
    // One lecture without its key points empties the whole list, including the intact first one.
    second.remove(QStringLiteral("keyPoints"));
    lectures[1] = second;
    badLecture.insert(QStringLiteral("lectures"), lectures);
    EXPECT_EQ(ClassMemory::fromJson(badLecture).notes, QStringLiteral("notes"));
    EXPECT_TRUE(ClassMemory::fromJson(badLecture).lectures.isEmpty());

    EXPECT_EQ(ClassMemory::fromJson(QJsonObject()), ClassMemory());
    // The leniency covers the fields only. A value that is no object at all is refused.
    EXPECT_THROW(ClassMemory::fromJson(QJsonArray()), quorb::DecodeError);
}
