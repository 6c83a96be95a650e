/*
 * Checks how the conversation model sends text, skills and commands, edits queued messages, pages
 * back through older ones and clears its view. Replies are scripted on the fake service first,
 * because the model asks for them as soon as a send, a load or the loop starts. Tests that need to
 * see the state in mid-call close the service's gate, start the send as a detached coroutine that
 * reports into a shared Done, look at the model, then open the gate and look again. The polling
 * loop of the base fixture runs only where a test starts it, and paging and sending work beside it
 * while it is parked.
 */
#include "DeskModelFixture.h"
#include "DeskSkills.h"
#include "FollowChange.h"
#include "MockSession.h"
#include "Printers.h"
#include "QuorbError.h"

#include <QRegularExpression>
#include <QSignalSpy>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::test;

namespace {

// Outcome of a detached call. `result` means something only once `done` is true, and loadOlder()
// has no result to put there.
struct Done {
    bool done = false;
    bool result = false;
};

// Text and outcome are taken by value, so the coroutine's own frame keeps them alive while it
// waits, whatever happens to the caller's variables. The model is a plain pointer and stays the
// test's to keep.
QCoro::Task<void> sendInto(DeskModel* model, QString text, bool interrupt,
                           std::shared_ptr<Done> out) {
    out->result = co_await model->send(std::move(text), interrupt);
    out->done = true;
}

// After the wait this touches only `out`, never the model, because OneOlderPageAtATime destroys
// the model while the call is still waiting.
QCoro::Task<void> olderInto(DeskModel* model, std::shared_ptr<Done> out) {
    co_await model->loadOlder();
    out->done = true;
}

// A random UUID in capitals behind "local-": the third group starts with 4 for the version and the
// fourth with 8, 9, A or B for the variant. Lower-case digits do not match.
const QString localPattern =
    QStringLiteral("^local-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");

class DeskModelSendTest : public DeskModelTest {
protected:
    MockSession offline{{"desk"}};
    // The model holds a pointer to this. Members of this class are destroyed before those of the
    // base, so it is TearDown(), which drops the model first, that keeps the pointer valid.
    DeskSkills skills;

    void SetUp() override {
        // The offline catalogue: "grill-me" and "design:ux-copy".
        runAsync(skills.refresh(offline));
        // Made after the refresh, so the skill names are known before the first send. A test that
        // replaces `api` or wants an empty timeline has to call make() again.
        make(false, &skills);
    }

    // Sends while the service holds its answer, so the state during the call can be seen.
    std::shared_ptr<Done> sendHeld(const QString& text, bool interrupt) {
        // A fresh token closes the gate. release() cancels whichever token is in place at that
        // time, so a second sendHeld() before release() would leave the first send waiting on a
        // token nobody cancels.
        api->gate = CancelToken();
        auto out = std::make_shared<Done>();
        // The coroutine runs at once up to its first real wait, so on return the request has
        // reached the service and the model already shows its in-between state.
        sendInto(model.get(), text, interrupt, out);
        return out;
    }

    void release(const std::shared_ptr<Done>& out) {
        // Cancelling the token is the signal to go on here, not a failure: the service then gives
        // its scripted answer, good or bad.
        api->gate->cancel();
        EXPECT_TRUE(spinUntil([&] { return out->done; }));
    }

    // Runs a send to its end. A call that yields no value reads as false, just like a failed one.
    bool send(const QString& text, bool interrupt = false) {
        return runAsync(model->send(text, interrupt)).value.value_or(false);
    }
};

} // namespace

