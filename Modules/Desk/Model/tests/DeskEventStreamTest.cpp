/*
 * Tests the pair that DeskEventStream::create returns: a writer that yields batches, finishes or
 * fails, and a stream whose next() hands them out one by one. An empty result from next() means
 * the end.
 */
#include "DeskEventStream.h"
#include "AsyncTest.h"

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::runAsync;

namespace {

DeskEvents batch(const QString& cursor) {
    DeskEvents e;
    e.cursor = cursor;
    return e;
}

// The stream is held by reference, so it must outlive this task.
QCoro::Task<QStringList> drain(DeskEventStream& stream) {
    QStringList cursors;
    while (auto e = co_await stream.next())
        cursors.append(e->cursor.value_or(QString()));
    co_return cursors;
}

} // namespace

TEST(DeskEventStreamTest, DeliversInOrderThenEnds) {
    auto [stream, writer] = DeskEventStream::create();
    writer.yield(batch("1"));
    // The timer fires once the event loop runs, so "1" is already buffered while "2" arrives
    // later. A batch yielded after finish is dropped.
    QTimer::singleShot(0, [writer] {
        writer.yield(batch("2"));
        writer.finish();
        writer.yield(batch("late"));
    });
    const auto out = runAsync(drain(stream));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out.value, (QStringList{"1", "2"}));
}

TEST(DeskEventStreamTest, EndsWithTheWritersErrorAfterTheBufferedBatches) {
    auto [stream, writer] = DeskEventStream::create();
    writer.yield(batch("1"));
    writer.fail(std::make_exception_ptr(std::runtime_error("cut")));
    QStringList seen;
    // The lambda object holds the captures and lives until runAsync returns, by which time the
    // coroutine is done.
    const auto out = runAsync([&]() -> QCoro::Task<void> {
        while (auto e = co_await stream.next())
            seen.append(*e->cursor);
    }());
    EXPECT_EQ(seen, QStringList{"1"});
    ASSERT_TRUE(out.errorAs<std::runtime_error>());
}

TEST(DeskEventStreamTest, DroppingOrCancellingStopsTheProducer) {
    int stops = 0;
    {
        auto [stream, writer] = DeskEventStream::create();
        writer.onTermination([&stops] { ++stops; });
        EXPECT_FALSE(writer.isStopped());
    }
    // Leaving the block dropped the stream, which ran the termination handler once.
    EXPECT_EQ(stops, 1);

    auto [stream, writer] = DeskEventStream::create();
    writer.onTermination([&stops] { ++stops; });
    CancelToken cancel;
    QTimer::singleShot(0, [cancel] { cancel.cancel(); });
    const auto out = runAsync(stream.next(cancel));
    EXPECT_TRUE(out.errorAs<Cancelled>());
    EXPECT_TRUE(writer.isStopped());
    EXPECT_EQ(stops, 2);
    writer.yield(batch("ignored"));
    // After a cancellation the stream has ended: next() returns nothing instead of waiting, and
    // the ignored batch does not appear.
    const auto after = runAsync(stream.next());
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after.value, std::nullopt);
}
