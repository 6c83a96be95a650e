/*
 * Drives the watcher through whole polls without a network: a scripted session hands out one
 * prepared reply per request, and a recording sleep notes each requested delay. A test fills the
 * script, starts the watcher, spins the event loop until the poll ends, then compares calls,
 * delays and emitted signals with the expected lists. The script, the recorded calls and the spies
 * are shared state within a test, so a test that polls more than once resets what it compares.
 * Running out of replies is the usual way a poll ends.
 */
#include "SocialWatch.h"
#include "AsyncTest.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "QuorbError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <deque>
#include <variant>

using namespace quorb;
using quorb::test::spinUntil;

namespace {

// Opens a held reply.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Emitted by the test itself; it resumes the request that is suspended on this gate in
    // getImpl.
    void open();
};

// A session that answers GET requests from a script, in order, and records them. When the
// script runs out it answers "not signed in", which ends a poll quietly.
class SocialScriptedSession : public QuorbSession {
public:
    // One expected request with its outcome: the path the watcher must ask for next, and either
    // the body to return or the exception to throw.
    struct Reply {
        QString path;
        std::variant<QByteArray, std::exception_ptr> result;
        Gate* hold = nullptr; // answer only when this opens, cancelled or not
    };
    struct Call {
        QString path;
        QueryItems query;
    };

    std::deque<Reply> script;
    QList<Call> calls;

    // Both answers are fixed, so the watcher learns of the end of the session only from a request
    // that fails, not from a change here.
    bool isMock() const override { return false; }
    bool hasSession() const override { return true; }
    // With no co_await or co_return in the body, this is a plain function and throws at the call
    // itself, not through the returned task. The other unused() overrides do the same.
    QCoro::Task<LoginResult> login(QString, QString) override { throw unused(); }
    QCoro::Task<SigninState> signinStatus() override { throw unused(); }
    QCoro::Task<Account> account() override { throw unused(); }
    void logout() override {}

protected:
    QCoro::Task<QByteArray> getImpl(QString path, QueryItems query, CancelToken) override {
        // Recorded before anything can throw or wait. The request that finds the script empty is
        // therefore in the list too: ten replies give eleven calls.
        calls << Call{path, query};
        if (script.empty())
            throw QuorbError::notSignedIn();
        // Taken out of the script before the wait below, so the reply lives in this coroutine and
        // the queue already stands at the next one.
        Reply reply = std::move(script.front());
        script.pop_front();
        if (reply.hold)
            co_await qCoro(reply.hold, &Gate::open);
        // A request out of order becomes a server error, which the watcher treats like any other
        // failure. The test then fails on its lists of calls and delays, not here.
        if (reply.path != path)
            throw QuorbError::server(QStringLiteral("unexpected ") + path);
        if (auto* error = std::get_if<std::exception_ptr>(&reply.result))
            std::rethrow_exception(*error);
        co_return std::get<QByteArray>(reply.result);
    }
    QCoro::Task<QByteArray> postImpl(QString, QJsonObject, CancelToken) override { throw unused(); }

private:
    static QuorbError unused() { return QuorbError::server(QStringLiteral("unused")); }
};

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One request is always included, so the emitted count is unread plus 1: unread 2 gives 3, and the
// default 0 gives 1.
SocialScriptedSession::Reply bootstrap(const QString& epoch, qint64 cursor, qint64 unread = 0) {
    return {QStringLiteral("social/api/bootstrap"),
            json({{"epoch", epoch}, {"cursor", cursor}, {"unread", unread}, {"requests", 1}})};
}

// A cursor below high means more events wait, as with 7 and 9; equal values mean the reader has
// caught up.
SocialScriptedSession::Reply events(const QString& epoch, qint64 cursor, qint64 high, bool reset,
                                    QList<qint64> seqs) {
    QJsonArray list;
    for (qint64 seq : seqs)
        list.append(QJsonObject{{"seq", seq}});
    return {QStringLiteral("social/api/events"), json({{"epoch", epoch},
                                                       {"cursor", cursor},
                                                       {"high", high},
                                                       {"reset", reset},
                                                       {"events", list}})};
}

// The items carry no preview, so a banner's body has to come from the type.
SocialScriptedSession::Reply notifications(qint64 unread, QStringList senders) {
    QJsonArray items;
    for (const QString& sender : senders)
        items.append(QJsonObject{{"id", "n-" + sender},
                                 {"type", "friend_request"},
                                 {"sender", QJsonObject{{"username", sender}}}});
    return {QStringLiteral("social/api/notifications"),
            json({{"items", items}, {"unread", unread}})};
}

SocialScriptedSession::Reply failure(const QString& path, std::exception_ptr error) {
    return {path, error};
}

// Keeps only the last path segment, so "social/api/events" is compared as "events".
QStringList paths(const QList<SocialScriptedSession::Call>& calls) {
    QStringList out;
    for (const auto& call : calls)
        out << call.path.section(QLatin1Char('/'), -1);
    return out;
}

