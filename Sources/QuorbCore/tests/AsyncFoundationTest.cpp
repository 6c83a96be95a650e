/*
 * Exercises the event-loop building blocks (sleeping, awaiting a signal, cancelling, streaming
 * lines, merging requests) and the preferences store on real files. `runAsync` drives a coroutine
 * to its end and gives an outcome with a value or an error, so single-shot timers set beforehand
 * fire while it runs. The preferences tests use suite names of their own, except the one on the
 * standard file, and look at the files behind the store as well as at its answers.
 */
#include "AsyncTest.h"
#include "AwaitSignal.h"
#include "CategoryWarnings.h"
#include "ContinuousClock.h"
#include "LineStream.h"
#include "Logging.h"
#include "OncePerTurn.h"
#include "Preferences.h"
#include "QuorbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace quorb;
using quorb::test::runAsync;

TEST(ContinuousClockTest, SleepsForTheDuration) {
    const double start = ContinuousClock::now();
    auto outcome = runAsync(ContinuousClock::sleep(0.05, {}));
    EXPECT_TRUE(outcome.ok());
    // The bound lies 1 ms under the 50 ms asked for, so a wake-up that is a hair early does not
    // fail the test.
    EXPECT_GE(ContinuousClock::now() - start, 0.049);
}

TEST(ContinuousClockTest, CancellationWakesAWaitAtOnce) {
    CancelToken cancel;
    // The lambda holds a copy of the token; copies share one state, which is how this call reaches
    // the wait below.
    QTimer::singleShot(20, [cancel] { cancel.cancel(); });
    QElapsedTimer clock;
    clock.start();
    auto outcome = runAsync(ContinuousClock::sleep(3600, cancel));
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
    // Only the token can end an hour's sleep this soon. Five seconds leaves room for a slow
    // machine and is still far from 3600.
    EXPECT_LT(clock.elapsed(), 5000);
    // An already cancelled token never waits.
    EXPECT_TRUE(runAsync(ContinuousClock::sleep(3600, cancel)).errorAs<Cancelled>().has_value());
}

// The signal comes in the same turn as the timeout, after the wait took the timeout: the queued
// wake-up it leaves behind must reach nothing (under AddressSanitizer, a freed wait would show).
TEST(AwaitSignalTest, ASignalQueuedAsTheTimeoutEndsTheWaitReachesNothing) {
    using namespace std::chrono_literals;
    for (int round = 0; round < 3; ++round) {
        WakeRelay sender;
        QTimer early;
        early.setSingleShot(true);
        early.setTimerType(Qt::PreciseTimer);
        QObject::connect(&early, &QTimer::timeout, &sender, &WakeRelay::fired);
        // Due long before the 30 ms timeout, but the signal cannot be emitted until the loop
        // turns, which the blocked thread below prevents.
        early.start(1);
        QElapsedTimer clock;
        clock.start();
        // A QCoro task runs at once up to its first suspension, so the wait is already armed when
        // the thread blocks for 80 ms, and the 1 ms timer and the 30 ms timeout both expire
        // without a loop turn between them. The sender is a parameter and not a capture, so the
        // pointer lives in the coroutine's own frame.
        auto outcome = runAsync([](WakeRelay* from) -> QCoro::Task<void> {
            auto waiting = awaitSignalFor(from, &WakeRelay::fired, 30ms);
            // Both timers are due when the loop next turns: the signal's first, then the timeout.
            std::this_thread::sleep_for(80ms);
            co_await std::move(waiting);
        }(&sender));
        EXPECT_TRUE(outcome.ok()) << round;
        // Turns the loop while the sender is still alive, so that a wake-up left in the queue is
        // delivered here.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        // A wait that is due ends by its timeout alone.
        clock.restart();
        EXPECT_TRUE(runAsync(awaitSignalFor(&sender, &WakeRelay::fired, 20ms)).ok());
        // The single-shot timer is spent and nothing emits the signal now. An end well before the
        // 20 ms are over would mean that a stale wake-up had reached this new wait.
        EXPECT_GE(clock.elapsed(), 15) << round;
    }
}

TEST(CancelTokenTest, ChildFollowsParentButNotTheOtherWay) {
    CancelToken parent;
    CancelToken child = parent.child();
    child.cancel();
    EXPECT_FALSE(parent.isCancelled());
    // A fresh child is needed: the first is cancelled already and could not show that the parent's
    // cancellation is passed down.
    CancelToken second = parent.child();
    parent.cancel();
    EXPECT_TRUE(second.isCancelled());
}

