#include "LiveDeskAPI.h"
#include "AsyncTest.h"
#include "DecodeError.h"
#include "DeskUsage.h"
#include "LiveSession.h"
#include "ServiceStandIn.h"
#include "StandInDesk.h"
#include "StandInSession.h"
#include "TestHome.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

using Items = QList<std::pair<QString, std::optional<QString>>>;

double secondsNow() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// The live client over a live session, against a fresh stand-in over real TLS, signed in.
class LiveDeskAPITest : public ::testing::Test {
protected:
    // The order matters: the home is reset before a token file is written to it, and the service
    // must be listening before the sign-in.
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session = signedInSession(standIn, QStringLiteral("ada"), test::TestHome::tokenFile());
        api = std::make_unique<LiveDeskAPI>(*session);
    }

    StandInDesk& desk() { return standIn.part<StandInDesk>(); }
    // A missing request is recorded as a failure and an empty one is returned, so the caller's own
    // checks still run without reading an empty optional.
    Request last(const QString& path) const {
        const auto request = standIn.lastRequest(path);
        EXPECT_TRUE(request.has_value()) << "no request to " << path.toStdString();
        return request.value_or(Request());
    }

    // Every batch of `stream` until it ends, and how it ended.
    test::Outcome<QList<DeskEvents>> drain(DeskEventStream& stream) {
        // The stream is passed as a parameter and not captured: the lambda is a temporary, and
        // captures would be read through it after the coroutine resumes.
        return runAsync([](DeskEventStream& s) -> QCoro::Task<QList<DeskEvents>> {
            QList<DeskEvents> batches;
            while (auto batch = co_await s.next())
                batches.append(std::move(*batch));
            co_return batches;
        }(stream));
    }

    // Members are destroyed in reverse order, so the client goes before the session it refers to,
    // and the session before the service.
    ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    std::unique_ptr<LiveDeskAPI> api;
};

// Ids run from m0 to m(count - 1) and start again at m0 on each call.
QList<QJsonObject> history(int count) {
    QList<QJsonObject> messages;
    for (int i = 0; i < count; ++i)
        messages.append(StandInDesk::message(QStringLiteral("m%1").arg(i), QStringLiteral("Claude"),
                                             QStringLiteral("Message %1.").arg(i)));
    return messages;
}

} // namespace

TEST_F(LiveDeskAPITest, EachOperationSendsItsPathQueryAndBody) {
    ASSERT_TRUE(runAsync(api->conversation(std::nullopt)).ok());
    ASSERT_TRUE(runAsync(api->conversation(QStringLiteral("m 1/x+y"))).ok());
    ASSERT_TRUE(runAsync(api->events(std::nullopt)).ok());
    ASSERT_TRUE(runAsync(api->events(QStringLiteral("not-current"))).ok());
    ASSERT_TRUE(runAsync(api->paths(QString())).ok());
    ASSERT_TRUE(
        runAsync(api->upload(QByteArray("raw\0bytes", 9), QStringLiteral("a+b & c.txt"))).ok());
    ASSERT_TRUE(runAsync(api->send(QStringLiteral("hello"))).ok());
    ASSERT_TRUE(runAsync(api->send(QStringLiteral("again"), QStringLiteral("m1"),
                                   QStringLiteral("c-1"), true))
                    .ok());

    const QList<Request> pages = standIn.requests(QStringLiteral("desk/api/conversation"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].method, "GET");
    EXPECT_EQ(pages[0].query, "limit=50&activity=1");
    // The decoded items are compared, so the space, slash and plus of the id must have come
    // through the encoding unchanged.
    EXPECT_EQ(pages[1].queryItems(),
              (Items{{"limit", "50"}, {"activity", "1"}, {"before", "m 1/x+y"}}));

    const QList<Request> events = standIn.requests(QStringLiteral("desk/api/events"));
    ASSERT_EQ(events.size(), 2);
    EXPECT_FALSE(events[0].hasQuery);
    EXPECT_EQ(events[1].queryItems(), (Items{{"since", "not-current"}}));

    // An empty search text is still sent as an empty "q" and not left out.
    EXPECT_EQ(last(QStringLiteral("desk/api/paths")).queryItems(), (Items{{"q", ""}}));

    const Request upload = last(QStringLiteral("desk/api/upload"));
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.queryItems(), (Items{{"name", "a+b & c.txt"}}));
    // A "+" left bare would read as a space to a form decoder.
    EXPECT_FALSE(upload.query.contains('+')) << upload.query.toStdString();
    // The length 9 is given because the data holds a zero byte: 3 + 1 + 5. A body cut at that byte
    // would arrive as "raw".
    EXPECT_EQ(upload.body, QByteArray("raw\0bytes", 9));

    const QList<Request> sends = standIn.requests(QStringLiteral("desk/api/message"));
    ASSERT_EQ(sends.size(), 2);
    // Options that were not given are absent from the body, not sent as null or false.
    EXPECT_EQ(sends[0].json(), (QJsonObject{{"text", "hello"}}));
    EXPECT_EQ(
        sends[1].json(),
        (QJsonObject{
            {"text", "again"}, {"reply_to", "m1"}, {"client_id", "c-1"}, {"interrupt", true}}));
}

