/*
 * Drives Notifier from its three inputs (lead messages, social banners and the social unread
 * count) while ApplicationActivity switches between active and background. Results are read at the
 * far ends: a fake notification service records posts and closes, and a recorder on the same
 * private bus hears the badge updates a dock would get. Both arrive asynchronously, so tests spin
 * until an expected number has come in before comparing. Clicks travel the other way, from the
 * service back to the notifier's signals.
 */
#include "Notifier.h"
#include "ApplicationActivity.h"
#include "AsyncTest.h"
#include "DesktopNotifications.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "ServiceOrigin.h"

#include <QDBusArgument>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using quorb::test::BusSignalRecorder;
using quorb::test::FakeNotificationServer;
using quorb::test::PrivateBus;
using quorb::test::spinUntil;

namespace {

// Numbered from 1: lead(2) gives m1 with "reply 1" and m2 with "reply 2", so a body shows which
// message was posted.
QList<Notifier::Lead> lead(int count) {
    QList<Notifier::Lead> out;
    for (int i = 1; i <= count; ++i)
        out << Notifier::Lead{QStringLiteral("m%1").arg(i), QStringLiteral("reply %1").arg(i)};
    return out;
}

// The id is repeated in title and body, so the recorded text identifies the banner.
Social::Banner banner(const QString& id, const QString& link) {
    return {id, QStringLiteral("Banner ") + id, QStringLiteral("body ") + id, QUrl(link)};
}

// Built on the current origin, so the link matches whichever service is configured.
QString serviceLink(const QString& path) {
    return ServiceOrigin::current().base() + path;
}

// The notifiers are locals of the tests and so go before these members, which they use through the
// bus and the activity pointer.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isUp());
        ASSERT_TRUE(server.isRegistered());
        // The dock listens before any notifier exists, so update counts start from the first
        // signal.
        ASSERT_TRUE(dock.listen(bus.connect(), {}, {},
                                QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                QStringLiteral("Update")));
    }

    // A notifier destroyed while a call to the server is under way leaves that call's coroutine
    // to end at its reply; one that never comes (the test's bus goes first) would leak it.
    struct SettleFirst {
        void operator()(Notifier* notifier) const {
            // Without such a child there is nothing to wait for, and the notifier is simply
            // deleted.
            if (auto* posts = notifier->findChild<DesktopNotifications*>()) {
                EXPECT_TRUE(spinUntil([&] { return !posts->busy(); }));
            }
            delete notifier;
        }
    };

    std::unique_ptr<Notifier, SettleFirst> make(bool installed = true) {
        std::unique_ptr<Notifier, SettleFirst> notifier(
            new Notifier(bus.connect(), &activity, installed));
        notifier->start();
        return notifier;
    }

    // The badge as the dock last heard it: the count, or 0 when hidden.
    qint64 dockBadge(int updates) {
        // `updates` is the total since the test began, not the number of new ones; the last
        // message heard is then read.
        EXPECT_TRUE(spinUntil([&] { return dock.messages.size() >= updates; }));
        // A failed wait does not end the function, so an empty list is caught here; -1 keeps it
        // apart from a hidden badge's 0.
        if (dock.messages.isEmpty())
            return -1;
        const auto properties = qdbus_cast<QVariantMap>(dock.messages.last().arguments().at(1));
        if (!properties.value(QStringLiteral("count-visible")).toBool())
            return 0;
        return properties.value(QStringLiteral("count")).toLongLong();
    }

    // In the order received, each as "summary|body".
    QStringList summaries() const {
        QStringList out;
        for (const auto& notification : server.received)
            out << notification.summary + QLatin1Char('|') + notification.body;
        return out;
    }

    PrivateBus bus;
    FakeNotificationServer server{bus.connect()};
    BusSignalRecorder dock;
    ApplicationActivity activity;
};

} // namespace