TEST(CancelTokenTest, EitherFiresWithEachSideAndLeavesBothAlone) {
    for (const bool first : {true, false}) {
        CancelToken a;
        CancelToken b;
        const CancelToken both = either(a, b);
        EXPECT_FALSE(both.isCancelled());
        (first ? a : b).cancel();
        EXPECT_TRUE(both.isCancelled()) << first;
        // Cancellation flows into the combined token but not through it to the other side.
        EXPECT_FALSE((first ? b : a).isCancelled()) << first;
    }
    CancelToken gone;
    gone.cancel();
    // A side that was cancelled before the call counts at once, with no later event to trigger it.
    EXPECT_TRUE(either(CancelToken(), gone).isCancelled());
}

namespace {
// An empty optional marks the end, so an empty line does not stop the loop. An error from the
// writer leaves through `co_await`, and the lines gathered so far are lost with it. The stream is
// taken by reference and must outlive the task.
QCoro::Task<QStringList> drain(LineStream& stream) {
    QStringList out;
    while (auto line = co_await stream.next())
        out << *line;
    co_return out;
}
} // namespace

TEST(LineStreamTest, DeliversLinesAsTheyArriveThenEnds) {
    auto [stream, writer] = LineStream::create();
    QTimer::singleShot(5, [writer] { writer.yield(QStringLiteral("a")); });
    // The last line and the end come in the same turn; the line must still be delivered before the
    // end is.
    QTimer::singleShot(10, [writer] {
        writer.yield(QStringLiteral("b"));
        writer.finish();
    });
    auto outcome = runAsync(drain(stream));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(LineStreamTest, EndsWithTheWritersErrorAfterTheLinesBeforeIt) {
    auto [stream, writer] = LineStream::create();
    writer.yield(QStringLiteral("one"));
    // Nothing has been read yet, so the error has to queue behind the line: the first `next` gives
    // "one" and the second throws.
    writer.fail(std::make_exception_ptr(QuorbError::server(QStringLiteral("cut"))));
    EXPECT_EQ(*runAsync(stream.next()).value, std::optional<QString>(QStringLiteral("one")));
    EXPECT_EQ(runAsync(stream.next()).errorAs<QuorbError>(),
              QuorbError::server(QStringLiteral("cut")));
}

TEST(LineStreamTest, DroppingTheStreamStopsTheReaderOnce) {
    int stops = 0;
    // Declared outside the block so that the writer outlives the stream and can be used after it
    // is gone.
    LineWriter writer;
    {
        auto [stream, w] = LineStream::create();
        writer = w;
        writer.onTermination([&] { ++stops; });
        // A line that nobody read must not hold back the termination callback when the stream
        // goes.
        writer.yield(QStringLiteral("unread"));
    }
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(writer.isStopped());
    writer.yield(QStringLiteral("late")); // ignored, no crash
    writer.fail(std::make_exception_ptr(QuorbError::server(QStringLiteral("late"))));
    // Failing after the stop must not count as a second termination, so the callback keeps its
    // single call.
    EXPECT_EQ(stops, 1);
}

TEST(LineStreamTest, CancellingTheConsumerStopsTheStreamWithoutItsError) {
    auto [stream, writer] = LineStream::create();
    bool stopped = false;
    writer.onTermination([&] { stopped = true; });
    CancelToken cancel;
    QTimer::singleShot(10, [cancel] { cancel.cancel(); });
    auto outcome = runAsync(stream.next(cancel));
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
    EXPECT_TRUE(stopped);
    // Cancelling the read has ended the stream for good, so this error is not kept for a later
    // reader.
    writer.fail(std::make_exception_ptr(QuorbError::server(QStringLiteral("after"))));
    auto after = runAsync(stream.next());
    ASSERT_TRUE(after.ok());
    // Two optionals are nested here: the outer one is the outcome's value, the inner one is the
    // line, and an empty line slot means a plain end of the stream.
    EXPECT_FALSE(after.value->has_value());
}

TEST(OncePerTurnTest, ABurstRunsOnceAtTheNextTurnAndNothingAfterTheOwnerGoes) {
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    OncePerTurn later(owner.get(), [&] { ++runs; });
    later.request();
    later.request();
    // A request only schedules the run, so nothing has happened within the same turn.
    EXPECT_EQ(runs, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    // The first run must clear the pending mark, or this request would be taken for part of the
    // old burst and dropped.
    later.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);

    // This run is still pending when its owner is destroyed and must be dropped. `later` itself
    // lives on, so the request after that checks that it stays inert too; the count remains 2.
    later.request();
    owner.reset();
    QCoreApplication::processEvents();
    later.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
}

TEST(PreferencesTest, KeepsKindsApart) {
    {
        // This store is gone before the next one opens the same suite, so the checks below read
        // values that outlived the object which set them.
        Preferences prefs(QStringLiteral("kinds"));
        prefs.setValue(QStringLiteral("quorb.flag"), true);
        prefs.setValue(QStringLiteral("quorb.number"), 1);
        prefs.setValue(QStringLiteral("quorb.text"), QStringLiteral("true"));
    }
    Preferences prefs(QStringLiteral("kinds"));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("quorb.flag")), true);
    // Kinds are not converted: the number 1 is not read as true, and neither is the text "true"
    // further down.
    EXPECT_EQ(prefs.boolValue(QStringLiteral("quorb.number")), std::nullopt);
    EXPECT_EQ(prefs.numberValue(QStringLiteral("quorb.number")), 1.0);
    EXPECT_EQ(prefs.boolValue(QStringLiteral("quorb.text")), std::nullopt);
    EXPECT_EQ(prefs.stringValue(QStringLiteral("quorb.text")), QStringLiteral("true"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("quorb.absent")));
    prefs.remove(QStringLiteral("quorb.flag"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("quorb.flag")));
}

