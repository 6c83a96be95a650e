#include "DeskModelFixture.h"
#include "Printers.h"
#include "QuorbError.h"

#include <QSignalSpy>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::test;

namespace {

using Call = ScriptedDeskAPI::Call;
using Stream = ScriptedDeskAPI::Stream;

Call call(const char* op, std::optional<QString> arg = std::nullopt) {
    return {QString::fromLatin1(op), std::move(arg)};
}

QString text(const char* s) {
    return QString::fromLatin1(s);
}

} // namespace

TEST_F(DeskModelTest, FailuresBackOffAndABatchStartsAgain) {
    api->pages = {API::fails<ConversationPage>(QuorbError::server("one")),
                  API::fails<ConversationPage>(QuorbError::rejected("busy", "two")),
                  API::fails<ConversationPage>(
                      TransportError(QNetworkReply::ConnectionRefusedError, "three")),
                  API::ok(pageOf({M("a")}))};
    api->polls = {API::fails<DeskEvents>(QuorbError::server("four")),
                  API::fails<DeskEvents>(QuorbError::noAccess()), API::ok(batchOf({}, text("c1"))),
                  API::fails<DeskEvents>(QuorbError::server("late"))};
    make();
    QSignalSpy errors(model.get(), &DeskModel::errorChanged);
    runUntilParked();

    // Five failures in a row, the reload's success between them not counting; then a batch.
    EXPECT_EQ(*sleeps, (QList<double>{2, 4, 8, 15, 15, 2}));
    EXPECT_EQ(api->calls,
              (QList<Call>{call("conversation"), call("conversation"), call("conversation"),
                           call("conversation"), call("events", text("c0")),
                           call("events", text("c0")), call("events", text("c0")),
                           call("events", text("c1")), call("events", text("c1"))}));
    // Shown until the next success; a success clears it.
    EXPECT_EQ(model->error(), "late");
    EXPECT_EQ(errors.count(), 8); // one, two, three, none; four, no access, none; late
    EXPECT_FALSE(model->live());
    EXPECT_EQ(signedOut, 0);
}

TEST_F(DeskModelTest, AnEndedSessionSignsOutAndShowsNothing) {
    api->pages = {API::fails<ConversationPage>(QuorbError::notSignedIn()), API::ok(pageOf({}))};
    make();
    runUntilParked();
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(*sleeps, QList<double>{2});
}