TEST_F(NotifierTest, CountsLeadMessagesAndPostsTheNewestThree) {
    auto notifier = make();
    // While the application is active nothing is counted or posted.
    activity.setActive(true);
    notifier->claude(lead(2));
    EXPECT_EQ(notifier->unseen(), 0);
    activity.setActive(false);

    // All five are counted, but only replies 3 to 5 are posted, the oldest of them first.
    notifier->claude(lead(5));
    EXPECT_EQ(notifier->unseen(), 5);
    EXPECT_EQ(dockBadge(2), 5); // the activation's redraw, then this one
    ASSERT_TRUE(spinUntil([&] { return server.received.size() == 3; }));
    EXPECT_EQ(summaries(), (QStringList{"Claude|reply 3", "Claude|reply 4", "Claude|reply 5"}));

    // An empty batch leaves the count as it was.
    notifier->claude({});
    EXPECT_EQ(notifier->unseen(), 5);
}

TEST_F(NotifierTest, BadgeShowsLeadPlusSocialCountsAndActivationClearsTheLeadPart) {
    auto notifier = make();
    notifier->claude(lead(3));
    notifier->socialCount(2);
    // 3 lead messages plus 2 social ones; activation then takes away the 3 and leaves the 2.
    EXPECT_EQ(dockBadge(2), 5);
    EXPECT_EQ(notifier->badge(), 5);
    activity.setActive(true);
    EXPECT_EQ(dockBadge(3), 2);
    notifier->socialCount(0);
    EXPECT_EQ(dockBadge(4), 0);
    // Zero is reported as no badge at all.
    EXPECT_EQ(notifier->badge(), std::nullopt);
    // The service's total never overflows the sum.
    activity.setActive(false);
    notifier->claude(lead(1));
    notifier->socialCount(std::numeric_limits<qint64>::max());
    // 1 plus the largest value stays at the largest value instead of wrapping round.
    EXPECT_EQ(notifier->badge(), std::numeric_limits<qint64>::max());
}

TEST_F(NotifierTest, ActivationWithdrawsDeskNotificationsAndKeepsSocialOnes) {
    auto notifier = make();
    notifier->claude(lead(2));
    notifier->social({banner(QStringLiteral("m1"), serviceLink("/social/"))});
    // Two lead messages and one banner. Activation closes the first two through the service and
    // leaves the banner.
    ASSERT_TRUE(spinUntil([&] { return server.shown.size() == 3; }));

    activity.setActive(true);
    ASSERT_TRUE(spinUntil([&] { return server.shown.size() == 1; }));
    EXPECT_EQ(server.shown.first().summary, QStringLiteral("Banner m1"));
    EXPECT_EQ(server.closedByClient.size(), 2);
}

TEST_F(NotifierTest, PostsTheFirstThreeBannersInReverseOrderOnlyInTheBackground) {
    auto notifier = make();
    activity.setActive(true);
    // Dropped for good: this banner does not turn up later, once the application is in the
    // background.
    notifier->social({banner("0", serviceLink("/social/"))});
    activity.setActive(false);
    notifier->social({});
    const QString link = serviceLink("/social/");
    notifier->social({banner("1", link), banner("2", link), banner("3", link), banner("4", link)});
    ASSERT_TRUE(spinUntil([&] { return server.received.size() == 3; }));
    // Banner 4 is over the limit of three; the others go out last to first, so banner 1 is posted
    // last.
    EXPECT_EQ(summaries(), (QStringList{"Banner 3|body 3", "Banner 2|body 2", "Banner 1|body 1"}));
    // Banners add to neither count; the unread number comes in through socialCount() alone.
    EXPECT_EQ(notifier->unseen(), 0);
    EXPECT_EQ(notifier->socialUnread(), 0);

    // The same banner again replaces its notification.
    notifier->social({banner("1", link)});
    ASSERT_TRUE(spinUntil([&] { return server.received.size() == 4; }));
    // Banner 1 was the third post, hence index 2.
    EXPECT_EQ(server.received.last().replacesId, server.received[2].id);
}

