/*
 * Checks the rules by which DeskTimeline merges loaded pages, stream batches, local copies and
 * send receipts into one ordered list of messages. The early tests pin single rules with small
 * hand-made lists: matching, delivery order, the in-flight tail, ageing, confirming and removal.
 * The last test runs random operations on the timeline and on a plain reference side by side, and
 * compares both lists after each step. There the ListChange returned by an operation is also
 * replayed on the former keys, because a view relies on it to stay in step with the list.
 */
#include "DeskTimeline.h"
#include "FollowChange.h"
#include "MessageBuilder.h"
#include "Printers.h"
#include "ReferenceTimeline.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::M;

namespace {

QStringList texts(const DeskTimeline& t) {
    QStringList out;
    for (const DeskMessage& m : t.messages())
        out.append(m.text);
    return out;
}

// Sets just the two message lists; the other fields of the batch keep their defaults. The lists
// are taken by value, so a caller's own list is not touched by the moves.
DeskEvents timelineBatch(QList<DeskMessage> messages, QList<DeskMessage> pending = {}) {
    DeskEvents events;
    events.messages = std::move(messages);
    events.pending = std::move(pending);
    return events;
}

QStringList keysOf(const QList<DeskMessage>& messages) {
    QStringList keys;
    for (const DeskMessage& m : messages)
        keys.append(m.key);
    return keys;
}

// The change an operation answered takes a view of the list before to the list after, names
// every row changed in place and nothing else, and is empty exactly when nothing changed.
void expectFollowed(const QList<DeskMessage>& before, const ListChange& change,
                    const DeskTimeline& after, const char* what) {
    // Messages are compared whole here, not by key, so a change in place that was not reported
    // fails as well as a report without a change.
    EXPECT_EQ(change.isEmpty(), before == after.messages()) << what;
    // A reset gives no row-by-row account to hold against the lists, so checking stops once
    // emptiness is settled.
    if (change.reset)
        return;
    // The former keys with the change applied must give the new keys in the same order, repeated
    // ones included.
    EXPECT_EQ(test::follow(keysOf(before), change, keysOf(after.messages())),
              keysOf(after.messages()))
        << what;
    // Rows whose key is held twice are told apart by position only: they are left out here.
    QHash<QString, DeskMessage> old;
    // Collects keys repeated within either list. For such a key the map keeps just the last former
    // row, so comparing by key could pair two different rows.
    QSet<QString> twice;
    for (const DeskMessage& m : before) {
        if (old.contains(m.key))
            twice.insert(m.key);
        old.insert(m.key, m);
    }
    QSet<QString> now;
    for (const DeskMessage& m : after.messages()) {
        if (now.contains(m.key))
            twice.insert(m.key);
        now.insert(m.key);
    }
    for (const DeskMessage& m : after.messages()) {
        if (change.inserted.contains(m.key) || twice.contains(m.key))
            continue;
        // Works both ways: a changed row must be named, and an unchanged row must not be. Inserted
        // rows were skipped above because they have no former value to compare with.
        EXPECT_EQ(change.updated.contains(m.key), old.value(m.key) != m)
            << what << " " << m.key.toStdString();
    }
}

} // namespace

