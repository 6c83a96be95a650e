#pragma once

// A conversation model over the scripted Desk service, with sleeps that are recorded and
// return at once, and a wall clock the test sets.

#include "DeskCache.h"
#include "DeskModel.h"
#include "MessageBuilder.h"
#include "ScriptedDeskAPI.h"

#include "AsyncTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorb::test {

using namespace quorb::desk;

inline ConversationPage pageOf(QList<DeskMessage> messages, std::optional<QString> rev = {},
                               std::optional<QString> cursor = QStringLiteral("c0")) {
    ConversationPage page;
    page.messages = std::move(messages);
    page.rev = std::move(rev);
    page.cursor = std::move(cursor);
    return page;
}

inline DeskEvents batchOf(QList<DeskMessage> messages = {}, std::optional<QString> cursor = {},
                          std::optional<QString> rev = {}) {
    DeskEvents batch;
    batch.messages = std::move(messages);
    batch.cursor = std::move(cursor);
    batch.rev = std::move(rev);
    return batch;
}

inline DeskEvents resetBatch() {
    DeskEvents batch;
    batch.reset = true;
    return batch;
}

inline QStringList idsOf(const QList<DeskMessage>& messages) {
    QStringList ids;
    for (const DeskMessage& m : messages)
        ids.append(m.id);
    return ids;
}

inline QCoro::Task<void> recordSleep(std::shared_ptr<QList<double>> log, double seconds,
                                     CancelToken cancel) {
    log->append(seconds);
    cancel.throwIfCancelled();
    co_return;
}

class DeskModelTest : public ::testing::Test {
protected:
    using API = ScriptedDeskAPI;

    std::shared_ptr<ScriptedDeskAPI> api = std::make_shared<ScriptedDeskAPI>();
    std::shared_ptr<QList<double>> sleeps = std::make_shared<QList<double>>();
    int signedOut = 0;
    double now = 1.7e9;
    // Declared before the model, which writes through it.
    DeskCache pageCache;
    std::unique_ptr<DeskModel> model;
    CancelToken cancel;
    bool running = false;
    bool finished = false;

    DeskModel::Clock clock() {
        return {[this] { return now; }, ContinuousClock::sleeper()};
    }

    DeskModel& make(bool cache = false, DeskSkills* skills = nullptr) {
        return make(cache, skills, clock());
    }

    DeskModel& make(bool cache, DeskSkills* skills, DeskModel::Clock clock) {
        auto log = sleeps;
        model = std::make_unique<DeskModel>(
            api, QStringLiteral("Orvid"), [this] { ++signedOut; }, cache ? &pageCache : nullptr,
            [log](double seconds, CancelToken token) { return recordSleep(log, seconds, token); },
            skills, std::move(clock));
        return *model;
    }

    QCoro::Task<void> drive() {
        running = true;
        finished = false;
        co_await model->run(cancel);
        finished = true;
        running = false;
    }

    // Starts the loop and lets it run until it waits for a reply that is not scripted.
    void runUntilParked() {
        finished = false;
        drive();
        ASSERT_TRUE(spinUntil([&] { return api->parked > 0 || finished; }));
        ASSERT_FALSE(finished);
        // The timeline's change signal waits for the next turn of the event loop.
        QCoreApplication::sendPostedEvents();
    }

    void stop() {
        cancel.cancel();
        EXPECT_TRUE(spinUntil([&] { return finished; }));
        cancel = CancelToken();
    }

    void TearDown() override {
        if (running) {
            cancel.cancel();
            spinUntil([&] { return finished; }, std::chrono::seconds(5));
        }
        model.reset();
    }
};

} // namespace quorb::test