TEST_F(LiveDeskAPITest, QueuedActionsAddressTheEncodedIdAndSendNothingWithoutOne) {
    // A lead that is working makes the desk queue new messages, which gives the actions below
    // something to act on.
    desk().setLead(QStringLiteral("working"));
    const auto receipt = runAsync(api->send(QStringLiteral("wait for it")));
    ASSERT_TRUE(receipt.ok());
    EXPECT_TRUE(receipt.value->queued);
    const QString id = receipt.value->id;

    ASSERT_TRUE(runAsync(api->changeQueued(id, QueuedAction::edit, QStringLiteral("edited"))).ok());
    EXPECT_EQ(last("desk/api/queued/" + id).json(),
              (QJsonObject{{"action", "edit"}, {"text", "edited"}}));
    // The edit changes the waiting message in place; it adds no second one.
    ASSERT_EQ(desk().pending().size(), 1);
    EXPECT_EQ(desk().pending()[0].value("text"), "edited");

    ASSERT_TRUE(runAsync(api->changeQueued(id, QueuedAction::now)).ok());
    EXPECT_EQ(last("desk/api/queued/" + id).json(), (QJsonObject{{"action", "now"}}));
    // Sending it now takes the message out of the queue.
    EXPECT_TRUE(desk().pending().isEmpty());

    // A slash and a space stay inside the one segment; the reply is never read.
    standIn.script("POST", QStringLiteral("desk/api/queued/a%2Fb%20c"),
                   Reply::text(200, "not json"));
    EXPECT_TRUE(runAsync(api->changeQueued(QStringLiteral("a/b c"), QueuedAction::remove)).ok());
    EXPECT_EQ(last(QStringLiteral("desk/api/queued/a%2Fb%20c")).json(),
              (QJsonObject{{"action", "remove"}}));

    // An id with no encoding would address the queue itself.
    const int before = standIn.requestCount();
    for (const QString& bad : {QString(), QString(QChar(0xD800))}) {
        const auto out = runAsync(api->changeQueued(bad, QueuedAction::remove));
        EXPECT_EQ(out.errorAs<QuorbError>(), QuorbError::server(QStringLiteral("Bad address.")));
    }
    // The count is unchanged, so both ids were refused before a request went out.
    EXPECT_EQ(standIn.requestCount(), before);

    standIn.script("POST", QStringLiteral("desk/api/queued/gone"),
                   Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Gone.")));
    // The service's own code and message reach the caller, so a message that has left the queue
    // can be told from other failures.
    EXPECT_EQ(runAsync(api->changeQueued(QStringLiteral("gone"), QueuedAction::remove))
                  .errorAs<QuorbError>(),
              QuorbError::rejected(QStringLiteral("not_found"), QStringLiteral("Gone.")));
}

TEST_F(LiveDeskAPITest, PagesComeBackDecodedNewestFirstThenOlder) {
    // Sixty messages, m0 to m59, against a page limit of 50: the first page must be m10 to m59.
    desk().append(history(60));
    desk().setLead(QStringLiteral("working"), QJsonObject{{"label", "Reading"}},
                   QJsonArray{QJsonObject{{"id", "1"}, {"text", "Read"}, {"state", "pending"}}});

    const auto first = runAsync(api->conversation(std::nullopt));
    ASSERT_TRUE(first.ok()) << errorText(first.error).toStdString();
    EXPECT_EQ(first.value->messages.size(), 50);
    EXPECT_EQ(first.value->messages.first().id, "m10");
    // The oldest id on the page is the mark for asking for what lies before it.
    EXPECT_EQ(first.value->before, "m10");
    EXPECT_TRUE(first.value->more);
    EXPECT_EQ(first.value->cursor, desk().cursor());
    EXPECT_EQ(first.value->state, DeskState::working);
    // The desk gave a label alone, so the second field stays empty.
    EXPECT_EQ(first.value->working, (DeskWorking{QString("Reading"), std::nullopt}));
    ASSERT_TRUE(first.value->todos);

    const auto older = runAsync(api->conversation(first.value->before));
    ASSERT_TRUE(older.ok());
    // The ten left are m0 to m9. With nothing older, there is no further mark.
    EXPECT_EQ(older.value->messages.size(), 10);
    EXPECT_EQ(older.value->before, std::nullopt);
    EXPECT_FALSE(older.value->more);
}

TEST_F(LiveDeskAPITest, RepliesThatFailPassTheirErrorsThrough) {
    // The id is a boolean; one bad message fails the whole page.
    standIn.script("GET", QStringLiteral("desk/api/conversation"),
                   Reply::json(QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", true}}}}}));
    EXPECT_TRUE(runAsync(api->conversation(std::nullopt)).errorAs<DecodeError>());

    standIn.script("GET", QStringLiteral("desk/api/conversation"),
                   Reply::error(403, QStringLiteral("no"), QStringLiteral("No.")));
    // A 403 becomes the fixed no-access error, and the code and text in the reply are dropped.
    EXPECT_EQ(runAsync(api->conversation(std::nullopt)).errorAs<QuorbError>(),
              QuorbError::noAccess());

    standIn.script("GET", QStringLiteral("desk/api/events"),
                   Reply::json(QJsonObject{{"reset", false}, {"messages", QJsonArray()}}));
    EXPECT_TRUE(runAsync(api->events(std::nullopt)).errorAs<DecodeError>());

    standIn.script("POST", QStringLiteral("desk/api/upload"),
                   Reply::json(QJsonObject{{"stored", "/x"}}));
    EXPECT_TRUE(runAsync(api->upload("x", QStringLiteral("x"))).errorAs<DecodeError>());

    // A single entry that is not text fails the list; it is not skipped.
    standIn.script("GET", QStringLiteral("desk/api/paths"),
                   Reply::json(QJsonObject{{"paths", QJsonArray{"a", 1}}}));
    EXPECT_TRUE(runAsync(api->paths(QStringLiteral("a"))).errorAs<DecodeError>());

    standIn.script("POST", QStringLiteral("desk/api/message"),
                   Reply::error(500, QStringLiteral("down"), QStringLiteral("Down.")));
    // Unlike the 403 above, a 500 with a readable error body keeps its code and text.
    EXPECT_EQ(runAsync(api->send(QStringLiteral("x"))).errorAs<QuorbError>(),
              QuorbError::rejected(QStringLiteral("down"), QStringLiteral("Down.")));
}

TEST_F(LiveDeskAPITest, AnUnreadableSendReplyGivesAFreshReceipt) {
    const auto good = runAsync(api->send(QStringLiteral("hi")));
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(good.value->id.startsWith("send-"));
    EXPECT_FALSE(good.value->queued);

    // The prefix "sent-" with an upper-case UUID marks an id made on this side; ids from the
    // service start with "send-", as seen above.
    const QRegularExpression fallback(
        QStringLiteral("^sent-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QStringList ids;
    // No id, no JSON, no body, and an id of the wrong type. All come with status 200, so the send
    // is reported as done and not as failed, which might lead to the same text being sent twice.
    for (Reply reply : {Reply::json(QJsonObject{}), Reply::text(200, "<html>"), Reply::empty(200),
                        Reply::json(QJsonObject{{"id", 7}, {"state", "queued"}})}) {
        standIn.script("POST", QStringLiteral("desk/api/message"), reply);
        const double before = secondsNow();
        const auto out = runAsync(api->send(QStringLiteral("hi")));
        ASSERT_TRUE(out.ok()) << errorText(out.error).toStdString();
        EXPECT_TRUE(fallback.match(out.value->id).hasMatch()) << out.value->id.toStdString();
        // Holds for the last reply too, although its state says "queued": an unreadable receipt is
        // replaced as a whole.
        EXPECT_FALSE(out.value->queued);
        EXPECT_GE(out.value->at, before - 0.01);
        EXPECT_LE(out.value->at, secondsNow() + 0.01);
        ids.append(out.value->id);
    }
    ids.removeDuplicates();
    // Four replies must give four different ids, since equal ones would make separate messages
    // look like one.
    EXPECT_EQ(ids.size(), 4);
}

TEST_F(LiveDeskAPITest, TheLongPollWaitsForAChange) {
    // Taken before the change, so the poll starts up to date and has nothing to answer until the
    // timer fires.
    const QString cursor = desk().cursor();
    QTimer::singleShot(100, [this] { desk().append(history(2)); });
    const auto out = runAsync(api->events(cursor));
    ASSERT_TRUE(out.ok()) << errorText(out.error).toStdString();
    EXPECT_EQ(out.value->messages.size(), 2);
    EXPECT_EQ(out.value->cursor, desk().cursor());
    EXPECT_EQ(out.value->status, DeskState::ready);
}

TEST_F(LiveDeskAPITest, TheStreamSkipsWhatIsNoBatchAndEndsWithTheResponse) {
    const QByteArray batch =
        R"({"cursor":"%1","reset":false,"messages":[],"pending":[],"status":"ready"})";
    const auto event = [&batch](int n) {
        // Works on a copy, because replace changes the array in place and the template is needed
        // again.
        return QByteArray(batch).replace("%1", QByteArray::number(n));
    };
    // Two lines hold a readable batch, 1 and 2. Between them come the wrong-case "DATA:" with 99,
    // an incomplete batch, text that is not JSON and an empty data line; none of these may end the
    // stream.
    standIn.script("GET", QStringLiteral("desk/api/stream"),
                   Reply::stream({{0, ": hello\n\nevent: desk\nid: 3\nretry: 10\n"},
                                  {20, "data:" + event(1) + "\n\n"},
                                  {20, "DATA: " + event(99) + "\n"},
                                  {20, "data: {\"cursor\":\"x\"}\ndata: not json\ndata:\n"},
                                  {20, "data:    " + event(2) + "\n\n"}}));
    DeskEventStream stream = api->stream(std::nullopt);
    const auto out = drain(stream);
    ASSERT_TRUE(out.ok()) << errorText(out.error).toStdString();
    QStringList cursors;
    for (const DeskEvents& e : *out.value)
        cursors.append(e.cursor.value_or(QString()));
    EXPECT_EQ(cursors, (QStringList{"1", "2"}));
    // Without a cursor the address carries no query at all.
    EXPECT_FALSE(last(QStringLiteral("desk/api/stream")).hasQuery);
}

TEST_F(LiveDeskAPITest, TheStreamFollowsChangesUntilTheConsumerStops) {
    DeskEventStream stream = api->stream(desk().cursor());
    // The request arrives before next() is called, so opening the stream is enough to start it.
    // Waiting here also makes sure the desk changes while the stream is connected.
    ASSERT_TRUE(test::spinUntil(
        [this] { return standIn.lastRequest(QStringLiteral("desk/api/stream")).has_value(); }));
    EXPECT_EQ(last(QStringLiteral("desk/api/stream")).queryItems(),
              (Items{{"since", desk().cursor()}}));
    QTimer::singleShot(50, [this] { desk().append(history(3)); });
    const auto first = runAsync(stream.next());
    ASSERT_TRUE(first.ok()) << errorText(first.error).toStdString();
    // There are two layers: the outcome holds the result of next(), which is itself empty at the
    // end of a stream.
    ASSERT_TRUE(first.value->has_value());
    EXPECT_EQ((*first.value)->messages.size(), 3);

    stream.stop();
    // Stopping closes the connection, which the service sees as one abandoned request.
    EXPECT_TRUE(test::spinUntil([this] { return standIn.abandoned().size() == 1; }));
    desk().append(history(1));
    const auto after = runAsync(stream.next());
    ASSERT_TRUE(after.ok());
    // A change made after the stop is not delivered, and the stopped stream reports a normal end,
    // not an error.
    EXPECT_EQ(*after.value, std::nullopt);
}

TEST_F(LiveDeskAPITest, AFailingStreamEndsWithTheSessionsError) {
    standIn.script("GET", QStringLiteral("desk/api/stream"),
                   Reply::error(403, QStringLiteral("no"), QStringLiteral("No.")));
    DeskEventStream stream = api->stream(QStringLiteral("4"));
    const auto out = drain(stream);
    // The refusal surfaces while reading, not when the stream is created, and maps to the same
    // error as for a plain request.
    EXPECT_EQ(out.errorAs<QuorbError>(), QuorbError::noAccess());
}

TEST_F(LiveDeskAPITest, UploadsAndPathLookupsAnswerTheServicesValues) {
    const auto path = runAsync(api->upload("png", QStringLiteral("shot.png")));
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path.value, "/home/quorb/uploads/shot.png");

    const auto paths = runAsync(api->paths(QStringLiteral("src")));
    ASSERT_TRUE(paths.ok());
    EXPECT_EQ(*paths.value, (QStringList{"src/", "src/app.ts"}));
}

TEST_F(LiveDeskAPITest, UsageIsReadThroughTheSession) {
    desk().usage = QJsonObject{{"used_percentage", 42}, {"resets_at", 1700000000}};
    const auto out = runAsync(api->usage());
    ASSERT_TRUE(out.ok()) << errorText(out.error).toStdString();
    EXPECT_EQ(*out.value, (DeskUsage{42, 1700000000, std::nullopt, false}));
    EXPECT_FALSE(last(QStringLiteral("desk/api/usage")).hasQuery);

    standIn.script("GET", QStringLiteral("desk/api/usage"),
                   Reply::error(401, QStringLiteral("x"), QStringLiteral("x")));
    // A 401 becomes the signed-out error whatever code and text came with it.
    EXPECT_EQ(runAsync(api->usage()).errorAs<QuorbError>(), QuorbError::notSignedIn());
    standIn.script("GET", QStringLiteral("desk/api/usage"),
                   Reply::json(QJsonObject{{"used_percentage", 1}, {"resets_at", "soon"}}));
    // The reset time is required as a number, so text fails the reading.
    EXPECT_TRUE(runAsync(api->usage()).errorAs<DecodeError>());
}
