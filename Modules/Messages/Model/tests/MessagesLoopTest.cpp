/*
 * Checks what the sync loop asks of the service, how long it waits and what state it keeps. A
 * model's first cycle takes a snapshot; later ones ask for events from a known epoch and cursor,
 * and take a new snapshot when the answer calls for one. The tests cause a change through social()
 * or feed(), run some cycles, then compare request counts, waits and the model's threads. Where
 * only later requests matter, clearRecords separates them from those of the setup.
 */
#include "MessagesFixture.h"

#include <QJsonArray>

using namespace quorb;
using namespace quorb::messages;
using namespace quorb::messages::test;
using quorb::standin::Reply;

namespace {

using MessagesLoop = MessagesFixture;

TEST_F(MessagesLoop, AQuietFeedCostsOneEventsRequestPerCycle) {
    makeModel();
    // The first cycle takes the snapshot, the second and third ask for events, and the run is
    // cancelled at the third wait: hence one snapshot and two events requests below.
    ASSERT_TRUE(cycles(3).ok());
    EXPECT_TRUE(model->loaded());
    EXPECT_FALSE(model->reconnecting());
    EXPECT_EQ(count("social/api/snapshot"), 1);
    EXPECT_EQ(count("social/api/events"), 2);
    EXPECT_EQ(count("social/api/presence"), 0);
    EXPECT_EQ(count("account/api/presence"), 1);
    EXPECT_EQ(waits.mid(0, 3), (QList<double>{10, 10, 10}));
    const auto events = standIn.lastRequest("social/api/events")->queryItems();
    EXPECT_EQ(events.value(0).first, "epoch");
    EXPECT_EQ(events.value(0).second, feed().epoch("ada"));
    EXPECT_EQ(events.value(1).second, QString::number(feed().high("ada")));

    // An open conversation in the active application: every 3 s, with typing from presence.
    social().setTyping("ada", chat, 1e15);
    model->setOpen(chat);
    waits.clear();
    ASSERT_TRUE(cycles(2).ok());
    EXPECT_EQ(count("social/api/presence"), 2);
    EXPECT_TRUE(model->isTyping(chat));
    EXPECT_EQ(waits.value(1), 3);
}

TEST_F(MessagesLoop, ABacklogIsReadTwentyPagesPerTick) {
    makeModel();
    // This cycle fixes the cursor, so the 25 posts below lie past it and have to be read as
    // events.
    ASSERT_TRUE(cycles(1).ok());
    feed().setPageSize(1);
    for (int i = 0; i < 25; ++i)
        social().post(chat, "bea", QStringLiteral("m %1").arg(i));
    standIn.clearRecords();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(count("social/api/events"), 20);
    EXPECT_EQ(count("social/api/snapshot"), 1);
    EXPECT_EQ(count("social/api/history"), 0); // no conversation open
    const QList<standin::Request> pages = standIn.requests("social/api/events");
    // With one event to a page, the second request must start one past the first.
    EXPECT_EQ(pages[1].queryItems().value(1).second,
              QString::number(pages[0].queryItems().value(1).second->toLongLong() + 1));
    standIn.clearRecords();
    ASSERT_TRUE(cycles(1).ok());
    // 25 events less the 20 already read leave 5 pages; no sixth request is spent on finding the
    // end.
    EXPECT_EQ(count("social/api/events"), 5);
    EXPECT_EQ(model->conversations().value(0).unread, 25);
}

TEST_F(MessagesLoop, AResetOrANewEpochRefreshesInTheSameCycle) {
    social().befriend("ada", "cy");
    const QString other = social().conversation("ada", "cy");
    social().post(other, "cy", "hey");
    social().post(chat, "bea", "hi");
    makeModel();
    model->setOpen(chat);
    await(model->loadLatest(other));
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_FALSE(model->threads().contains(other)); // a full refresh keeps only the open one
    // Loaded again so that the refresh after the new epoch has a thread to drop; without this the
    // check below would hold already.
    await(model->loadLatest(other));

    feed().newEpoch("ada");
    standIn.clearRecords();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(count("social/api/events"), 1);
    EXPECT_EQ(count("social/api/snapshot"), 1);
    EXPECT_TRUE(model->threads().contains(chat));
    EXPECT_FALSE(model->threads().contains(other));

    // The next tick asks within the new epoch.
    standIn.clearRecords();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(standIn.lastRequest("social/api/events")->queryItems().value(0).second,
              feed().epoch("ada"));
    EXPECT_EQ(count("social/api/snapshot"), 0);
}

TEST_F(MessagesLoop, APolicyEventDropsEveryThreadAndReloadsTheOpenOne) {
    social().post(chat, "bea", "hi");
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(model->threads().value(chat).size(), 1);
    int threadChanges = 0;
    // Connected after the first load, so that only the changes caused by the policy event are
    // counted.
    QObject::connect(model.get(), &MessagesModel::threadsChanged, [&] { ++threadChanges; });
    social().policy("ada");
    standIn.clearRecords();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(count("social/api/snapshot"), 1);
    EXPECT_EQ(count("social/api/history"), 1);
    EXPECT_EQ(threadChanges, 2); // dropped, then loaded anew
    EXPECT_EQ(model->threads().value(chat).size(), 1);
}

// Every snapshot and every reload decodes a long message again: the model keeps the one copy
// it holds, so the message costs its size once, however often it arrives.
TEST_F(MessagesLoop, ALongMessageIsHeldOnceHoweverOftenItArrives) {
    const QString text(100'000, u'x');
    social().post(chat, "bea", text);
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    // Gives the address of the text's buffer. QString shares its data implicitly, so equal
    // addresses mean one buffer, while comparing the texts could not tell one copy from two.
    const auto held = [&]() -> const QChar* {
        for (const SMessage& m : model->threads().value(chat)) {
            if (m.body == text)
                return m.body->constData();
        }
        return nullptr;
    };
    const QChar* first = held();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(model->conversation(chat)->lastMessage);
    // The list's last message and the thread's row share the buffer, although they belong to
    // different parts of the model.
    EXPECT_EQ(model->conversation(chat)->lastMessage->body->constData(), first);

    // The second message makes the next cycle fetch again, which would change the address if the
    // model took over the newly decoded text.
    social().post(chat, "bea", "ping");
    ASSERT_TRUE(cycles(1).ok());
    ASSERT_EQ(model->threads().value(chat).size(), 2);
    EXPECT_EQ(held(), first);
}

TEST_F(MessagesLoop, EventsOfOtherConversationsFetchNoHistory) {
    social().befriend("ada", "cy");
    const QString other = social().conversation("ada", "cy");
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    social().post(other, "cy", "psst");
    standIn.clearRecords();
    ASSERT_TRUE(cycles(1).ok());
    // The new message calls for a snapshot, but the open thread is untouched. Presence is not
    // asked for separately in this cycle either, although a conversation is open.
    EXPECT_EQ(count("social/api/snapshot"), 1);
    EXPECT_EQ(count("social/api/history"), 0);
    EXPECT_EQ(count("social/api/presence"), 0);
}

TEST_F(MessagesLoop, ASnapshotOfAnotherAccountSignsOut) {
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    const auto friendsBefore = model->friends();
    // Puts something new in the feed, so that the next cycle goes on from events to the scripted
    // snapshot.
    feed().touch("ada");
    standIn.script(
        "GET", "social/api/snapshot",
        Reply::json(QJsonObject{
            {"epoch", feed().epoch("ada")},
            {"cursor", 1},
            {"user", QJsonObject{{"subject", "sub-zed"}, {"username", "zed"}, {"name", ""}}},
            {"conversations", QJsonArray()},
            {"friends", QJsonArray()},
            {"incoming", QJsonArray()},
            {"outgoing", QJsonArray()},
            {"presence", QJsonObject{{"friends", QJsonArray()}, {"typing", QJsonObject()}}}}));
    // The predicate never cancels, so the run returns only if the loop itself stops at the foreign
    // account.
    ASSERT_TRUE(runUntil([] { return false; }).ok()); // ends by itself
    EXPECT_EQ(signedOut, 1);
    // The foreign snapshot must be turned down before any of it is applied: its user is zed and
    // its friends list is empty.
    EXPECT_EQ(model->me()->username, "ada");
    EXPECT_EQ(model->friends(), friendsBefore);
}

TEST_F(MessagesLoop, FailuresBackOffAndASuccessResets) {
    standIn.script("GET", "social/api/snapshot", Reply::error(500, "oops", "Down."), 6);
    makeModel();
    bool sawReconnecting = false;
    // The flag is false again once the seventh cycle succeeds, so it is caught through the signal
    // while it lasts.
    QObject::connect(model.get(), &MessagesModel::reconnectingChanged,
                     [&] { sawReconnecting = sawReconnecting || model->reconnecting(); });
    ASSERT_TRUE(cycles(7).ok());
    // The wait doubles from 5 s up to a cap of 60: 5, 10, 20, 40, then 60 in place of 80, and 60
    // again. The seventh request succeeds and brings back the ordinary 10 s.
    EXPECT_EQ(waits.mid(0, 7), (QList<double>{5, 10, 20, 40, 60, 60, 10}));
    EXPECT_TRUE(sawReconnecting);
    EXPECT_FALSE(model->reconnecting());
    EXPECT_TRUE(model->loaded());
    EXPECT_EQ(count("social/api/snapshot"), 7);
}

TEST_F(MessagesLoop, AFailureBeforeAnySuccessLeavesItUnloaded) {
    // A reply with status 200 whose body does not parse counts as a failure, just as an error
    // status does.
    standIn.script("GET", "social/api/snapshot", Reply::text(200, "not json"), 1);
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_FALSE(model->loaded());
    EXPECT_TRUE(model->reconnecting());
}

TEST_F(MessagesLoop, TheLoopEndsWhenCancelledAndNeverResumesIntoADeletedModel) {
    makeModel();
    // Cancelled during a wait: the loop returns without a further call.
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(count("social/api/events"), 0);

    // Deleted while a reply is on its way: the reply lands nowhere.
    standIn.script("GET", "social/api/events", Reply::json(QJsonObject()).after(300), 1);
    model->wake();
    // Started directly, not through runUntil, so that the test has control while the events
    // request is still open.
    QCoro::Task<void> running = model->run();
    ASSERT_TRUE(quorb::test::spinUntil([&] { return count("social/api/events") == 1; }));
    model.reset();
    // The predicate never holds, so this spins for the full 500 ms, past the reply's delay of 300
    // ms. A loop that resumed then would run on a deleted model.
    quorb::test::spinUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(count("social/api/events"), 1);
}

} // namespace
