/*
 * Runs DesktopNotifications against a fake notification service on a private bus, with client and
 * service on separate connections. A test posts or withdraws, spins the event loop until the
 * client is no longer busy, and then compares two views: what the service recorded (calls
 * received, notifications shown, closes requested) and what the client believes is delivered.
 * Other tests take the service away, bring it up late or replace it, since the ids a client
 * remembers are worth nothing to a new owner.
 */
#include "DesktopNotifications.h"
#include "AsyncTest.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using quorb::test::FakeNotificationServer;
using quorb::test::PrivateBus;
using quorb::test::spinUntil;

namespace {

// The bus is declared first and so destroyed last, after the server. The clients are locals of the
// tests and go before both.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a bus.
    void SetUp() override { ASSERT_TRUE(bus.isUp()); }

    // Starts the service on its own connection, as another process would.
    FakeNotificationServer& startServer(QStringList capabilities = {QStringLiteral("body"),
                                                                    QStringLiteral("body-markup"),
                                                                    QStringLiteral("actions")}) {
        // The new server is built before the old one is released, so a test that swaps servers
        // calls server.reset() first.
        server = std::make_unique<FakeNotificationServer>(bus.connect(), std::move(capabilities));
        // Not an ASSERT, which needs a function returning void.
        EXPECT_TRUE(server->isRegistered());
        return *server;
    }

    // False if the client is still busy when spinUntil() gives up, so callers assert on the
    // result.
    bool settle(DesktopNotifications& notes) {
        return spinUntil([&] { return !notes.busy(); });
    }

    static DesktopNotification note(QString identifier, QString title, QString thread,
                                    QString body = QStringLiteral("body"), QString link = {}) {
        return {std::move(identifier), std::move(title), std::move(body), true,
                std::move(thread),     std::move(link)};
    }

    PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> server;
};

} // namespace