TEST(DeskTimelineTest, MatchesByClientIdThenSendIdThenId) {
    struct Case {
        const char* name;
        DeskMessage incoming;
        QStringList expected;
    };
    // Each message is findable by one field only, so the winner shows which step matched.
    const QList<DeskMessage> list{
        M("x", "byId"),
        M("y", "bySendId").send("s1"),
        M("s2", "idIsSend"),
        M("z", "byKey").key("c1"),
        M("w", "byClient").client("c2"),
        M("x", "secondX"),
    };
    // In the first case the client id "c1" fits row z by its key, while the send id "s1" would fit
    // row y and the id "x" the first row. Row z is replaced, which shows that the client id is
    // tried first. An id that finds nothing is no dead end: the next step is tried, down to adding
    // a new row.
    const Case cases[] = {
        {"client id against a key",
         M("x", "new").client("c1").send("s1"),
         {"byId", "bySendId", "idIsSend", "new", "byClient", "secondX"}},
        {"client id against a client id",
         M("x", "new").client("c2"),
         {"byId", "bySendId", "idIsSend", "byKey", "new", "secondX"}},
        {"unknown client id falls to the send id",
         M("x", "new").client("nope").send("s1"),
         {"byId", "new", "idIsSend", "byKey", "byClient", "secondX"}},
        {"send id against an id",
         M("x", "new").send("s2"),
         {"byId", "bySendId", "new", "byKey", "byClient", "secondX"}},
        {"unknown send id falls to the id; the first one wins",
         M("x", "new").send("nope"),
         {"new", "bySendId", "idIsSend", "byKey", "byClient", "secondX"}},
        {"nothing matches: a new settled message at the end",
         M("q", "new").client("c9"),
         {"byId", "bySendId", "idIsSend", "byKey", "byClient", "secondX", "new"}},
    };
    for (const Case& c : cases) {
        DeskTimeline t(list);
        t.upsert(c.incoming);
        EXPECT_EQ(texts(t), c.expected) << c.name;
    }
    // The incoming copy takes the key of the message it stands for.
    DeskTimeline t(list);
    t.upsert(M("x", "new").client("c1"));
    // The row at index 3 had id "z" and key "c1". It now carries the incoming id under the old
    // key, so a view sees the same row updated, not one removed and another inserted.
    EXPECT_EQ(t.messages()[3].key, "c1");
    EXPECT_EQ(t.messages()[3].id, "x");
}

TEST(DeskTimelineTest, DeliveryNeverMovesBackwards) {
    // The times 5 and 9 are there to show whether a replacement keeps anything of the old message.
    const DeskMessage delivered = M("a", "first").own(Delivery::delivered).at(5).deliveredAt(9);
    struct Case {
        const char* name;
        DeskMessage incoming;
        bool replaces;
    };
    const Case cases[] = {
        {"an older state arriving late", M("a", "late").own(Delivery::sent).at(7), false},
        {"the same state", M("a", "same").own(Delivery::delivered), true},
        {"a later state", M("a", "read").own(Delivery::read), true},
        {"a copy without a delivery", M("a", "bare"), true},
    };
    for (const Case& c : cases) {
        DeskTimeline t({delivered});
        t.upsert(c.incoming);
        // The whole message is compared: a refused copy leaves text and times as they were, and an
        // accepted one brings its own fields in full.
        EXPECT_EQ(t.messages().front(), c.replaces ? c.incoming : delivered) << c.name;
    }
    // Without a delivery there is nothing to fall behind, so even the earliest state is accepted.
    DeskTimeline bare({M("a", "bare")});
    bare.upsert(M("a", "sending").own(Delivery::sending));
    EXPECT_EQ(bare.messages().front().delivery, Delivery::sending);
}