// Runs every case against a new service and model and looks twice: while the answer is held, and
// after it is released.
TEST_F(DeskModelSendTest, SendsTextSkillsAndCommandsEachTheirWay) {
    enum class Kind { plain, skill, command };
    struct Case {
        const char* name;
        QString text;
        std::function<SendReceipt()> reply;
        Kind kind;
        std::optional<Delivery> delivery; // of the confirmed copy; none when nothing stays
        bool replyKept;                   // `replyingTo` afterwards
        bool result;
    };
    const DeskMessage target = M("r1", "earlier");
    // The receipt's time is five seconds past the fixture's clock, which stands at 1.7e9, so the
    // check of `sentAt` below can tell the service's time from the local one. The last field says
    // whether the message was queued.
    const auto sent = API::ok(SendReceipt{"s1", 1.7e9 + 5, false});
    const auto queued = API::ok(SendReceipt{"s1", 1.7e9 + 5, true});
    const auto refused = API::fails<SendReceipt>(QuorbError::server("refused"));
    const Case cases[] = {
        {"text, sent", "  hello\n", sent, Kind::plain, Delivery::sent, false, true},
        {"text, queued", "hello", queued, Kind::plain, Delivery::queued, false, true},
        {"text, failed: the target comes back", "hello", refused, Kind::plain, {}, true, false},
        {"skill, sent", "/grill-me now", sent, Kind::skill, Delivery::sent, false, true},
        {"skill, failed: the target stays dropped",
         "/design:ux-copy",
         refused,
         Kind::skill,
         {},
         false,
         false},
        {"command, sent", "/model claude-haiku-5-5", sent, Kind::command, {}, true, true},
        {"command, failed", "/esc", refused, Kind::command, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api = std::make_shared<ScriptedDeskAPI>();
        // The old model keeps the service it was built with, so a new service needs a new model.
        make(false, &skills);
        model->setReplyingTo(target);
        api->sendReplies = {c.reply};
        // Interrupting is asked for in every case, so the false seen in a command's call must come
        // from the model.
        const auto out = sendHeld(c.text, true);

        // The call: a reply target and a client id only for plain text; commands never
        // interrupt.
        ASSERT_EQ(api->sends.size(), 1);
        const auto& call = api->sends.front();
        EXPECT_EQ(call.text, c.text.trimmed());
        EXPECT_EQ(call.replyTo,
                  c.kind == Kind::plain ? std::optional<QString>("r1") : std::nullopt);
        // Skills carry a client id as well, since they too have a local copy to be matched;
        // commands have neither.
        EXPECT_EQ(call.clientId.has_value(), c.kind != Kind::command);
        EXPECT_EQ(call.interrupt, c.kind != Kind::command);

        // While it waits: the local copy shows at once, except for a command.
        const QList<DeskMessage> during = model->timeline().messages();
        if (c.kind == Kind::command) {
            EXPECT_TRUE(during.isEmpty());
            EXPECT_EQ(model->replyingTo(), target);
        } else {
            ASSERT_EQ(during.size(), 1);
            const DeskMessage& copy = during.front();
            EXPECT_TRUE(QRegularExpression(localPattern).match(copy.id).hasMatch())
                << copy.id.toStdString();
            // One generated id serves as the copy's id, key and client id and goes out with the
            // call, which is what ties the service's answer to this copy.
            EXPECT_EQ(copy.clientId, copy.id);
            EXPECT_EQ(copy.key, copy.id);
            EXPECT_EQ(call.clientId, copy.id);
            EXPECT_EQ(copy.speaker, "Orvid");
            EXPECT_EQ(copy.text, c.text.trimmed());
            EXPECT_EQ(copy.at, now);
            EXPECT_EQ(copy.delivery, Delivery::sending);
            EXPECT_FALSE(copy.pending);
            EXPECT_EQ(copy.replyTo,
                      c.kind == Kind::plain ? std::optional<QString>("r1") : std::nullopt);
            EXPECT_EQ(model->replyingTo(), std::nullopt);
        }

        release(out);
        EXPECT_EQ(out->result, c.result);
        EXPECT_EQ(model->replyingTo().has_value(), c.replyKept);
        EXPECT_EQ(model->error(), c.result ? std::nullopt : std::optional<QString>("refused"));
        const QList<DeskMessage> after = model->timeline().messages();
        if (!c.delivery) {
            EXPECT_TRUE(after.isEmpty());
            continue;
        }
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after.front().id, "s1");
        // The id changes from the local one to "s1" but the key stays, so a view that tracks rows
        // by key sees the same row. `during` is a copy of the list and still holds the old state.
        EXPECT_EQ(after.front().key, during.front().key);
        EXPECT_EQ(after.front().delivery, c.delivery);
        EXPECT_EQ(after.front().sentAt, 1.7e9 + 5);
        // A queued message leaves the list and waits in the compose bar's queued line.
        EXPECT_EQ(model->shown().size(), c.delivery == Delivery::queued ? 0 : 1);
        // Sent gives 1 shown and 0 queued; queued gives 0 shown and 1 queued. The timeline holds
        // the message in both cases.
        EXPECT_EQ(model->timeline().queued().size(), c.delivery == Delivery::queued ? 1 : 0);
    }
}

