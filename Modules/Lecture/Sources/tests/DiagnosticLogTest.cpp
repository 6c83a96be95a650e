/*
 * Exercises a log writer that adds time-stamped lines to named files in one folder, and judges it
 * by what is then on disk. The fixture gives each test a reset home, and its helpers build paths,
 * split a log into lines and read permission bits. The tests go from ordinary writing and the
 * stamp's form, through many threads writing at once, to places where no line can be written. In
 * those last cases append has to come back quietly and leave what stood there untouched.
 */
#include "DiagnosticLog.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace quorb;
using namespace quorb::lecture;

namespace {

class DiagnosticLogTest : public ::testing::Test {
protected:
    // The tests count lines and one asserts that the folder is missing, so nothing may be left
    // over from the test before.
    void SetUp() override { test::TestHome::reset(); }

    static QString file(const QString& name) {
        return DiagnosticLog::folder() + QLatin1Char('/') + name;
    }

    // A text that ends in a line feed splits into one empty piece too many, which is checked and
    // then dropped: "a\nb\n" gives a, b and an empty piece, and two lines are returned. A file
    // that cannot be opened gives an empty list, so the callers' size checks fail on it.
    static QList<QByteArray> lines(const QString& name) {
        QFile f(file(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> out = f.readAll().split('\n');
        EXPECT_TRUE(out.last().isEmpty()) << "the file does not end with a line feed";
        out.removeLast();
        return out;
    }

    // Zero stands for a path that stat cannot reach, and equals none of the expected modes. The
    // mask keeps the set-ID and sticky bits beside the nine permission bits, so a stray one of
    // those fails the comparison too.
    static unsigned mode(const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }
};

const QRegularExpression
    stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));

} // namespace

TEST_F(DiagnosticLogTest, FirstLineMakesAPrivateFolderAndFile) {
    EXPECT_EQ(DiagnosticLog::folder(),
              test::TestHome::path() + QStringLiteral("/.local/state/Tembrel"));
    // The folder has to be missing first, or the modes below could be those of an older folder and
    // not of the one append makes.
    ASSERT_FALSE(QFile::exists(DiagnosticLog::folder()));
    DiagnosticLog::append(QStringLiteral("detect lane=fast outcome=answered"),
                          DiagnosticLog::latencyLog);
    EXPECT_EQ(mode(DiagnosticLog::folder()), 0700u);
    EXPECT_EQ(mode(file(QStringLiteral("latency.log"))), 0600u);
    const auto written = lines(QStringLiteral("latency.log"));
    ASSERT_EQ(written.size(), 1);
    const QString line = QString::fromUtf8(written.first());
    // The stamp has no blank in it, so the first blank is where the message begins.
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    EXPECT_TRUE(stamp.match(line.left(blank)).hasMatch()) << line.toStdString();
    EXPECT_EQ(line.mid(blank + 1), QStringLiteral("detect lane=fast outcome=answered"));

    // Later lines go after the earlier ones; an empty message is a stamp and a blank; text is
    // written as given, line feeds and all.
    DiagnosticLog::append(QString(), DiagnosticLog::latencyLog);
    DiagnosticLog::append(QStringLiteral("héllo\nworld"), DiagnosticLog::latencyLog);
    const auto all = lines(QStringLiteral("latency.log"));
    // Three calls give four lines, because the line feed inside the last message splits it in two.
    // The second half, "world", has no stamp of its own.
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(all[0].endsWith("outcome=answered"));
    EXPECT_TRUE(all[1].endsWith("Z ")) << all[1].toStdString();
    EXPECT_TRUE(all[2].endsWith(" h\xc3\xa9llo"));
    EXPECT_EQ(all[3], QByteArray("world"));
}

