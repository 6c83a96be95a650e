/*
 * Checks the files a lecture leaves on disk: its own transcript and the question log of its class.
 * A TranscriptWriter makes the file with its header when built, appends lines while the lecture
 * runs, and on finalize replaces that text with one put together from the final segments and
 * records. The tests compare whole texts, file modes and names, and also what happens when a link
 * or another file stands in the way. The fixture fixes the time zone and the locale and gives each
 * test a fresh home, since names and texts depend on them.
 */
#include "TranscriptWriter.h"
#include "TranscriptDates.h"
#include "TranscriptFolder.h"
#include "TranscriptWriterError.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// Transcripts in a fixed zone and locale, in a fresh home.
class TranscriptWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        // Value and presence are saved apart, because an unset TZ and an empty one read the same
        // here but mean different things when restored.
        m_oldZone = qgetenv("TZ");
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // Saved before it is replaced, as the default locale is shared by the whole process and so
        // by the tests that follow.
        m_oldLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Puts the zone and the locale back. tzset is needed again so that the C library reads the
    // restored TZ.
    void TearDown() override {
        if (m_hadZone)
            qputenv("TZ", m_oldZone);
        else
            qunsetenv("TZ");
        ::tzset();
        QLocale::setDefault(m_oldLocale);
    }

    // 2026-03-04 10:05:00 in Berlin, plus `seconds`.
    static QDateTime at(int seconds) {
        // Built in UTC: Berlin is one hour ahead in early March, so 09:05 here becomes 10:05 in
        // the files. A writer that forgot to convert to local time would show 09:05.
        return QDateTime(QDate(2026, 3, 4), QTime(9, 5, 0), Qt::UTC).addSecs(seconds);
    }

    static QString folder() { return TranscriptFolder::path(QStringLiteral("Physics 101")); }

    // A file that can't be opened reads as empty, so a check for missing text should go with one
    // that proves the file is there.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // lstat looks at the link itself and not at its target, so a link in place of a file shows in
    // the mode. The mask keeps the permission bits and drops the file type; 0 means the path could
    // not be read.
    static mode_t modeOf(const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }

    static Segment segment(int index, int seconds, const QString& speaker, double confidence,
                           const QString& text) {
        Segment s;
        s.index = index;
        s.time = at(seconds);
        s.text = text;
        s.speaker.name = speaker;
        s.speaker.confidence = confidence;
        return s;
    }

    // No answer time is set, so the block has no "answer in" part unless a test adds one. The
    // answer repeats the question, which shows in the expected text that the two stay together.
    static DetectionRecord record(int seconds, const QString& question, bool student = false) {
        DetectionRecord r;
        r.id = QUuid::createUuid();
        r.askedAt = at(seconds);
        r.askedBy = student ? QStringLiteral("Mira") : QStringLiteral("Teacher");
        r.isStudentQuestion = student;
        r.question = question;
        r.answer = QStringLiteral("Answer to ") + question;
        return r;
    }

    QByteArray m_oldZone;
    bool m_hadZone = false;
    QLocale m_oldLocale;
};

const char* const fixedIntro =
    "\n\n_Transcript generated on this computer. Speaker labels are automatic and can be wrong; "
    "\"(?)\" marks low confidence._\n\n## Transcript\n\n";

} // namespace