TEST_F(DeskModelSendTest, FailedSendsTouchOnlyTheirOwnCopyAndANewTarget) {
    api->sendReplies = {API::fails<SendReceipt>(QuorbError::server("first failed")),
                        API::ok(SendReceipt{"s2", 1.7e9, false})};
    model->setReplyingTo(M("r1"));
    const auto first = sendHeld("one", false);
    model->setReplyingTo(M("r2"));
    auto second = std::make_shared<Done>();
    // Started without sendHeld(), which would replace the gate; this way both sends wait on the
    // same token and one release() frees them.
    sendInto(model.get(), "two", false, second);
    model->setReplyingTo(M("r3")); // chosen while both wait
    ASSERT_EQ(model->timeline().size(), 2);

    release(first);
    // release() waits for the first send only.
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
    EXPECT_FALSE(first->result);
    EXPECT_TRUE(second->result);
    EXPECT_EQ(idsOf(model->timeline().messages()), QStringList{"s2"});
    // The failure of "one" would bring back r1, but a target is already set, so r3 stays.
    EXPECT_EQ(model->replyingTo()->id, "r3");

    // An ended session signs out instead of showing anything.
    api->gate.reset();
    api->sendReplies = {API::fails<SendReceipt>(QuorbError::notSignedIn())};
    model->setReplyingTo(std::nullopt);
    EXPECT_FALSE(send("three"));
    EXPECT_EQ(signedOut, 1);
    // The sign-out neither replaces nor clears the earlier message.
    EXPECT_EQ(model->error(), "first failed");
}

TEST_F(DeskModelSendTest, TheServiceCopyMayArriveBeforeTheReceipt) {
    api->pages = {API::ok(pageOf({}))};
    api->sendReplies = {API::ok(SendReceipt{"s1", 1.7e9, true})};
    const auto out = sendHeld("hello", false);
    const QString local = model->timeline().messages().front().id;
    DeskEvents batch = batchOf({}, QString("c1"));
    // The service's copy has its own id, "s1"; only the client id links it to the local copy.
    // Without that link the timeline would hold two messages.
    batch.pending = {M("s1", "hello").own(Delivery::queued).pend().client(local)};
    api->polls = {API::ok(batch)};
    runUntilParked();
    ASSERT_EQ(model->timeline().size(), 1);
    release(out);
    EXPECT_TRUE(out->result);
    ASSERT_EQ(model->timeline().size(), 1);
    EXPECT_EQ(model->timeline().messages().front().key, local);
}