TEST(DeskTimelineTest, SettledMessagesGoBeforeTheInFlightTail) {
    // "In flight" here means the pending flag, not the delivery state: p1 is already sent but
    // still belongs to the tail.
    DeskTimeline t({M("a"), M("p1").own(Delivery::sent).pend().at(100),
                    M("p2").own(Delivery::queued).pend().at(150)});
    // New arrivals: settled ones before the first in-flight message, pending ones at the end.
    t.upsert(M("b"));
    t.upsert(M("p3").own(Delivery::queued).pend());
    EXPECT_EQ(texts(t), (QStringList{"a", "b", "p1", "p2", "p3"}));

    // p1's settled copy moves ahead of p2 and keeps the time it was first shown at.
    t.apply(
        timelineBatch({M("p1", "p1 done").own(Delivery::delivered).at(200), M("c")},
                      {M("p2").own(Delivery::queued).pend(), M("p3").own(Delivery::queued).pend()}),
        1000);
    // The settled p1 and the new c both go in ahead of p2, the first message still pending. The
    // batch had to list p2 and p3 as pending, because a queued message missing from that list is
    // dropped.
    EXPECT_EQ(texts(t), (QStringList{"a", "b", "p1 done", "c", "p2", "p3"}));
    // The incoming copy said 200; the time first shown, 100, wins so that the displayed time does
    // not jump.
    EXPECT_EQ(t.messages()[2].at, 100);

    // A pending copy of an in-flight message stays where it is, with the first time.
    t.upsert(M("p2", "p2 sent").own(Delivery::sent).pend().at(300));
    EXPECT_EQ(texts(t), (QStringList{"a", "b", "p1 done", "c", "p2 sent", "p3"}));
    EXPECT_EQ(t.messages()[4].at, 150);

    // The local copy of a message being sent is found by the service's copy of its client id.
    const QString local = "local-1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    // Append puts the local copy at the very end, behind p3, whatever is pending before it.
    t.append(M(local, "hi").own(Delivery::sending).client(local).at(400));
    t.upsert(M("s9", "hi").own(Delivery::sent).client(local).at(401));
    // The copy with id "s9" is not pending, so it counts as settled and the row moves from the end
    // to just before p2.
    EXPECT_EQ(texts(t), (QStringList{"a", "b", "p1 done", "c", "hi", "p2 sent", "p3"}));
    EXPECT_EQ(t.messages()[4].key, local);
    EXPECT_EQ(t.messages()[4].id, "s9");
    // The row keeps its local key and its first time, 400 and not 401, while the id becomes the
    // service's.
    EXPECT_EQ(t.messages()[4].at, 400);
}

TEST(DeskTimelineTest, LoadReplacesOrMergesThePage) {
    const QString local = "local-77";
    const QList<DeskMessage> old{
        M("h1"),
        M("q", "held").own(Delivery::queued).pend(),
        M("h2"),
        M(local, "unanswered").own(Delivery::sending).client(local),
        M("o1").send("o1").key("row-o1"),
        M("o2"),
    };
    // Holds o1 and o2 in newer versions plus one message the old list lacks, so the overlap begins
    // at o1.
    const QList<DeskMessage> page{M("o1", "o1 new"), M("o2", "o2 new"), M("n1")};

    // Overlap at "o1": the settled history ahead of it stays; the rest comes from the page.
    DeskTimeline merged(old);
    EXPECT_TRUE(merged.load(page, true).kept);
    // The queued q was also ahead of the overlap but is pending, so it goes. The local message
    // still being sent is on no page yet and is carried over to the end; losing it would hide what
    // the user just wrote.
    EXPECT_EQ(texts(merged), (QStringList{"h1", "h2", "o1 new", "o2 new", "n1", "unanswered"}));
    EXPECT_EQ(merged.messages()[2].key, "row-o1"); // row identities survive

    // No message of the page is held (a pending one does not count): the page replaces.
    DeskTimeline disjoint({M("h1"), M("o1").pend()});
    EXPECT_FALSE(disjoint.load(page, true).kept);
    // The held o1 is pending and gives no overlap, so h1 goes too: there could be an unseen gap
    // between it and the page.
    EXPECT_EQ(texts(disjoint), (QStringList{"o1 new", "o2 new", "n1"}));

    DeskTimeline replaced(old);
    EXPECT_FALSE(replaced.load(page, false).kept);
    // Without merging, the overlap is ignored and the history goes, but the unanswered local
    // message is still carried over.
    EXPECT_EQ(texts(replaced), (QStringList{"o1 new", "o2 new", "n1", "unanswered"}));

    // The service's copy of the local message stands for it: no second copy is kept.
    DeskTimeline answered(old);
    answered.load({M("o2"), M("s5", "answered").own(Delivery::sent).client(local)}, true);
    // Overlap starts at o2, so the settled o1 ahead of it stays this time. The page's last message
    // carries the local client id and takes the place of the unanswered copy.
    EXPECT_EQ(texts(answered), (QStringList{"h1", "h2", "o1", "o2", "answered"}));
    EXPECT_EQ(answered.messages().back().key, local);

    DeskTimeline empty(old);
    // An empty page clears the settled and the pending messages; the one still being sent remains.
    empty.load({}, false);
    EXPECT_EQ(texts(empty), (QStringList{"unanswered"}));
}