TEST_F(DesktopNotificationsTest, PostsAndReplacesUnderOneIdentifier) {
    auto& service = startServer();
    DesktopNotifications notes(bus.connect());
    // Posted back to back: the replacement must still learn the first one's id.
    notes.post(note(QStringLiteral("m1"), QStringLiteral("Claude"), QStringLiteral("desk"),
                    QStringLiteral("first")));
    notes.post(note(QStringLiteral("m1"), QStringLiteral("Claude"), QStringLiteral("desk"),
                    QStringLiteral("second")));
    notes.post(note(QStringLiteral("m2"), QStringLiteral("Other"), QStringLiteral("desk")));
    ASSERT_TRUE(settle(notes));

    // Three calls arrive but two notifications stay shown, as the second call took the place of
    // the first.
    ASSERT_EQ(service.received.size(), 3);
    // A replaced id of 0 asks for a new notification.
    EXPECT_EQ(service.received[0].replacesId, 0u);
    EXPECT_EQ(service.received[1].replacesId, service.received[0].id);
    EXPECT_EQ(service.received[2].replacesId, 0u);
    ASSERT_EQ(service.shown.size(), 2);
    // The replacement keeps the first id, so looking that up finds the second body.
    EXPECT_EQ(service.shown.value(service.received[0].id).body, QStringLiteral("second"));

    const auto& sent = service.received[0];
    EXPECT_EQ(sent.summary, QStringLiteral("Claude"));
    // Services report a click on the notification itself under the action key "default".
    EXPECT_TRUE(sent.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(sent.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("app.quorb.Quorb"));
    EXPECT_TRUE(sent.hints.contains(QStringLiteral("sound-name")));
    // m1 is listed once although it was posted twice.
    EXPECT_EQ(notes.delivered(QStringLiteral("desk")),
              (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
}

TEST_F(DesktopNotificationsTest, EscapesBodiesOnlyForServicesThatReadMarkup) {
    const QString body = QStringLiteral("if a < b && c > d <b>bold</b>");
    {
        auto& service = startServer();
        DesktopNotifications notes(bus.connect());
        notes.post(note(QStringLiteral("a"), QStringLiteral("x <y>"), QStringLiteral("t"), body));
        ASSERT_TRUE(settle(notes));
        ASSERT_EQ(service.received.size(), 1);
        // Each character is escaped once: "<" gives "&lt;" and not "&amp;lt;", and the bold tags
        // arrive as literal text.
        EXPECT_EQ(service.received[0].body,
                  QStringLiteral("if a &lt; b &amp;&amp; c &gt; d &lt;b&gt;bold&lt;/b&gt;"));
        EXPECT_EQ(service.received[0].summary, QStringLiteral("x <y>")); // titles are plain
    }
    // The first client went with its scope, so a new one meets a service that does not offer
    // body-markup.
    server.reset();
    auto& plain = startServer({QStringLiteral("body"), QStringLiteral("actions")});
    DesktopNotifications notes(bus.connect());
    notes.post(note(QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("t"), body));
    ASSERT_TRUE(settle(notes));
    ASSERT_EQ(plain.received.size(), 1);
    // Such a service would show the entities as typed, so the body must arrive unchanged.
    EXPECT_EQ(plain.received[0].body, body);
}

TEST_F(DesktopNotificationsTest, WithdrawsTheNotificationsOfOneThread) {
    auto& service = startServer();
    DesktopNotifications notes(bus.connect());
    notes.post(note(QStringLiteral("d1"), QStringLiteral("D1"), QStringLiteral("desk")));
    notes.post(note(QStringLiteral("s1"), QStringLiteral("S1"), QStringLiteral("social")));
    notes.post(note(QStringLiteral("d2"), QStringLiteral("D2"), QStringLiteral("desk")));
    // The ids must be known before D2 can be dismissed by its id.
    ASSERT_TRUE(settle(notes));
    // One the user already dismissed is not closed again.
    service.dismiss(service.idOf(QStringLiteral("D2")));
    // The dismissal travels back as a signal; wait until the client's list for the thread drops
    // from two to one.
    ASSERT_TRUE(spinUntil([&] { return notes.delivered(QStringLiteral("desk")).size() == 1; }));

    notes.withdrawThread(QStringLiteral("desk"));
    ASSERT_TRUE(settle(notes));
    // Of the two desk notifications only d1 is left to close; s1 belongs to another thread and
    // stays.
    EXPECT_EQ(service.closedByClient, QList<uint>{service.received[0].id});
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown.first().summary, QStringLiteral("S1"));
    EXPECT_TRUE(notes.delivered(QStringLiteral("desk")).isEmpty());
    EXPECT_EQ(notes.delivered(QStringLiteral("social")), QStringList{QStringLiteral("s1")});

    // A later post under a withdrawn identifier is a new notification.
    notes.post(note(QStringLiteral("d1"), QStringLiteral("D1 again"), QStringLiteral("desk")));
    ASSERT_TRUE(settle(notes));
    // The withdrawal must forget the old id, or this post would try to replace a closed
    // notification.
    EXPECT_EQ(service.received.last().replacesId, 0u);
}

TEST_F(DesktopNotificationsTest, ReportsClicksOnItsOwnNotificationsOnly) {
    // Made before the service exists, as when the bus starts the service on first use.
    DesktopNotifications notes(bus.connect());
    auto& service = startServer();
    QSignalSpy clicks(&notes, &DesktopNotifications::clicked);
    const QString link = QStringLiteral("https://quorb.example/social/");
    notes.post(note(QStringLiteral("social:1"), QStringLiteral("Ann"), QStringLiteral("social"),
                    QStringLiteral("hi"), link));
    ASSERT_TRUE(settle(notes));
    const uint ours = service.idOf(QStringLiteral("Ann"));

    // Another application's notification on the same service.
    QDBusConnection other = bus.connect();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("other") << 0u << QString() << QStringLiteral("Theirs") << QString()
         << QStringList{QStringLiteral("default"), QString()} << QVariantMap{} << -1;
    // Sent without blocking, as this thread must keep running the service's side of the call.
    other.asyncCall(call);
    ASSERT_TRUE(spinUntil([&] { return service.idOf(QStringLiteral("Theirs")) != 0; }));
    service.click(service.idOf(QStringLiteral("Theirs")));

    // A client that is not the service claims a click on ours.
    QDBusMessage forged = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The id and action key are right; only the sender is wrong, so the client has to tell by
    // that.
    forged << ours << QStringLiteral("default");
    other.send(forged);

    service.click(ours);
    ASSERT_TRUE(spinUntil([&] { return clicks.size() >= 1; }));
    // A second click after the close the first one caused is stale.
    Q_EMIT service.ActionInvoked(ours, QStringLiteral("default"));
    // Let every signal above arrive before counting.
    notes.post(note(QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("t")));
    // The bus keeps one sender's messages in order, so the reply to this post arrives behind the
    // signals the service sent earlier.
    ASSERT_TRUE(settle(notes));
    QCoreApplication::processEvents();

    // Of four claims (theirs, the forged one, ours and the stale one) exactly one counts.
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toString(), QStringLiteral("social:1"));
    EXPECT_EQ(clicks[0][1].toString(), link);
    // A clicked notification no longer counts as delivered.
    EXPECT_TRUE(notes.delivered(QStringLiteral("social")).isEmpty());
}

TEST_F(DesktopNotificationsTest, NothingFailsWithoutAService) {
    DesktopNotifications notes(bus.connect());
    QSignalSpy settled(&notes, &DesktopNotifications::settled);
    notes.post(note(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("desk")));
    notes.withdrawThread(QStringLiteral("desk"));
    // Both requests must come to an end although nobody answers for the service.
    ASSERT_TRUE(settle(notes));
    // Once, or twice when the bus's refusals came back before the withdrawal was queued.
    EXPECT_FALSE(settled.isEmpty());
    EXPECT_TRUE(notes.delivered(QStringLiteral("desk")).isEmpty());

    // The service appears later: it is used from then on.
    auto& service = startServer();
    notes.post(note(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("desk")));
    ASSERT_TRUE(settle(notes));
    // Just the new post: the one that failed earlier is not sent again.
    EXPECT_EQ(service.received.size(), 1);
}

TEST_F(DesktopNotificationsTest, ANewServiceOwnerStartsWithNoKnownIds) {
    startServer();
    DesktopNotifications notes(bus.connect());
    notes.post(note(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("desk")));
    ASSERT_TRUE(settle(notes));
    ASSERT_EQ(notes.delivered(QStringLiteral("desk")).size(), 1);

    server.reset();
    // Losing the owner must empty the list by itself. Waiting for that first ensures the client
    // has noticed the loss before a new service appears.
    ASSERT_TRUE(spinUntil([&] { return notes.delivered(QStringLiteral("desk")).isEmpty(); }));
    auto& restarted = startServer();
    notes.post(note(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("desk")));
    ASSERT_TRUE(settle(notes));
    ASSERT_EQ(restarted.received.size(), 1);
    // The id from the old service would mean nothing here, or name a stranger's notification.
    EXPECT_EQ(restarted.received[0].replacesId, 0u);
}