// A view that follows the timeline's change signals alone holds the timeline's order after
// each one; everything that happened within one turn of the event loop comes as one signal.
TEST_F(DeskModelSendTest, TimelineChangesComeOncePerTurnAndFollowTheList) {
    // Rebuilt from the change signals alone and never copied from the model, so a wrong or missing
    // change shows up as a difference from `keys`.
    QStringList seen;
    QList<ListChange> changes;
    QObject::connect(model.get(), &DeskModel::timelineChanged, [&](const ListChange& change) {
        changes.append(change);
        QStringList keys;
        for (const DeskMessage& m : model->timeline().messages())
            keys.append(m.key);
        seen = follow(seen, change, keys).value_or(QStringList{"cannot follow"});
        EXPECT_EQ(seen, keys);
    });
    DeskEvents pending = batchOf({M("b", "b edited"), M("c")}, QString("c1"));
    pending.pending = {M("p1").own(Delivery::queued).pend()};
    api->pages = {API::ok(pageOf({M("a"), M("b")}))};
    DeskEvents edit = batchOf({M("a", "a edited")}, QString("c2"));
    edit.pending = pending.pending;
    api->polls = {API::ok(pending), API::ok(edit)};
    api->sendReplies = {API::ok(SendReceipt{"s1", 1.7e9, false})};
    // The page, both batches and the local copy of a send, all within one turn.
    const auto out = sendHeld("hello", false);
    runUntilParked();
    ASSERT_EQ(changes.size(), 1);
    // These are a, b, c, p1 and the local copy. The edits of a and b fall in the same turn as
    // their insertion, so they are part of it and not updates of their own.
    EXPECT_EQ(changes[0].inserted.size(), 5);
    EXPECT_TRUE(changes[0].updated.isEmpty());

    release(out);
    // release() may return before the change signal has been delivered, so it is flushed here.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(changes.size(), 2);
    const QString local = model->timeline().messages().at(3).key;
    EXPECT_EQ(model->timeline().messages().at(3).id, "s1");
    // The receipt gives the copy a new id under the same key, which makes it one update and not a
    // removal with an insertion.
    EXPECT_EQ(changes[1], (ListChange{{}, {}, {local}}));

    // A failed send's copy comes and goes within the turn: nothing to tell.
    api->sendReplies = {API::fails<SendReceipt>(QuorbError::rejected("nope", "No."))};
    EXPECT_FALSE(send("lost"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(DeskModelSendTest, EditingAQueuedMessageSendsItsNewText) {
    const DeskMessage queued = M("q1", "old").own(Delivery::queued).pend();
    struct Case {
        const char* name;
        QString text;
        bool interrupt;
        // Returning means the service accepts the change; throwing makes it fail.
        std::function<void()> reply;
        QueuedAction action;
        bool result;
    };
    const Case cases[] = {
        // A command text is the message's new text, not a command.
        {"edit", "/esc", false, [] {}, QueuedAction::edit, true},
        {"send now", " new text ", true, [] {}, QueuedAction::now, true},
        {"failed", "new", false, [] { throw QuorbError::server("no edit"); }, QueuedAction::edit,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api = std::make_shared<ScriptedDeskAPI>();
        make(false, &skills);
        model->setReplyingTo(M("r1"));
        model->setEditingQueued(queued);
        api->queuedReplies = {c.reply};
        const auto out = sendHeld(c.text, c.interrupt);
        EXPECT_EQ(model->editingQueued(), std::nullopt); // the edit mode ends at once
        release(out);
        EXPECT_EQ(out->result, c.result);
        ASSERT_EQ(api->queuedChanges.size(), 1);
        EXPECT_EQ(api->queuedChanges[0].id, "q1");
        EXPECT_EQ(api->queuedChanges[0].action, c.action);
        EXPECT_EQ(api->queuedChanges[0].text, c.text.trimmed());
        // An edit changes the message the service already has, so there is no new send and no
        // local copy, and the reply target is left for the next real message.
        EXPECT_TRUE(api->sends.isEmpty());
        EXPECT_TRUE(model->timeline().isEmpty());
        EXPECT_EQ(model->replyingTo()->id, "r1");
        // A failure puts the same message back into edit mode, so the user can try again.
        EXPECT_EQ(model->editingQueued(), c.result ? std::nullopt : std::optional(queued));
        EXPECT_EQ(model->error(), c.result ? std::nullopt : std::optional<QString>("no edit"));
    }

    // White space only: nothing at all, not even the edit mode ends.
    model->setEditingQueued(queued);
    QSignalSpy changes(model.get(), &DeskModel::editingQueuedChanged);
    EXPECT_TRUE(send(" \n\t "));
    EXPECT_EQ(changes.count(), 0);
    // The one change left is that of the last case, since each case has its own service.
    EXPECT_EQ(api->queuedChanges.size(), 1);
}

TEST_F(DeskModelSendTest, OlderPagesGoInFrontUntilAnEmptyOne) {
    QList<DeskMessage> newest;
    for (int i = 50; i < 100; ++i)
        newest.append(M(QString::number(i)));
    ConversationPage first = pageOf(newest);
    first.before = "50";
    first.more = true;
    api->pages = {API::ok(first)};
    runUntilParked();

    ConversationPage older = pageOf({M("48"), M("49"), M("50")});
    older.before = "48";
    older.more = true;
    ConversationPage empty = pageOf({});
    empty.before = "47";
    // The page still claims there is more and offers a cursor. Having no messages outweighs both,
    // or the model would go on asking for ever.
    empty.more = true;
    api->pages = {API::ok(older), API::ok(empty)};
    runAsync(model->loadOlder());
    EXPECT_EQ(api->calls.back(), (ScriptedDeskAPI::Call{"conversation", QString("50")}));
    // 50 messages from the first page, "50" to "99", plus "48" and "49".
    EXPECT_EQ(model->timeline().size(), 52); // the known "50" is left out
    EXPECT_EQ(model->timeline().messages().front().id, "48");
    EXPECT_TRUE(model->more());
    EXPECT_FALSE(model->loadingOlder());

    runAsync(model->loadOlder());
    EXPECT_EQ(api->calls.back(), (ScriptedDeskAPI::Call{"conversation", QString("48")}));
    EXPECT_FALSE(model->more());
}

TEST_F(DeskModelSendTest, OneOlderPageAtATime) {
    ConversationPage first = pageOf({M("5")});
    first.before = "5";
    first.more = true;
    api->pages = {API::ok(first)};
    runUntilParked();

    auto out = std::make_shared<Done>();
    olderInto(model.get(), out); // waits: no page is scripted
    EXPECT_TRUE(model->loadingOlder());
    // Counted after the first request went out, so an equal count later means the second
    // loadOlder() returned without asking.
    const auto calls = api->calls.size();
    runAsync(model->loadOlder());
    EXPECT_EQ(api->calls.size(), calls);

    stop();
    // stop() ends only the loop, as loadOlder() takes no cancel token; it is the model's
    // destruction that ends the waiting page request.
    model.reset();
    EXPECT_TRUE(spinUntil([&] { return out->done; }));
}

TEST_F(DeskModelSendTest, PagingRecoversQuietlyFromABadCursor) {
    ConversationPage first = pageOf({M("5"), M("6")});
    first.before = "5";
    first.more = true;
    api->pages = {API::ok(first)};
    runUntilParked();
    QList<QStringList> toLead;
    model->setOnClaude([&](const QList<DeskMessage>& m) { toLead.append(idsOf(m)); });

    // Any other failure: shown, nothing else changes.
    api->pages = {API::fails<ConversationPage>(QuorbError::server("no page"))};
    runAsync(model->loadOlder());
    EXPECT_EQ(model->error(), "no page");
    EXPECT_EQ(model->timeline().size(), 2);
    EXPECT_TRUE(model->more());
    EXPECT_FALSE(model->loadingOlder());

    // A stale cursor: start again from the newest page, whose messages all count as arrived.
    api->pages = {API::fails<ConversationPage>(QuorbError::rejected("bad_cursor", "stale")),
                  API::ok(pageOf({M("6"), M("7"), M("8").own(Delivery::read)}))};
    const int before = model->arrivals();
    runAsync(model->loadOlder());
    EXPECT_EQ(idsOf(model->timeline().messages()), (QStringList{"6", "7", "8"}));
    // "6" and "7" count, although "6" was held before, because the list starts afresh. "8" is the
    // user's own and does not count.
    EXPECT_EQ(model->arrivals(), before + 2);
    EXPECT_EQ(toLead, (QList<QStringList>{{"6", "7"}}));
    // The successful reload also clears "no page" from the failure before.
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_FALSE(model->more());
    EXPECT_FALSE(model->loadingOlder());

    // Nothing more to fetch: no call, no change.
    const auto calls = api->calls.size();
    QSignalSpy loading(model.get(), &DeskModel::loadingOlderChanged);
    runAsync(model->loadOlder());
    EXPECT_EQ(api->calls.size(), calls);
    EXPECT_EQ(loading.count(), 0);
}

TEST_F(DeskModelSendTest, ClearViewShownAndLastOwnText) {
    api->pages = {API::ok(pageOf({
        M("a"),
        M("o1", "mine").own(Delivery::read),
        M("t").own(Delivery::read).kind("activity"),
        M("b"),
        M("q", "waiting").own(Delivery::queued).pend(),
    }))};
    runUntilParked();
    EXPECT_EQ(idsOf(model->shown()), (QStringList{"a", "o1", "t", "b"}));
    // "t" and "q" are own messages too and come later, but an activity and a queued message are
    // passed over.
    EXPECT_EQ(model->lastOwnText(), "mine");

    model->clearView();
    // The mark is the key of the last shown message, so the queued "q" behind it is not used.
    EXPECT_EQ(model->clearedAfter(), "b");
    EXPECT_TRUE(model->shown().isEmpty());

    // Later messages show as usual; a key no longer held hides nothing.
    stop();
    api->pages = {API::ok(pageOf({M("a"), M("b"), M("c")}))};
    runUntilParked();
    EXPECT_EQ(idsOf(model->shown()), QStringList{"c"});
    stop();
    api->pages = {API::ok(pageOf({M("x"), M("y")}))};
    runUntilParked();
    // The mark is still "b", which this page does not contain, so both messages show.
    EXPECT_EQ(idsOf(model->shown()), (QStringList{"x", "y"}));
    EXPECT_EQ(model->lastOwnText(), std::nullopt);

    // Only queued messages: nothing to clear up to.
    stop();
    api->pages = {API::ok(pageOf({M("q2").own(Delivery::queued).pend()}))};
    runUntilParked();
    QSignalSpy cleared(model.get(), &DeskModel::clearedAfterChanged);
    model->clearView();
    // The view has no shown message to take a key from, so the old mark stays and no signal is
    // sent.
    EXPECT_EQ(cleared.count(), 0);
}