// Joins the items in the order they were passed, without percent-encoding. An item without a value
// looks the same as one with an empty value.
QString queryOf(const SocialScriptedSession::Call& call) {
    QStringList parts;
    for (const auto& item : call.query)
        parts << item.name + QLatin1Char('=') + item.value.value_or(QString());
    return parts.join(QLatin1Char('&'));
}

class SocialWatchTest : public ::testing::Test {
protected:
    // Returns only once the poll has ended, so the script must lead to "not signed in". A failed
    // assertion here leaves this helper, not the calling test.
    void run(SocialWatch& watch) {
        watch.start(&session);
        ASSERT_TRUE(spinUntil([&] { return !watch.isRunning(); }));
    }

    QList<qint64> counts() const {
        QList<qint64> out;
        for (const auto& args : countSpy)
            out << args[0].toLongLong();
        return out;
    }

    // Declared before the watcher because members are initialised in this order and the sleep made
    // for the watcher records into this list.
    QList<double> delays;
    SocialWatch watch{test::recordingSleep(delays)};
    SocialScriptedSession session;
    // Connected before any start, so the 0 emitted by start is the first entry.
    QSignalSpy countSpy{&watch, &SocialWatch::socialCount};
    QSignalSpy bannerSpy{&watch, &SocialWatch::social};
};

} // namespace

TEST_F(SocialWatchTest, OfflineSessionRunsNothingAndClearsTheCount) {
    MockSession offline({QStringLiteral("desk")});
    watch.start(&offline);
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(counts(), QList<qint64>{0});
    // Not even the initial zero-second pause was requested, so the poll never began.
    EXPECT_TRUE(delays.isEmpty());
}

TEST_F(SocialWatchTest, PollsWithTheDelayTableAndBootstrapsAfterResetOrNewEpoch) {
    session.script = {
        bootstrap("e1", 5, 2),             // count 2 + 1 requests
        events("e1", 7, 9, false, {6, 7}), // more wait: notifications, then at once
        notifications(4, {"ann", "bob"}),  //
        events("e1", 9, 9, false, {8, 9}), // caught up: notifications, then 15 s
        notifications(1, {}),              //
        events("e1", 9, 12, false, {}),    // no events but more: at once, no notifications
        events("e1", 12, 12, true, {}),    // reset: bootstrap at once
        bootstrap("e2", 40),               //
        events("e3", 41, 41, false, {41}), // another epoch: bootstrap at once
        bootstrap("e3", 41),               //
    };
    run(watch);

    EXPECT_EQ(paths(session.calls),
              (QStringList{"bootstrap", "events", "notifications", "events", "notifications",
                           "events", "events", "bootstrap", "events", "bootstrap", "events"}));
    EXPECT_EQ(queryOf(session.calls[1]), QStringLiteral("epoch=e1&after=5"));
    // The notifications request still carries the position from before the events reply, 5 and not
    // 7; only the next events request moves on to 7.
    EXPECT_EQ(queryOf(session.calls[2]), QStringLiteral("epoch=e1&after=5"));
    EXPECT_EQ(queryOf(session.calls[3]), QStringLiteral("epoch=e1&after=7"));
    EXPECT_EQ(queryOf(session.calls[6]), QStringLiteral("epoch=e1&after=9"));
    EXPECT_EQ(queryOf(session.calls[8]), QStringLiteral("epoch=e2&after=40"));
    EXPECT_EQ(queryOf(session.calls[10]), QStringLiteral("epoch=e3&after=41"));
    // Each entry precedes one pass, and notifications share the pass of their events. The two
    // zeros in a row come from "more waiting" (9 of 12) and then from the reset.
    EXPECT_EQ(delays, (QList<double>{0, 15, 0, 15, 0, 0, 15, 0, 15}));
    // Start, bootstrap, two notifications replies, two more bootstraps; "not signed in" at the
    // end changes nothing.
    EXPECT_EQ(counts(), (QList<qint64>{0, 3, 4, 1, 1, 1}));
    ASSERT_EQ(bannerSpy.size(), 2);
    const auto first = bannerSpy[0][0].value<QList<Social::Banner>>();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].id, QStringLiteral("n-ann"));
    EXPECT_EQ(first[0].body, QStringLiteral("Sent you a friend request"));
    // A reply without items still emits the signal, with an empty list.
    EXPECT_TRUE(bannerSpy[1][0].value<QList<Social::Banner>>().isEmpty());
}