TEST_F(DiagnosticLogTest, StampIsUtcWithMillisecondsInAnyZone) {
    // Tokyo is nine hours ahead of UTC, so 23:05 there is 14:05 on the same day. The 7
    // milliseconds must be padded to 007.
    const QDateTime local(QDate(2026, 3, 4), QTime(23, 5, 6, 7), QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(DiagnosticLog::timeStamp(local), QStringLiteral("2026-03-04T14:05:06.007Z"));
    // A time on the whole second must still show its three zeros.
    const QDateTime whole(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(DiagnosticLog::timeStamp(whole), QStringLiteral("2026-01-01T00:00:00.000Z"));
}

TEST_F(DiagnosticLogTest, ConcurrentWritersLeaveWholeLinesOnly) {
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The number t is captured by value, since the loop changes its own t while the threads
        // already run.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                DiagnosticLog::append(QStringLiteral("writer %1 line %2 %3")
                                          .arg(t)
                                          .arg(i)
                                          .arg(QString(40, QLatin1Char('x'))),
                                      DiagnosticLog::notchLog);
            }
        });
    }
    // The file is complete only after every join, and destroying a std::thread that is still
    // joinable would end the program.
    for (auto& worker : workers)
        worker.join();
    const auto written = lines(QStringLiteral("notch.log"));
    ASSERT_EQ(written.size(), threads * perThread);
    // One digit is enough for the writer, as the threads count from 0 to 7; ten or more would need
    // a wider group. The anchors and the run of 40 x catch a line that was cut short or mixed with
    // another.
    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z writer (\\d) line (\\d+) x{40}$"));
    // Keys such as 3/17 name the writer and its line. The right count alone would also be reached
    // if one line came twice and another were lost, so all 4000 keys must differ.
    QSet<QString> seen;
    for (const QByteArray& line : written) {
        const auto match = shape.match(QString::fromUtf8(line));
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        seen.insert(match.captured(1) + QLatin1Char('/') + match.captured(2));
    }
    EXPECT_EQ(seen.size(), threads * perThread);
}

TEST_F(DiagnosticLogTest, FailuresStaySilent) {
    // A folder in place of the file: the line is lost, nothing else happens.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("notch.log"))));
    DiagnosticLog::append(QStringLiteral("lost"), DiagnosticLog::notchLog);
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("notch.log"))).isDir());

    // A file in place of the folder.
    test::TestHome::reset();
    // Only the parent is made, which leaves the folder's own path free for an ordinary file.
    QDir().mkpath(QFileInfo(DiagnosticLog::folder()).path());
    QFile blocker(DiagnosticLog::folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DiagnosticLog::append(QStringLiteral("lost"), DiagnosticLog::latencyLog);
    EXPECT_EQ(QFileInfo(DiagnosticLog::folder()).size(), 0);

    // Once the folder is free again, the next call writes.
    QFile::remove(DiagnosticLog::folder());
    // This call has to make the folder itself, so an earlier failure must not keep later lines
    // from being written.
    DiagnosticLog::append(QStringLiteral("back"), DiagnosticLog::latencyLog);
    EXPECT_EQ(lines(QStringLiteral("latency.log")).size(), 1);
}

// A link put at a log file's name is never written through (the line would land in whatever it
// leads to, or create the file it names), and a FIFO there never holds the writer: the line is
// lost, and everything stays as it was.
TEST_F(DiagnosticLogTest, ALinkOrAFifoInAFilesPlaceIsNeverWrittenTo) {
    ASSERT_TRUE(QDir().mkpath(DiagnosticLog::folder()));
    const QString target = test::TestHome::path() + QStringLiteral("/elsewhere");
    {
        // Within this block the name means the QFile and hides the fixture's helper. Leaving the
        // block closes the file, so its text is on disk before append runs.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    const QString nowhere = test::TestHome::path() + QStringLiteral("/nowhere");
    ASSERT_TRUE(QFile::link(target, file(DiagnosticLog::latencyLog)));
    ASSERT_TRUE(QFile::link(nowhere, file(DiagnosticLog::notchLog)));
    DiagnosticLog::append(QStringLiteral("lost"), DiagnosticLog::latencyLog);
    DiagnosticLog::append(QStringLiteral("lost"), DiagnosticLog::notchLog);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept\n");
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // This removes the link and not its target, and mkfifo needs the name to be free.
    ASSERT_TRUE(QFile::remove(file(DiagnosticLog::latencyLog)));
    // No reader ever comes: a blocking open would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(DiagnosticLog::latencyLog)).constData(), 0600), 0);
    DiagnosticLog::append(QStringLiteral("lost"), DiagnosticLog::latencyLog);
    struct stat info {};
    // lstat looks at the name itself and follows no link, so this shows that the FIFO is still
    // there and was not replaced by a file.
    ASSERT_EQ(::lstat(QFile::encodeName(file(DiagnosticLog::latencyLog)).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