TEST(PreferencesTest, DamagedFileIsMovedAsideThenDefaultsApply) {
    // Not JSON at all, and JSON that is no object: either would be lost to the next write.
    const QByteArray damaged[] = {"{\"quorb.keepRunning\": tru", "[true]"};
    int n = 0;
    for (const QByteArray& bytes : damaged) {
        const QString suite = QStringLiteral("damaged-%1").arg(n++);
        QString path;
        {
            // Opened just to learn which path the suite maps to. The damaged bytes are then
            // written there directly, for a second store to find.
            Preferences prefs(suite);
            path = prefs.fileName();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();

        Preferences prefs(suite);
        EXPECT_FALSE(prefs.contains(QStringLiteral("quorb.keepRunning"))) << bytes.constData();
        prefs.setValue(QStringLiteral("quorb.after"), false);
        EXPECT_EQ(prefs.boolValue(QStringLiteral("quorb.after")), false);

        const QFileInfo info(path);
        const QStringList aside = info.dir().entryList({info.fileName() + ".damaged-*"});
        // Exactly one copy is expected, so the folder must hold none for this suite from an
        // earlier run.
        ASSERT_EQ(aside.size(), 1) << bytes.constData();
        // The suffix has a fixed shape: eight digits, `T`, six digits, a dot, three digits and
        // `Z`. Anchoring refuses anything after it.
        EXPECT_TRUE(QRegularExpression(
                        QRegularExpression::anchoredPattern(R"(.*\.damaged-\d{8}T\d{6}\.\d{3}Z)"))
                        .match(aside.first())
                        .hasMatch())
            << aside.first().toStdString();
        QFile kept(info.dir().filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        struct stat keptInfo {};
        ASSERT_EQ(::stat(QFile::encodeName(kept.fileName()).constData(), &keptInfo), 0);
        // The mask drops the file type bits and leaves the permissions: reading and writing for
        // the owner alone.
        EXPECT_EQ(keptInfo.st_mode & 0777, 0600u);
        // The new file reads back whole.
        QFile now(path);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(now.readAll()).isObject());
    }
}

namespace {

QString preferencesFile(const QString& suite) {
    return Preferences(suite).fileName();
}

// `lstat` does not follow a link, so a link reports itself and not its target. A failed call gives
// 0, which is neither a regular file nor a link to the `S_IS…` checks.
mode_t lstatMode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

// Preferences kept elsewhere (dotfiles) through a link: a damaged file's bytes are kept in a copy
// of their own, the link stays and the new settings reach its target, whose mode is its own.
TEST(PreferencesTest, ADamagedFileReachedThroughALinkIsCopiedAndTheLinkKept) {
    const QString path = preferencesFile(QStringLiteral("linked"));
    const QString target =
        QFileInfo(path).dir().filePath(QStringLiteral("../dotfiles/quorb-linked.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    // Clears what opening the store or an earlier run may have left, since `QFile::link` fails
    // when the link's name is taken.
    QFile::remove(path);
    QFile::remove(target);
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"quorb.keepRunning\": tru");
    }
    // Deliberately different from the copy's 0600, so the check at the end can tell whether the
    // target's own mode was kept.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(target, path));

    {
        Preferences prefs(QStringLiteral("linked"));
        EXPECT_FALSE(prefs.contains(QStringLiteral("quorb.keepRunning")));
        prefs.setValue(QStringLiteral("quorb.after"), true);
    }
    const QFileInfo info(path);
    // `System` lists broken links as well, so a link that was moved aside in place of a copy would
    // be found here and then fail the regular-file check.
    const QStringList aside =
        info.dir().entryList({info.fileName() + ".damaged-*"}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(aside.size(), 1);
    const QString kept = info.dir().filePath(aside.first());
    ASSERT_TRUE(S_ISREG(lstatMode(kept))) << "the copy holds no bytes of its own";
    EXPECT_EQ(lstatMode(kept) & 0777, 0600u);
    QFile copy(kept);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "{\"quorb.keepRunning\": tru");

    // Had the store replaced the path with a new file, this would be a regular file and the target
    // would still hold the damaged bytes.
    EXPECT_TRUE(S_ISLNK(lstatMode(path)));
    EXPECT_EQ(lstatMode(target) & 0777, 0644u);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(written.readAll()).object().value("quorb.after"), true);
}

// A folder where the file should be: the settings cannot be saved, and the log says so once,
// naming the file and the reason.
TEST(PreferencesTest, AFileThatCannotBeWrittenIsLoggedOnceWithTheReason) {
    const QString path = preferencesFile(QStringLiteral("taken"));
    // A file cannot be opened for writing at a folder's path or renamed over it, and the child
    // inside keeps the folder from being removed as an empty one.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    // Installed before the store is opened, so that a warning from its very first write is caught.
    test::CategoryWarnings warnings(preferencesLog());
    {
        Preferences prefs(QStringLiteral("taken"));
        prefs.setValue(QStringLiteral("quorb.first"), true);
        prefs.setValue(QStringLiteral("quorb.second"), true);
        prefs.remove(QStringLiteral("quorb.first"));
    }
    Preferences(QStringLiteral("taken")).setValue(QStringLiteral("quorb.third"), true);
    const QStringList told = warnings.lines.filter(QStringLiteral("cannot be saved"));
    // Four changes through two stores fail to be saved, and a single line may tell of it: the
    // limit holds across store objects, not for each one.
    ASSERT_EQ(told.size(), 1) << warnings.lines.join('\n').toStdString();
    EXPECT_TRUE(told.first().contains(path)) << told.first().toStdString();
    // Looks for one word in any case, so the exact wording of the reason does not matter.
    EXPECT_TRUE(told.first().contains(QStringLiteral("directory"), Qt::CaseInsensitive))
        << told.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/inside")));
}

// The read made before the single-instance check: whatever the file holds, it changes nothing
// (a damaged file stays where it is for the store to move aside later).
TEST(PreferencesTest, PeekReadsTheStandardFileAndTouchesNothing) {
    const QString path = Preferences().fileName();
    QFile file(path);
    // This test works on the standard file and not on a suite of its own, so the bytes are kept
    // here and put back at the end.
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    // An `ASSERT_` macro returns from the function it stands in, which is this lambda: a failed
    // write is reported, but the test goes on.
    const auto write = [&](const QByteArray& bytes) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
    };
    const QString key = QStringLiteral("quorb.lecture.on");
    // A value comes back in the kind it was stored in, so "yes" stays text. A missing key, cut-off
    // JSON and JSON that is no object all give an invalid `QVariant`.
    const struct {
        QByteArray bytes;
        QVariant value;
    } cases[] = {
        {R"({"quorb.lecture.on": true})", QVariant(true)},
        {R"({"quorb.lecture.on": "yes"})", QVariant(QStringLiteral("yes"))},
        {R"({"quorb.other": true})", QVariant()},
        {R"({"quorb.lecture.on": tr)", QVariant()},
        {"[true]", QVariant()},
    };
    for (const auto& c : cases) {
        write(c.bytes);
        const QVariant value = Preferences::peek(key);
        // `QVariant` compares numbers of different types by value, so equality alone would not
        // prove that the kind is the same.
        EXPECT_EQ(value.typeId(), c.value.typeId()) << c.bytes.constData();
        EXPECT_EQ(value, c.value) << c.bytes.constData();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
        file.close();
        const QFileInfo info(path);
        EXPECT_EQ(info.dir().entryList({info.fileName() + ".damaged-*"}), QStringList())
            << c.bytes.constData();
    }
    QFile::remove(path);
    // With no file at all the answer is invalid too, and asking must not create one.
    EXPECT_EQ(Preferences::peek(key), QVariant());
    EXPECT_FALSE(QFileInfo::exists(path));
    // Empty bytes stand for a missing file and for an empty one; in both cases the file stays
    // removed.
    if (!before.isEmpty())
        write(before);
}