TEST_F(SocialWatchTest, FailuresForgetThePositionAndBackOffToFiveMinutes) {
    const auto server = std::make_exception_ptr(QuorbError::server(QStringLiteral("Busy.")));
    const auto transport = std::make_exception_ptr(
        TransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused")));
    // A bootstrap reply without a cursor gives no position to poll from and counts as a failure,
    // just like the refused connection.
    const SocialScriptedSession::Reply noCursor{QStringLiteral("social/api/bootstrap"),
                                                json({{"epoch", "e1"}})};
    auto badBanners = notifications(7, {});
    badBanners.result =
        json({{"items", QJsonArray{QJsonObject{{"id", "x"}, {"type", "invite"}}}}, {"unread", 7}});
    session.script = {
        bootstrap("e1", 1),
        failure("social/api/events", server), // from 15 s to 30 s, position forgotten
        noCursor,
        failure("social/api/bootstrap", transport),
        noCursor,
        noCursor,
        noCursor, // capped at 300 s
        bootstrap("e1", 2),
        events("e1", 3, 3, false, {3}),
        badBanners, // the count is handed over, the banners fail to decode
        bootstrap("e1", 3),
    };
    run(watch);

    EXPECT_EQ(
        paths(session.calls),
        (QStringList{"bootstrap", "events", "bootstrap", "bootstrap", "bootstrap", "bootstrap",
                     "bootstrap", "bootstrap", "events", "notifications", "bootstrap", "events"}));
    // Six failures in a row double the pause from 15: 30, 60, 120, 240, then 300 twice where
    // doubling would give 480. The successful bootstrap brings it back to 15, so the later banner
    // failure starts again at 30.
    EXPECT_EQ(delays, (QList<double>{0, 15, 30, 60, 120, 240, 300, 300, 15, 30, 15}));
    // The 7 comes from the reply whose banners could not be decoded.
    EXPECT_EQ(counts(), (QList<qint64>{0, 1, 1, 7, 1}));
    EXPECT_TRUE(bannerSpy.isEmpty());
}

TEST_F(SocialWatchTest, NotSignedInFromAnyCallEndsThePollQuietly) {
    const auto notSignedIn = std::make_exception_ptr(QuorbError::notSignedIn());
    const std::vector<std::deque<SocialScriptedSession::Reply>> scripts = {
        {failure("social/api/bootstrap", notSignedIn)},
        {bootstrap("e1", 1, 5), failure("social/api/events", notSignedIn)},
        {bootstrap("e1", 1, 5), events("e1", 2, 2, false, {2}),
         failure("social/api/notifications", notSignedIn)},
    };
    // The same watcher is started three times, which also shows that a poll that ended can be
    // started again.
    for (const auto& script : scripts) {
        session.script = script;
        session.calls.clear();
        countSpy.clear();
        run(watch);
        // Equal sizes mean the failing reply was the last request: no retry followed it.
        EXPECT_EQ(session.calls.size(), script.size());
        EXPECT_EQ(counts().size(), script.size() == 1 ? 1 : 2); // the start's 0, the bootstrap's
        EXPECT_EQ(counts().last(), script.size() == 1 ? 0 : 6);
    }
}

TEST_F(SocialWatchTest, StopDuringACallOrASleepEndsThePollAndHandsNothingMore) {
    Gate gate;
    auto held = notifications(9, {"ann"});
    held.hold = &gate;
    session.script = {bootstrap("e1", 1), events("e1", 2, 2, false, {2}), held};
    watch.start(&session);
    // Calls are recorded before the wait, so a third call means the notifications request is now
    // held at the gate.
    ASSERT_TRUE(spinUntil([&] { return session.calls.size() == 3; }));
    watch.stop();
    EXPECT_FALSE(watch.isRunning());
    Q_EMIT gate.open(); // the reply arrives after all
    QCoreApplication::processEvents();
    // The held reply would have added a 9 and a banner for ann. The session ignores cancellation,
    // so it is the watcher that drops the late reply; the last 0 comes from stop.
    EXPECT_EQ(counts(), (QList<qint64>{0, 1, 0}));
    EXPECT_TRUE(bannerSpy.isEmpty());
    EXPECT_EQ(session.calls.size(), 3);

    // With the real clock: stopping during the 15 s pause wakes it at once.
    SocialWatch timed;
    QSignalSpy timedCounts(&timed, &SocialWatch::socialCount);
    session.script = {bootstrap("e1", 1, 4)};
    session.calls.clear();
    timed.start(&session);
    // Two counts are the start's 0 and the bootstrap's 5, so the first request is done and the
    // pause comes next.
    ASSERT_TRUE(spinUntil([&] { return timedCounts.size() == 2; }));
    timed.stop();
    // The limit of 5 s is well below the 15 s pause, so a sleep that ran to its end would fail
    // here.
    ASSERT_TRUE(spinUntil([&] { return !timed.isRunning(); }, std::chrono::seconds(5)));
    QCoreApplication::processEvents();
    EXPECT_EQ(session.calls.size(), 1);
    EXPECT_EQ(timedCounts.last()[0].toLongLong(), 0);

    // A new start begins again with a bootstrap.
    session.script = {bootstrap("e9", 3)};
    session.calls.clear();
    // Reuses the watcher stopped at the gate; its old position in e1 must not show up in the
    // queries.
    run(watch);
    EXPECT_EQ(paths(session.calls), (QStringList{"bootstrap", "events"}));
    EXPECT_EQ(queryOf(session.calls[1]), QStringLiteral("epoch=e9&after=3"));
}

#include "SocialWatchTest.moc"