TEST(DeskTimelineTest, PendingMessagesAgeOutAtExactBoundaries) {
    // Times are in seconds. The limits under test are 172800, which is two days, and 7200, which
    // is two hours.
    const double now = 1'000'000;
    struct Case {
        const char* name;
        DeskMessage held;
        bool kept;
        bool lost;
    };
    // Both limits are inclusive. A message sent at 827200 is exactly 172800 old and stays; one
    // sent at 827199 is dropped. A delivered message past its two hours is kept but marked lost,
    // and one that was read is not marked.
    const Case cases[] = {
        {"sent exactly two days ago", M("a").own(Delivery::sent).pend().sentAt(now - 172800), true,
         false},
        {"a second older", M("a").own(Delivery::sent).pend().sentAt(now - 172801), false, false},
        {"no send time: the message time", M("a").own(Delivery::sent).pend().at(now - 172801),
         false, false},
        {"the send time wins over the message time",
         M("a").own(Delivery::sent).pend().at(now - 172801).sentAt(now), true, false},
        {"no time at all never ages", M("a").own(Delivery::sent).pend(), true, false},
        {"queued and no longer held", M("a").own(Delivery::queued).pend().sentAt(now), false,
         false},
        {"delivered exactly two hours ago",
         M("a").own(Delivery::delivered).pend().sentAt(now).deliveredAt(now - 7200), true, false},
        {"delivered a second earlier",
         M("a").own(Delivery::delivered).pend().sentAt(now).deliveredAt(now - 7201), true, true},
        {"read long ago is not lost",
         M("a").own(Delivery::read).pend().sentAt(now).deliveredAt(now - 9000), true, false},
        {"settled messages never age", M("a").own(Delivery::queued).at(0), true, false},
    };
    for (const Case& c : cases) {
        // The settled x in front must survive in each case and keeps the tested message at index
        // 1.
        DeskTimeline t({M("x"), c.held});
        // An empty pending list says that the service no longer holds the message, which is what
        // lets the age rules act.
        t.apply(timelineBatch({}), now);
        // Stops the test on a wrong size, because the next check indexes the second message.
        ASSERT_EQ(t.size(), c.kept ? 2 : 1) << c.name;
        if (c.kept) {
            EXPECT_EQ(t.messages()[1].lost, c.lost) << c.name;
        }
        // Still held by the service: never dropped or marked.
        DeskTimeline heldTimeline({M("x"), c.held});
        DeskMessage copy = c.held;
        heldTimeline.apply(timelineBatch({}, {copy}), now);
        // Being listed as pending overrides both limits, even for the copies that were dropped or
        // marked above.
        EXPECT_EQ(heldTimeline.messages()[1], copy) << c.name;
    }
}

