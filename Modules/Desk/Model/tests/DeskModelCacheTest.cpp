/*
 * Tests how DeskModel fills and uses its page cache. The API is scripted, the clock is the
 * variable now, and the wait before a write is a sleep that the tests hold back, so the timing is
 * exact without real delays. Each test prepares the cache and the scripted replies, builds the
 * model, runs it until it is parked, and then reads the stored page.
 */
#include "AwaitSignal.h"
#include "DeskCache.h"
#include "DeskModelFixture.h"
#include "Paths.h"
#include "Printers.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::test;

namespace {

// The cache write's wait: recorded, and held until the test opens it.
struct SaveWait {
    QList<double> delays;
    // Cancelling this token is the signal that opens the gate; no write is called off by it.
    CancelToken open;
};

// The shared pointer is taken by value, so the coroutine keeps the state alive while it is
// suspended.
QCoro::Task<void> heldSleep(std::shared_ptr<SaveWait> wait, double seconds) {
    wait->delays.append(seconds);
    // A wait of 0 seconds passes straight through, and so does every wait after the gate has been
    // opened.
    if (seconds > 0 && !wait->open.isCancelled())
        co_await awaitSignal(wait->open.notifier(), &CancelState::cancelled, CancelToken());
}

std::optional<DeskCache::Page> stored(DeskCache& cache) {
    // Writes still under way are finished first, so that the read sees the latest page.
    cache.waitForPendingWork();
    return DeskCache::read("Orvid");
}

class DeskModelCacheTest : public DeskModelTest {
protected:
    std::shared_ptr<SaveWait> wait = std::make_shared<SaveWait>();

    // No model is built here, which lets a test put a cache in place beforehand.
    void SetUp() override { TestHome::reset(); }
    std::optional<DeskCache::Page> stored() { return ::stored(pageCache); }

    DeskModel& makeCached() {
        // The lambda gets its own shared copy. The clock, in contrast, is read through the fixture
        // at each call, so assigning now moves the model's time.
        auto held = wait;
        return make(true, nullptr,
                    {[this] { return now; },
                     [held](double seconds, CancelToken) { return heldSleep(held, seconds); }});
    }
};

} // namespace

TEST_F(DeskModelCacheTest, WritesAtMostOnceEveryTwoSeconds) {
    const double t = now;
    ConversationPage page = pageOf({M("a")});
    page.model = "opus";
    page.effort = "high";
    api->pages = {API::ok(page)};
    api->polls = {[&] {
                      now = t + 0.5;
                      return batchOf({M("b")}, QString("c1"));
                  },
                  [&] {
                      now = t + 1;
                      return batchOf({M("c")}, QString("c2"));
                  }};
    makeCached();
    runUntilParked();

    // The first write at once; the two later changes share one write, 2 s after it.
    EXPECT_EQ(wait->delays, (QList<double>{0, 1.5}));
    EXPECT_EQ(idsOf(stored()->messages), QStringList{"a"});
    now = t + 2;
    // With the clock already at t + 2, this lets the held write go on.
    wait->open.cancel();
    ASSERT_TRUE(spinUntil([&] { return stored()->messages.size() == 3; }));
    EXPECT_EQ(wait->delays.size(), 2);
    const DeskCache::Page written = *stored();
    EXPECT_EQ(written.before, "a");
    EXPECT_TRUE(written.more);
    EXPECT_EQ(written.model, "opus");
    EXPECT_EQ(written.effort, "high");
}

TEST_F(DeskModelCacheTest, KeepsTheNewestFiftySettledMessages) {
    QList<DeskMessage> messages;
    for (int i = 0; i < 51; ++i)
        messages.append(M(QString::number(i)));
    // Neither the queued nor the sending message is settled, so both are left out. Of the 51
    // others the oldest, "0", is dropped.
    messages.append(M("q").own(Delivery::queued).pend());
    messages.append(M("s").own(Delivery::sending));
    api->pages = {API::ok(pageOf(messages))};
    makeCached();
    runUntilParked();
    const DeskCache::Page written = *stored();
    ASSERT_EQ(written.messages.size(), 50);
    EXPECT_EQ(written.messages.front().id, "1");
    EXPECT_EQ(written.messages.back().id, "50");
    // The cursor moves to the oldest message kept, so that loading older ones can bring back "0".
    EXPECT_EQ(written.before, "1");
    EXPECT_EQ(written.model, std::nullopt);

    // Nothing settled: an empty page without a cursor.
    stop();
    // The first model has to be gone before the cache is cleared and a new one is built on it.
    model.reset();
    api->pages = {API::ok(pageOf({M("q").own(Delivery::queued).pend()}))};
    pageCache.clearAll();
    makeCached();
    runUntilParked();
    const DeskCache::Page empty = *stored();
    EXPECT_TRUE(empty.messages.isEmpty());
    EXPECT_EQ(empty.before, std::nullopt);
    EXPECT_TRUE(empty.more);
}

TEST_F(DeskModelCacheTest, StartsFromTheCachedPage) {
    pageCache.save({{M("h1"), M("o1")}, QString("h1"), true, QString("opus"), QString("low")},
                   "Orvid");
    pageCache.waitForPendingWork();
    makeCached();
    // No reply has been handled yet, so all of this comes from the stored page.
    EXPECT_EQ(idsOf(model->timeline().messages()), (QStringList{"h1", "o1"}));
    EXPECT_TRUE(model->more());
    EXPECT_EQ(model->leadModel(), "opus");
    EXPECT_EQ(model->leadEffort(), "low");
    EXPECT_EQ(model->state(), DeskState::ready);

    // The first reload merges, keeping the cached history and its cursor.
    ConversationPage page = pageOf({M("o1"), M("n1")});
    page.before = "o1";
    api->pages = {API::ok(page), API::ok(pageOf({}))};
    runUntilParked();
    EXPECT_EQ(idsOf(model->timeline().messages()), (QStringList{"h1", "o1", "n1"}));
    // The reloaded page names no model, and that replaces the cached "opus".
    EXPECT_EQ(model->leadModel(), std::nullopt);
    runAsync(model->loadOlder());
    // Older messages are asked for from "h1", the cached cursor, and not from the reply's "o1",
    // which would fetch known history again.
    EXPECT_EQ(api->calls.back(), (ScriptedDeskAPI::Call{"conversation", QString("h1")}));
}

TEST_F(DeskModelCacheTest, ADamagedCacheStartsEmptyAndIsReplaced) {
    // Opening a file for writing does not create its folder.
    QDir().mkpath(Paths::caches());
    QFile file(*DeskCache::url("Orvid"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"messages": [{"id": "a"}]})"); // "more" missing
    // Closing flushes the text to disk before the model reads it.
    file.close();

    makeCached();
    EXPECT_TRUE(model->timeline().isEmpty());
    EXPECT_FALSE(model->more());
    api->pages = {API::ok(pageOf({M("b")}))};
    runUntilParked();
    EXPECT_EQ(idsOf(stored()->messages), QStringList{"b"});
}

TEST_F(DeskModelCacheTest, WithoutTheCacheNothingIsReadOrWritten) {
    pageCache.save({{M("x")}, std::nullopt, true, std::nullopt, std::nullopt}, "Orvid");
    pageCache.waitForPendingWork();
    make(false);
    EXPECT_TRUE(model->timeline().isEmpty());
    api->pages = {API::ok(pageOf({M("b")}))};
    runUntilParked();
    // The reload brought "b", yet the page saved earlier is still there unchanged.
    EXPECT_EQ(idsOf(stored()->messages), QStringList{"x"});
}