TEST_F(DeskModelTest, NotFoundIsQuiet) {
    // From the stream: polling at once, for the rest of this run.
    api->pages = {API::ok(pageOf({}, text("r1")))};
    api->streams = {Stream::failing({}, QuorbError::rejected("not_found", "gone"))};
    api->polls = {API::ok(batchOf({}, text("c1"), text("r2")))};
    make();
    runUntilParked();
    EXPECT_EQ(api->calls, (QList<Call>{call("conversation"), call("stream", text("r1")),
                                       call("events", text("c0")), call("events", text("c1"))}));
    EXPECT_TRUE(sleeps->isEmpty());
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_FALSE(model->live());

    // The next run tries the stream again.
    stop();
    api->calls.clear();
    api->pages = {API::ok(pageOf({}, text("r3")))};
    api->streams = {Stream::staying()};
    drive();
    ASSERT_TRUE(spinUntil([&] { return api->streamOpen; }));
    EXPECT_EQ(api->calls, (QList<Call>{call("conversation"), call("stream", text("r3"))}));
    EXPECT_TRUE(model->live());
    stop();
    EXPECT_FALSE(api->streamOpen);

    // From a reload or a poll: 2 s, then a reload, without a word.
    api->calls.clear();
    api->pages = {API::fails<ConversationPage>(QuorbError::rejected("not_found", "gone")),
                  API::ok(pageOf({})), API::ok(pageOf({}, std::nullopt, text("c9")))};
    api->polls = {API::fails<DeskEvents>(QuorbError::rejected("not_found", "gone"))};
    runUntilParked();
    EXPECT_EQ(*sleeps, (QList<double>{2, 2}));
    EXPECT_EQ(api->calls,
              (QList<Call>{call("conversation"), call("conversation"), call("events", text("c0")),
                           call("conversation"), call("events", text("c9"))}));
    EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(DeskModelTest, PollsUntilABatchBringsARevisionThenStreams) {
    api->pages = {API::ok(pageOf({M("a")}))};
    api->polls = {API::ok(batchOf({}, text("c1"))), API::ok(batchOf({}, text("c2"), text("r5")))};
    // A stream that brings one batch and ends cleanly; the next one stays open.
    api->streams = {Stream::ending({batchOf({M("b")}, text("c3"), text("r6"))}), Stream::staying()};
    make();
    drive();
    ASSERT_TRUE(spinUntil([&] { return api->streamOpen; }));
    EXPECT_EQ(api->calls, (QList<Call>{call("conversation"), call("events", text("c0")),
                                       call("events", text("c1")), call("stream", text("r5")),
                                       call("stream", text("r6"))}));
    EXPECT_EQ(*sleeps, QList<double>{0.3});
    EXPECT_TRUE(model->live());
    EXPECT_EQ(idsOf(model->timeline().messages()), (QStringList{"a", "b"}));

    // Cancelling ends the run at once and closes the stream.
    stop();
    EXPECT_FALSE(api->streamOpen);
    EXPECT_TRUE(finished);
}

TEST_F(DeskModelTest, AResetReloadsAndAStreamFailureBacksOff) {
    api->pages = {API::ok(pageOf({M("a")}, text("r1"))),
                  API::ok(pageOf({M("a"), M("b")}, text("r2")))};
    api->streams = {Stream::failing({batchOf(), resetBatch()},
                                    TransportError(QNetworkReply::RemoteHostClosedError, "cut")),
                    Stream::staying()};
    make();
    drive();
    ASSERT_TRUE(spinUntil([&] { return api->streamOpen; }));
    EXPECT_EQ(api->calls, (QList<Call>{call("conversation"), call("stream", text("r1")),
                                       call("conversation"), call("stream", text("r2"))}));
    EXPECT_EQ(idsOf(model->timeline().messages()), (QStringList{"a", "b"}));
    // The batches reset the stream's count, so the failure after them waits 2 s.
    EXPECT_EQ(*sleeps, QList<double>{2});
    EXPECT_EQ(model->error(), "cut");
    EXPECT_TRUE(model->live());
}

TEST_F(DeskModelTest, CancellingOrDroppingTheModelEndsTheRun) {
    // Parked in a long sleep: the cancellation wakes it.
    api->pages = {API::fails<ConversationPage>(QuorbError::server("down"))};
    model = std::make_unique<DeskModel>(
        api, "Orvid", [] {}, nullptr,
        [](double, CancelToken token) { return ContinuousClock::sleep(1e9, token); });
    drive();
    ASSERT_TRUE(running);
    stop();
    EXPECT_TRUE(finished);

    // Parked in a call: the model going away ends it too.
    api->pages = {};
    drive();
    ASSERT_TRUE(spinUntil([&] { return api->parked > 0; }));
    model.reset();
    EXPECT_TRUE(spinUntil([&] { return finished; }));
    EXPECT_EQ(api->parked, 0);

    // Already cancelled: nothing is asked.
    make();
    api->calls.clear();
    cancel.cancel();
    drive();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(api->calls.isEmpty());
}

TEST_F(DeskModelTest, ArrivalsCountIncomingMessagesAndHandOnTheLeads) {
    DeskWorking line{text("Reading"), 1.7e9};
    ConversationPage first = pageOf({M("a")});
    first.state = DeskState::working;
    first.model = text("opus");
    first.effort = text("high");
    first.working = line;
    first.todos = QList<DeskTodo>{{"1", "Read", "in_progress"}};
    DeskEvents batch = batchOf({M("a", "a again"), M("b"), M("c").by("Belmo"),
                                M("d").own(Delivery::sent), M("e").kind("activity")},
                               text("c1"));
    batch.pending = {M("p").own(Delivery::queued).pend()};
    batch.effort = text("low");
    DeskEvents nothing = batchOf({}, text("c2"));
    nothing.model = text("haiku");
    api->pages = {API::ok(first), API::ok(pageOf({M("a"), M("b"), M("f"), M("g").by("Belmo")}))};
    api->polls = {API::ok(batch), API::ok(nothing), API::ok(resetBatch())};

    make();
    QList<QStringList> toLead;
    model->setOnClaude([&](const QList<DeskMessage>& m) { toLead.append(idsOf(m)); });
    QSignalSpy arrivals(model.get(), &DeskModel::arrivalsChanged);
    QSignalSpy states(model.get(), &DeskModel::stateChanged);
    runUntilParked();

    // The first reload reports nothing; the batch reports b and c, the lead's b to the
    // callback; the empty batch reports 0; the reload after the reset reports f and g.
    EXPECT_EQ(model->arrivals(), 4);
    EXPECT_EQ(arrivals.count(), 3);
    EXPECT_EQ(toLead, (QList<QStringList>{{"b"}, {"f"}}));
    // A batch keeps a model it does not mention; a page without one clears it. A page without
    // a state keeps the state.
    EXPECT_EQ(model->state(), DeskState::ready);
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(model->leadModel(), std::nullopt);
    EXPECT_EQ(model->leadEffort(), std::nullopt);
    EXPECT_EQ(model->working(), std::nullopt);
    EXPECT_TRUE(model->todos().isEmpty());
}

TEST_F(DeskModelTest, UnchangedBatchesNotifyNobody) {
    ConversationPage page = pageOf({M("a")});
    page.model = text("opus");
    DeskEvents same = batchOf({M("a")}, text("c1"));
    same.model = text("opus");
    api->pages = {API::ok(page)};
    api->polls = {API::ok(same), API::ok(same)};
    make();
    QSignalSpy timeline(model.get(), &DeskModel::timelineChanged);
    QSignalSpy leadModel(model.get(), &DeskModel::leadModelChanged);
    QSignalSpy todos(model.get(), &DeskModel::todosChanged);
    runUntilParked();
    // Only the first page changed anything.
    EXPECT_EQ(timeline.count(), 1);
    EXPECT_EQ(leadModel.count(), 1);
    EXPECT_EQ(todos.count(), 0);
}