TEST(DeskTimelineTest, ConfirmGivesTheLocalCopyTheServiceId) {
    const QString local = "local-1";
    const DeskMessage copy = M(local, "hi").own(Delivery::sending).client(local).at(10);

    DeskTimeline queued({M("a"), copy});
    // The receipt holds the service's id, the send time and whether the message was queued.
    queued.confirm(local, {"s1", 20, true});
    const DeskMessage& q = queued.messages()[1];
    EXPECT_EQ(q.id, "s1");
    EXPECT_EQ(q.sendId, "s1");
    EXPECT_EQ(q.sentAt, 20);
    EXPECT_TRUE(q.pending);
    EXPECT_EQ(q.delivery, Delivery::queued);
    EXPECT_EQ(q.key, local);
    // The receipt's time 20 went to sentAt; the time shown, 10, does not move.
    EXPECT_EQ(q.at, 10);
    EXPECT_EQ(queued.queued(), QList<DeskMessage>{q});
    // Lookup goes by id, so the new one must find the row although its key is still the local one.
    EXPECT_EQ(queued.message("s1"), q);

    DeskTimeline sent({copy});
    sent.confirm(local, {"s1", 20, false});
    // A receipt that says "not queued" goes straight to sent.
    EXPECT_EQ(sent.messages()[0].delivery, Delivery::sent);

    // The stream brought the service's copy first: the local copy goes, one message remains.
    DeskTimeline arrived({copy});
    arrived.apply(timelineBatch({}, {M("s1", "hi").own(Delivery::queued).pend()}), 30);
    // The service's copy came without a client id, so nothing tied it to the local copy and both
    // are listed. The receipt is the first thing to link "s1" with the local key.
    ASSERT_EQ(arrived.size(), 2);
    arrived.confirm(local, {"s1", 20, true});
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(arrived.messages()[0].id, "s1");

    // Unknown key, or a copy that has moved on: nothing changes.
    DeskTimeline unknown({copy});
    unknown.confirm("local-2", {"s1", 20, true});
    EXPECT_EQ(unknown, DeskTimeline({copy}));
    DeskMessage later = copy;
    // A copy that is past sending already has newer news than the receipt, and confirming it would
    // set it back.
    later.delivery = Delivery::delivered;
    DeskTimeline moved({later});
    moved.confirm(local, {"s1", 20, true});
    EXPECT_EQ(moved, DeskTimeline({later}));
}

TEST(DeskTimelineTest, PrependRemoveAndLookups) {
    DeskTimeline t({M("c"), M("d"), M("e").own(Delivery::queued), M("f").own(Delivery::queued)});
    t.prepend({M("a"), M("b"), M("a", "a again"), M("c", "c again")});
    // "c again" is dropped because c is already held, but "a again" stays: older messages are
    // checked against the list, not against one another.
    EXPECT_EQ(texts(t), (QStringList{"a", "b", "a again", "c", "d", "e", "f"}));
    // With two rows of the same id, the first one answers.
    EXPECT_EQ(t.message("a")->text, "a");
    EXPECT_FALSE(t.message("zz"));
    // These two are queued but not pending, so the delivery state alone decides what queued()
    // returns.
    EXPECT_EQ(t.queued().size(), 2);

    // Takes out both rows with this key, so seven messages become five.
    t.remove("a");
    EXPECT_EQ(texts(t), (QStringList{"b", "c", "d", "e", "f"}));
    // An unknown key is ignored.
    t.remove("nothing");
    EXPECT_EQ(t.size(), 5);
}