TEST_F(NotifierTest, CutsBodiesAfter300UserPerceivedCharacters) {
    const QString family = QStringLiteral("👩‍👩‍👧"); // one character, eight code units
    const QString accented = QStringLiteral("e\u0301");          // one character, two code units
    struct Case {
        QString text;
        QString expected;
    };
    // The limit counts whole characters: 300 families are 2400 code units and stay uncut. In the
    // last row the accented letter is number 300 and keeps its accent, while the "b" after it
    // becomes the ellipsis.
    const Case cases[] = {
        {QString(), QString()},
        {QString(300, QLatin1Char('a')), QString(300, QLatin1Char('a'))},
        {QString(301, QLatin1Char('a')), QString(300, QLatin1Char('a')) + QStringLiteral("…")},
        {family.repeated(300), family.repeated(300)},
        {family.repeated(299) + accented + QStringLiteral("b"),
         family.repeated(299) + accented + QStringLiteral("…")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Notifier::cut(c.text), c.expected) << c.text.size();

    // The same cut must also apply to a lead message on its way to the service.
    auto notifier = make();
    QList<Notifier::Lead> message = lead(1);
    message[0].text = QString(301, QLatin1Char('x'));
    notifier->claude(message);
    ASSERT_TRUE(spinUntil([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received[0].body, QString(300, QLatin1Char('x')) + QStringLiteral("…"));
}

TEST_F(NotifierTest, AClickOnATrustedLinkActivatesAndOpensSocial) {
    auto notifier = make();
    QSignalSpy activations(notifier.get(), &Notifier::activateRequested);
    QSignalSpy opened(notifier.get(), &Notifier::openSocial);
    QStringList order;
    QObject::connect(notifier.get(), &Notifier::activateRequested, [&] { order << "activate"; });
    QObject::connect(notifier.get(), &Notifier::openSocial, [&] { order << "open"; });

    const QString trusted = serviceLink("/social/?conversation=a%20b%2Fc");
    const QString origin = ServiceOrigin::current().base();
    const QString host = ServiceOrigin::current().host;
    // Each differs from the service's origin in one way: scheme, host, port or subdomain.
    const QStringList untrusted = {QStringLiteral("http://") + host + QStringLiteral("/social/"),
                                   QStringLiteral("https://other.example/social/"),
                                   QStringLiteral("https://") + host + QStringLiteral(":8443/"),
                                   QStringLiteral("https://sub.") + host + QStringLiteral("/")};
    QList<Social::Banner> banners;
    for (int i = 0; i < untrusted.size(); ++i)
        banners << banner(QString::number(i), untrusted[i]);
    // In two batches, because one call posts at most three banners.
    notifier->social(banners.mid(0, 3));
    notifier->social(banners.mid(3));
    notifier->claude(lead(1));
    // Four banners and one lead message.
    ASSERT_TRUE(spinUntil([&] { return server.shown.size() == 5; }));
    // Over a copy of the ids: a click takes the notification off the server's map.
    for (const uint id : server.shown.keys())
        server.click(id);

    notifier->social({banner("ok", trusted)});
    ASSERT_TRUE(spinUntil([&] { return server.idOf(QStringLiteral("Banner ok")) != 0; }));
    server.click(server.idOf(QStringLiteral("Banner ok")));
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    // Gives any surplus signal the chance to arrive before counting.
    QCoreApplication::processEvents();

    // The five earlier clicks, the one on the lead message included, asked for neither activation
    // nor opening.
    EXPECT_EQ(activations.size(), 1);
    EXPECT_EQ(order, (QStringList{"activate", "open"}));
    const QUrl url = opened[0][0].toUrl();
    // The link passes through with its escapes intact: %2F is still encoded in the URL and turns
    // into a slash only when the query is decoded.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), trusted);
    EXPECT_EQ(url.query(QUrl::FullyDecoded), QStringLiteral("conversation=a b/c"));
}

TEST_F(NotifierTest, OutsideItsInstalledLocationOnlyCountsAndDrawsTheBadge) {
    auto notifier = make(false);
    QSignalSpy opened(notifier.get(), &Notifier::openSocial);
    notifier->claude(lead(4));
    notifier->social({banner("1", serviceLink("/social/"))});
    notifier->socialCount(1);
    // 4 lead messages plus 1 social; activation leaves the 1.
    EXPECT_EQ(dockBadge(2), 5);
    activity.setActive(true);
    EXPECT_EQ(dockBadge(3), 1);

    // Nothing was asked of the notification service meanwhile.
    QElapsedTimer clock;
    clock.start();
    // An absence cannot be waited for, so the loop runs for 200 ms to let a stray call show up.
    // The result of the wait does not matter.
    spinUntil([&] { return clock.elapsed() > 200; });
    EXPECT_TRUE(server.received.isEmpty());
    EXPECT_TRUE(server.closedByClient.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}