TEST_F(TranscriptWriterTest, GoldenTranscriptPlacesQuestionsAroundLines) {
    TranscriptWriter writer(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"), at(0));
    // The name is the local start time to the minute, inside the class folder.
    EXPECT_EQ(writer.url(), folder() + QStringLiteral("/2026-03-04-1005.md"));
    EXPECT_EQ(QByteArray(fixedIntro).size(), 134); // 129 with the five letters of "Mac"

    // The heading comes from the code under test because its exact form depends on the locale
    // data; the two checks after it pin the date and the time it must contain.
    const QString heading = QStringLiteral("# Physics 101 — ") + TranscriptDates::heading(at(0));
    EXPECT_TRUE(heading.contains(QStringLiteral("Wednesday, March 4, 2026")))
        << heading.toStdString();
    EXPECT_TRUE(heading.contains(QStringLiteral("10:05"))) << heading.toStdString();
    // The header is on disk as soon as the writer exists, before a single line is added.
    EXPECT_EQ(read(writer.url()), heading.toUtf8() + fixedIntro);

    std::vector<Segment> segments{
        segment(0, 10, QStringLiteral("Teacher"), 0.9, QStringLiteral("Welcome back.")),
        segment(1, 20, QStringLiteral("Student 2"), 0.5, QStringLiteral("Why is the sky blue?")),
    };
    DetectionRecord before = record(5, QStringLiteral("Before?"));
    // Shown with one decimal, so 1.26 becomes "1.3 s". The other two records have no time and get
    // no such part.
    before.latencyToAnswer = 1.26;
    DetectionRecord atLine = record(20, QStringLiteral("At the line?"), true);
    DetectionRecord after = record(30, QStringLiteral("After?"));
    // Given out of order: placed by time, equal times in the order given.
    const std::vector<DetectionRecord> records{after, atLine, before};

    // The segment at confidence 0.5 is meant to get the "(?)" in its line, and the one at 0.9 is
    // not.
    writer.finalize(segments, records, QStringLiteral("## Key points\n- light"),
                    {QStringLiteral("question 1.0 s median"), QStringLiteral("answer n/a")});
    // The order by time is the question at 5 s, the line at 10 s, the line at 20 s, then the
    // question at 20 s and the one at 30 s. At equal times the line goes first and the question
    // follows it.
    const QByteArray expected = heading.toUtf8() + fixedIntro +
                                "> ❓ **Question to class [10:05:05], Teacher:** Before?\n"
                                "> 💡 **Answer:** Answer to Before? _(answer in 1.3 s)_\n\n"
                                "**[10:05:10] Teacher:** Welcome back.\n\n"
                                "**[10:05:20] Student 2 (?):** Why is the sky blue?\n\n"
                                "> ❓ **Student question [10:05:20], Mira:** At the line?\n"
                                "> 💡 **Answer:** Answer to At the line?\n\n"
                                "> ❓ **Question to class [10:05:30], Teacher:** After?\n"
                                "> 💡 **Answer:** Answer to After?\n\n"
                                "\n---\n\n## Summary\n\n## Key points\n- light\n\n"
                                "[All questions asked in Physics 101](Questions.md)\n"
                                "\n## Timing\n\n- question 1.0 s median\n- answer n/a\n";
    // Compared as std::string so that a failed check prints readable text.
    EXPECT_EQ(read(writer.url()).toStdString(), expected.toStdString());
    // Checked after finalize, since the rewritten file must be as private as the first: read and
    // write for the owner only.
    EXPECT_EQ(modeOf(writer.url()), 0600u);
}

// No summary and an empty summary differ: without a value the section is left out, while an empty
// string still writes the rule, the heading and the blank lines. An empty timing list leaves its
// section out. The link to the question log is there in each case.
TEST_F(TranscriptWriterTest, SummaryAndTimingSectionsFollowWhatIsGiven) {
    const QString head = TranscriptWriter::header(QStringLiteral("C"), at(0));
    const QString link = QStringLiteral("[All questions asked in C](Questions.md)\n");
    const struct {
        std::optional<QString> summary;
        QStringList timing;
        QString tail;
    } cases[] = {
        {std::nullopt, {}, link},
        {QString(), {}, QStringLiteral("\n---\n\n## Summary\n\n\n\n") + link},
        {std::nullopt, {QStringLiteral("t")}, link + QStringLiteral("\n## Timing\n\n- t\n")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            TranscriptWriter::finalText(head, {}, {}, c.summary, c.timing, QStringLiteral("C")),
            head + c.tail);
    }
}

TEST_F(TranscriptWriterTest, AnswerTimeUsesAPointUnderACommaLocale) {
    // German writes a decimal comma. The file text must not follow it, so 2.04 has to come out as
    // "2.0".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DetectionRecord r = record(0, QStringLiteral("Q"));
    r.latencyToAnswer = 2.04;
    EXPECT_TRUE(
        TranscriptWriter::questionBlock(r).contains(QStringLiteral(" _(answer in 2.0 s)_")));
}

TEST_F(TranscriptWriterTest, SuffixesNeverOverwriteAndLinksAreNotFollowed) {
    TranscriptWriter first(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"), at(0));
    // A link planted at the next name, pointing at a file that must stay untouched.
    const QString victim = test::TestHome::path() + QStringLiteral("/victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    ASSERT_EQ(
        ::symlink(
            QFile::encodeName(victim).constData(),
            QFile::encodeName(folder() + QStringLiteral("/2026-03-04-1005-2.md")).constData()),
        0);
    // Thirty and 59 seconds past the start are the same minute, so both writers want the name the
    // first one has. The link counts as taken though no transcript is behind it, which leaves -3
    // and -4.
    TranscriptWriter third(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"), at(30));
    TranscriptWriter fourth(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"), at(59));

    EXPECT_EQ(QFileInfo(third.url()).fileName(), QStringLiteral("2026-03-04-1005-3.md"));
    EXPECT_EQ(QFileInfo(fourth.url()).fileName(), QStringLiteral("2026-03-04-1005-4.md"));
    EXPECT_EQ(read(victim), QByteArray("keep"));
    for (const TranscriptWriter* w : {&first, &third, &fourth})
        EXPECT_EQ(modeOf(w->url()), 0600u);
    first.appendSegment(at(1), QStringLiteral("Teacher"), QStringLiteral("one"));
    EXPECT_TRUE(read(first.url()).endsWith("**[10:05:01] Teacher:** one\n\n"));
    // Writers of the same minute have separate files, so a line for one must not turn up in
    // another.
    EXPECT_FALSE(read(third.url()).contains("one"));
}

TEST_F(TranscriptWriterTest, FolderFailuresThrowForTheUser) {
    // A file where the class folder should be.
    QDir().mkpath(TranscriptFolder::path());
    QFile blocker(TranscriptFolder::path(QStringLiteral("Blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The first name meets the plain file made above. The next two would lead out of the
    // transcripts folder, and the empty one names no class folder at all.
    for (const QString& name : {QStringLiteral("Blocked"), QStringLiteral("../Elsewhere"),
                                QStringLiteral(".."), QString()}) {
        try {
            TranscriptWriter writer(QStringLiteral("C"), name, at(0));
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << name.toStdString();
        } catch (const TranscriptWriterError& error) {
            EXPECT_EQ(error.kind(), TranscriptWriterError::Kind::folder);
            EXPECT_FALSE(error.description().isEmpty());
        }
    }
}

TEST_F(TranscriptWriterTest, AFolderThatTakesNoFilesFailsTheStart) {
    // The class folder is a link to a folder where no file can be made, whoever runs this.
    QDir().mkpath(TranscriptFolder::path());
    // The kernel lets no one create files in this directory, not even root, which plain
    // permissions would not stop. As the link leads to a real directory, the folder step passes
    // and the failure comes from making the file, hence fileWrite and not folder.
    ASSERT_EQ(::symlink("/proc/self/fdinfo", QFile::encodeName(folder()).constData()), 0);
    try {
        TranscriptWriter writer(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"),
                                at(0));
        ADD_FAILURE();
    } catch (const TranscriptWriterError& error) {
        EXPECT_EQ(error.kind(), TranscriptWriterError::Kind::fileWrite);
        EXPECT_EQ(error.description(), QStringLiteral("The file couldn’t be saved."));
    }
}

TEST_F(TranscriptWriterTest, AppendsAfterTheEndDoNothing) {
    TranscriptWriter writer(QStringLiteral("C"), QStringLiteral("C"), at(0));
    writer.appendSegment(at(1), QStringLiteral("Teacher"), QStringLiteral("live"));
    writer.appendQuestion(record(2, QStringLiteral("Live?")));
    EXPECT_TRUE(
        read(writer.url()).contains("> ❓ **Question to class [10:05:02], Teacher:** Live?"));

    // Finalize writes from what it is given and not from what was appended live. With no segments
    // or records, the live line is gone.
    writer.finalize({}, {}, std::nullopt, {});
    const QByteArray final = read(writer.url());
    EXPECT_FALSE(final.contains("live"));
    writer.appendSegment(at(3), QStringLiteral("Teacher"), QStringLiteral("late"));
    writer.appendQuestion(record(4, QStringLiteral("Late?")));
    // The whole file is compared, so not even one byte may be added after the end.
    EXPECT_EQ(read(writer.url()), final);

    // The first file has this name already, so this writer gets its own and the two checks don't
    // mix. Closing without finalize leaves what was there, here the header alone.
    TranscriptWriter closed(QStringLiteral("C"), QStringLiteral("C"), at(0));
    closed.close();
    closed.appendSegment(at(3), QStringLiteral("Teacher"), QStringLiteral("late"));
    EXPECT_EQ(read(closed.url()), TranscriptWriter::header(QStringLiteral("C"), at(0)).toUtf8());
}

TEST_F(TranscriptWriterTest, QuestionLogGetsOneHeadingAndAnEntryPerQuestion) {
    const QString log = folder() + QStringLiteral("/Questions.md");
    {
        TranscriptWriter writer(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"),
                                at(0));
        DetectionRecord student = record(5, QStringLiteral("Why?"), true);
        // A dismissed question still goes into the log and is only marked there.
        student.dismissed = true;
        writer.appendToClassQuestionLog(student);
        writer.close(); // the log works without the transcript open
        writer.appendToClassQuestionLog(record(6, QStringLiteral("How?")));
    }
    EXPECT_EQ(modeOf(log), 0600u);
    // Starts a minute later, so its transcript is named 1006 and its entry must link there. The
    // log exists by now, so no second heading is written.
    TranscriptWriter next(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"), at(60));
    next.appendToClassQuestionLog(record(61, QStringLiteral("When?")));

    // Only the date part is pinned; the whole stamp is taken from the code that formats it.
    const QString date5 = TranscriptDates::logEntry(at(5));
    EXPECT_TRUE(date5.contains(QStringLiteral("Mar 4, 2026"))) << date5.toStdString();
    // One heading, then the entries in the order they were added. Each links to its transcript by
    // file name alone, which works because both files are in the same folder.
    const QString expected =
        QStringLiteral("# Questions — Physics 101\n\n") + QStringLiteral("- **") + date5 +
        QStringLiteral("** · Mira (student): Why?\n  - Answer to Why? _(dismissed)_ — "
                       "[transcript](2026-03-04-1005.md)\n") +
        QStringLiteral("- **") + TranscriptDates::logEntry(at(6)) +
        QStringLiteral(
            "** · Teacher: How?\n  - Answer to How? — [transcript](2026-03-04-1005.md)\n") +
        QStringLiteral("- **") + TranscriptDates::logEntry(at(61)) +
        QStringLiteral(
            "** · Teacher: When?\n  - Answer to When? — [transcript](2026-03-04-1006.md)\n");
    EXPECT_EQ(QString::fromUtf8(read(log)).toStdString(), expected.toStdString());
}

TEST_F(TranscriptWriterTest, QuestionLogIsNeverWrittenThroughALink) {
    // The folder is made by hand, since the link has to be in it before the first log entry is
    // written.
    QDir().mkpath(folder());
    const QString victim = test::TestHome::path() + QStringLiteral("/victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(folder() + QStringLiteral("/Questions.md")).constData()),
              0);
    TranscriptWriter writer(QStringLiteral("Physics 101"), QStringLiteral("Physics 101"), at(0));
    // The entry is given up without an exception, so a log that can't be written does not end the
    // lecture.
    writer.appendToClassQuestionLog(record(1, QStringLiteral("Q")));
    EXPECT_EQ(read(victim), QByteArray("keep"));
}

TEST_F(TranscriptWriterTest, RewriteReplacesAPlantedLinkInsteadOfFollowingIt) {
    TranscriptWriter writer(QStringLiteral("C"), QStringLiteral("C"), at(0));
    const QString victim = test::TestHome::path() + QStringLiteral("/victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // The writer's file is swapped for a link while the writer is still in use, so the check it
    // made when it created the file no longer helps.
    ASSERT_EQ(::unlink(QFile::encodeName(writer.url()).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(writer.url()).constData()),
              0);
    writer.finalize({}, {}, std::nullopt, {});
    EXPECT_EQ(read(victim), QByteArray("keep"));
    // The name must hold a real file again with owner-only access: the rewrite takes the link's
    // place and does not write through it.
    EXPECT_FALSE(QFileInfo(writer.url()).isSymLink());
    EXPECT_EQ(modeOf(writer.url()), 0600u);
}

// A stretch without audio is written when it ends, and the final text places it among the
// lines by when it began: after the lines begun before it, beside a question asked then.
TEST_F(TranscriptWriterTest, MissingAudioIsNotedWhereItBegan) {
    TranscriptWriter writer(QStringLiteral("C"), QStringLiteral("C"), at(0));
    const QByteArray head = read(writer.url());
    writer.appendSegment(at(10), QStringLiteral("Teacher"), QStringLiteral("Before."));
    // Written live with both its start and its end, after the lines already in the file.
    writer.appendGap(at(12), at(17));
    const QByteArray line = "_[10:05:12–10:05:17] Audio missing: the microphone stopped._\n\n";
    EXPECT_EQ(read(writer.url()), head + "**[10:05:10] Teacher:** Before.\n\n" + line);

    // A line begun just before the microphone went is finalised after the gap was written.
    writer.finalize({segment(0, 10, QStringLiteral("Teacher"), 0.9, QStringLiteral("Before.")),
                     segment(1, 11, QStringLiteral("Teacher"), 0.9, QStringLiteral("Cut off.")),
                     segment(2, 18, QStringLiteral("Teacher"), 0.9, QStringLiteral("After."))},
                    {record(12, QStringLiteral("Asked then?"))}, std::nullopt, {});
    // Finalize is not given the gap, so the writer must have kept it. By start time it belongs
    // after the line at 11 s and before the one at 18 s; the question asked at the same 12 s comes
    // before it.
    EXPECT_EQ(QString::fromUtf8(read(writer.url())).toStdString(),
              QString::fromUtf8(head +
                                "**[10:05:10] Teacher:** Before.\n\n"
                                "**[10:05:11] Teacher:** Cut off.\n\n"
                                "> ❓ **Question to class [10:05:12], Teacher:** Asked then?\n"
                                "> 💡 **Answer:** Answer to Asked then?\n\n" +
                                line +
                                "**[10:05:18] Teacher:** After.\n\n"
                                "[All questions asked in C](Questions.md)\n")
                  .toStdString());
}

// A start that failed takes its transcript back, but only the file it made.
TEST_F(TranscriptWriterTest, DiscardRemovesOnlyTheFileItMade) {
    enum class Then { leftAlone, replacedByAFile, replacedByALink };
    for (const Then then : {Then::leftAlone, Then::replacedByAFile, Then::replacedByALink}) {
        // Each pass gets a fresh home, so the writer takes the same name and the files of the pass
        // before can't affect the result.
        test::TestHome::reset();
        TranscriptWriter writer(QStringLiteral("C"), QStringLiteral("C"), at(0));
        const QByteArray path = QFile::encodeName(writer.url());
        const QString other = test::TestHome::path() + QStringLiteral("/other");
        {
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        // In both replaced cases something else now has the writer's name. Discard must notice
        // that and leave it, so going by the name alone would not do.
        if (then != Then::leftAlone) {
            ASSERT_EQ(::unlink(path.constData()), 0);
            if (then == Then::replacedByAFile)
                ASSERT_TRUE(QFile::copy(other, writer.url()));
            else
                ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), path.constData()), 0);
        }
        writer.discard();
        EXPECT_FALSE(writer.isOpen());
        // exists() follows a link and reports on its target, so isSymLink is asked too; together
        // they tell whether anything is left under the name.
        EXPECT_EQ(QFileInfo::exists(writer.url()) || QFileInfo(writer.url()).isSymLink(),
                  then != Then::leftAlone);
        EXPECT_EQ(read(other), QByteArray("keep"));
        // Discarded is done: nothing comes back.
        writer.appendSegment(at(1), QStringLiteral("Teacher"), QStringLiteral("late"));
        // A late line must not make the file again after it was removed.
        EXPECT_EQ(QFileInfo::exists(writer.url()), then != Then::leftAlone);
    }
}

TEST_F(TranscriptWriterTest, RowTimesFollowTheLocale) {
    // The American time has a narrow no-break space, U+202F, before "AM"; an ordinary space there
    // would not match. The other two locales use the 24-hour clock.
    const struct {
        QLocale locale;
        QString time;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("10:05:09\u202FAM")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("10:05:09")},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("10:05:09")},
    };
    for (const auto& c : cases) {
        // Changes the default for the whole process; TearDown puts the saved one back.
        QLocale::setDefault(c.locale);
        // The file texts stay fixed whatever the locale.
        EXPECT_EQ(TranscriptDates::clock(at(9)), QStringLiteral("10:05:09"));
        EXPECT_EQ(TranscriptDates::fileStamp(at(9)), QStringLiteral("2026-03-04-1005"));
        EXPECT_EQ(TranscriptDates::rowTime(at(9)), c.time) << c.locale.name().toStdString();
    }
}