// The indexed timeline against the rules written out plainly, over random operation sequences
// on a small pool of ids, so that ids, client ids and send ids keep colliding.
TEST(DeskTimelineTest, AgreesWithThePlainRulesOnRandomOperations) {
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated from its
    // run and step numbers.
    QRandomGenerator random(20240611);
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    const auto name = [&](const char* prefix, int n) {
        return QString::fromLatin1(prefix) + QString::number(pick(n));
    };
    const double now = 1'000'000;
    // The lambdas below capture these two pool sizes by reference, so changing them between runs
    // changes how often names collide.
    int ids = 12;
    int locals = 4;
    // A third of the times are missing. The rest lie on either side of the two age limits, where
    // an off-by-one would show.
    const auto time = [&]() -> std::optional<double> {
        static const double offsets[] = {0, 7200, 7201, 172800, 172801, 50};
        if (pick(3) == 0)
            return std::nullopt;
        return now - offsets[pick(6)];
    };
    const auto message = [&]() {
        DeskMessage m;
        m.id = pick(4) == 0 ? name("local-", locals) : name("m", ids);
        m.speaker = "Claude";
        m.text = name("t", 1000);
        m.at = time();
        if (pick(2) == 0)
            m.delivery = allDeliveries[pick(5)];
        if (pick(3) == 0)
            m.sendId = name("m", ids);
        if (pick(3) == 0)
            m.clientId = name("local-", locals);
        m.sentAt = time();
        m.deliveredAt = time();
        m.pending = pick(3) == 0;
        // One time in four a message with a client id is keyed by it; otherwise the send id is the
        // key, or the id if there is no send id. Keys therefore meet the ids of other messages.
        m.key = pick(4) == 0 && m.clientId ? *m.clientId : m.sendId ? *m.sendId : m.id;
        return m;
    };
    const auto messages = [&](int most) {
        // Draws a length from 0 to most, so empty lists occur too.
        QList<DeskMessage> list;
        for (int i = pick(most + 1); i > 0; --i)
            list.append(message());
        return list;
    };

    // The first runs draw ids from a small pool; the rest from a large one, where keys seldom
    // collide and changes are told key by key.
    int resets = 0;
    for (int run = 0; run < 400; ++run) {
        ids = run < 300 ? 12 : 500;
        locals = run < 300 ? 4 : 100;
        DeskTimeline timeline;
        test::ReferenceTimeline reference;
        for (int step = 0; step < 40; ++step) {
            const int op = pick(9);
            // Must be taken before the operation, since the change is later replayed on this list.
            const QList<DeskMessage> before = timeline.messages();
            ListChange change;
            QString what;
            switch (op) {
            case 0: {
                const auto page = messages(8);
                const bool merge = pick(2) == 0;
                const DeskTimeline::Loaded loaded = timeline.load(page, merge);
                EXPECT_EQ(loaded.kept, reference.load(page, merge));
                change = loaded.change;
                what = "load";
                break;
            }
            case 1:
            case 2: {
                const DeskEvents events = timelineBatch(messages(5), messages(3));
                change = timeline.apply(events, now);
                reference.apply(events, now);
                what = "apply";
                break;
            }
            case 3: {
                const auto older = messages(6);
                change = timeline.prepend(older);
                reference.prepend(older);
                what = "prepend";
                break;
            }
            case 4: {
                // The key often names no row, or one past sending, so the cases where confirm must
                // do nothing are drawn as well.
                const QString key = name("local-", locals);
                const SendReceipt receipt{name("m", ids), now, pick(2) == 0};
                change = timeline.confirm(key, receipt);
                reference.confirm(key, receipt);
                what = "confirm";
                break;
            }
            case 5: {
                // Removes by local name or by service id, whether or not such a row exists.
                const QString key = pick(2) ? name("local-", locals) : name("m", ids);
                change = timeline.remove(key);
                reference.remove(key);
                what = "remove";
                break;
            }
            case 6: {
                DeskMessage m = message();
                // Shaped like a local copy just sent: sending and not pending. The reference has
                // no rule of its own for this and simply takes the message at the end.
                m.delivery = Delivery::sending;
                m.pending = false;
                change = timeline.append(m);
                reference.messages.append(m);
                what = "append";
                break;
            }
            default: {
                const DeskMessage m = message();
                change = timeline.upsert(m);
                reference.upsert(m);
                what = "upsert";
                break;
            }
            }
            // Ends the test at the first difference, because later steps would start from lists
            // that already disagree.
            ASSERT_EQ(timeline.messages(), reference.messages)
                << "run " << run << " step " << step << " " << what.toStdString();
            expectFollowed(before, change, timeline, qPrintable(what));
            // Resets in the runs with the small pool are not counted, as repeated keys are common
            // there.
            if (run >= 300 && change.reset)
                ++resets;
            const QString id = name("m", ids);
            // The id may be unknown to both, in which case both must answer with nothing.
            ASSERT_EQ(timeline.message(id), reference.message(id));
            // A timeline built afresh from the same list answers alike.
            if (step % 10 == 9) {
                // The running timeline has carried its indexes through many operations, while this
                // one builds them anew. If one upsert leads to different lists, an index had gone
                // stale. The reference takes the same message so that the next step starts level.
                DeskTimeline fresh(timeline.messages());
                const DeskMessage m = message();
                fresh.upsert(m);
                timeline.upsert(m);
                reference.upsert(m);
                ASSERT_EQ(fresh, timeline);
            }
        }
    }
    // With few repeated keys a reset stays the exception.
    EXPECT_LT(resets, 100 * 40 / 10);
}
