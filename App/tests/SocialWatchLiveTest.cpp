#include "ApplicationActivity.h"
#include "AsyncTest.h"
#include "DesktopNotifications.h"
#include "FakeNotificationServer.h"
#include "LiveSession.h"
#include "Notifier.h"
#include "PrivateBus.h"
#include "ServiceStandIn.h"
#include "SessionStore.h"
#include "SocialWatch.h"
#include "StandInSocial.h"
#include "TestHome.h"
#include "TextBound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::spinUntil;
using quorb::test::TestHome;

namespace {

struct Pause {
    QList<double>* delays;
    QList<std::function<void()>>* actions; // one per pause, run as it starts
};

QCoro::Task<void> pause(Pause script, double seconds, CancelToken cancel) {
    const qsizetype index = script.delays->size();
    script.delays->append(seconds);
    if (index < script.actions->size())
        (*script.actions)[index]();
    cancel.throwIfCancelled();
    co_return;
}

QJsonObject message(const QString& id, const QString& conversation) {
    return {{"id", id},
            {"type", "message"},
            {"conversationId", conversation},
            {"sender", QJsonObject{{"username", "bea"}, {"name", "Bea"}}},
            {"preview", "see you at " + id}};
}

} // namespace

// Ada signed in to the stand-in through a live session.
class SocialWatchLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        StandInCertificate::shared().trustInThisProcess();
        // Banner links are made from the configured origin.
        qputenv("QUORB_HOST", standIn.hostAndPort().toUtf8());
        const QString tokenFile = TestHome::path() + QStringLiteral("/session");
        const ServiceOrigin origin = ServiceOrigin::parse(standIn.hostAndPort());
        token = standIn.createSession(QStringLiteral("ada"));
        SessionStore(tokenFile, SessionStore::Secrets::none)
            .save(QString::fromLatin1(token), origin);
        live.emplace(SessionStore(tokenFile, SessionStore::Secrets::none), origin);
    }
    void TearDown() override { qunsetenv("QUORB_HOST"); }

    ServiceStandIn standIn;
    QByteArray token;
    std::optional<LiveSession> live;
};

// The watcher against the stand-in through the live session: real TLS, cookies and replies.
TEST_F(SocialWatchLiveTest, FollowsTheFeedThroughAnEpochChangeAndEndsWhenSignedOut) {
    auto& social = standIn.part<StandInSocial>();
    social.notify(QStringLiteral("ada"), message(QStringLiteral("m0"), QStringLiteral("c0")));

    QList<double> delays;
    QList<std::function<void()>> actions = {
        [] {}, // the first pass
        [&] {  // after the bootstrap
            social.notify(QStringLiteral("ada"),
                          message(QStringLiteral("m1"), QStringLiteral("c 1")));
            social.touch(QStringLiteral("ada"));
        },
        [&] { social.newEpoch(QStringLiteral("ada")); },
        [] {}, // the reset asks for a bootstrap at once
        [&] { standIn.endSession(token); },
    };
    SocialWatch watch([&](double seconds, CancelToken cancel) {
        return pause({&delays, &actions}, seconds, cancel);
    });
    QSignalSpy counts(&watch, &SocialWatch::socialCount);
    QSignalSpy banners(&watch, &SocialWatch::social);

    watch.start(&*live);
    ASSERT_TRUE(spinUntil([&] { return !watch.isRunning(); }));

    EXPECT_EQ(delays, (QList<double>{0, 15, 15, 0, 15}));
    QList<qint64> seen;
    for (const auto& args : counts)
        seen << args[0].toLongLong();
    EXPECT_EQ(seen, (QList<qint64>{0, 1, 2, 0}));
    ASSERT_EQ(banners.size(), 1);
    const auto posted = banners[0][0].value<QList<Social::Banner>>();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].id, QStringLiteral("m1"));
    EXPECT_EQ(posted[0].title, QStringLiteral("Bea"));
    EXPECT_EQ(posted[0].url.toString(QUrl::FullyEncoded),
              standIn.origin() + QStringLiteral("/social/?conversation=c%201"));

    const auto events = standIn.requests(QStringLiteral("social/api/events"));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].query, "epoch=epoch-1&after=1");
    EXPECT_EQ(events[1].query, "epoch=epoch-1&after=3");
    EXPECT_EQ(standIn.requests(QStringLiteral("social/api/notifications")).size(), 1);
    EXPECT_EQ(standIn.requests(QStringLiteral("social/api/bootstrap")).size(), 2);
}

// A banner from someone whose display name is a megabyte without a space, on its way from the
// service's feed through the watcher and the notifier to the desktop's notification service on
// the session bus: its title is the name's first line, cut to one line's worth.
TEST_F(SocialWatchLiveTest, ABannerReachesTheDesktopWithTheSendersNameBounded) {
    auto& social = standIn.part<StandInSocial>();

    test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    test::FakeNotificationServer server(bus.connect());
    ASSERT_TRUE(server.isRegistered());
    // In the background, where banners are posted, whatever windows earlier tests showed.
    ApplicationActivity activity;
    activity.setActive(false);
    Notifier notifier(bus.connect(), &activity, true);
    notifier.start();

    const QString huge(1 << 20, u'z');
    const QString shown = TextBound::name(huge);
    QJsonObject item = message(QStringLiteral("m1"), QStringLiteral("c1"));
    item.insert("sender",
                QJsonObject{{"username", "bea"}, {"name", huge + QStringLiteral("\nsecond")}});
    QList<double> delays;
    QList<std::function<void()>> actions = {
        [] {}, // the first pass
        [&] {  // after the bootstrap
            social.notify(QStringLiteral("ada"), item);
            social.touch(QStringLiteral("ada"));
        },
        [&] { standIn.endSession(token); },
    };
    SocialWatch watch([&](double seconds, CancelToken cancel) {
        return pause({&delays, &actions}, seconds, cancel);
    });
    QObject::connect(&watch, &SocialWatch::social, &notifier, &Notifier::social);
    watch.start(&*live);
    ASSERT_TRUE(spinUntil([&] { return !watch.isRunning(); }));

    ASSERT_TRUE(spinUntil([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received[0].summary, shown);
    EXPECT_EQ(server.received[0].body, QStringLiteral("see you at m1"));
    auto* posts = notifier.findChild<DesktopNotifications*>();
    ASSERT_NE(posts, nullptr);
    EXPECT_TRUE(spinUntil([&] { return !posts->busy(); }));
}
