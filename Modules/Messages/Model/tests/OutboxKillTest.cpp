// The point of the outbox: a process killed at any step of a send loses no message and, started
// again, delivers each one exactly once.
#include "MessagesFixture.h"

#include "MessagesOutbox.h"
#include "StandInCertificate.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>

using namespace quorb;
using namespace quorb::messages::test;
using quorb::standin::Request;

namespace {

class OutboxKill : public MessagesFixture, public ::testing::WithParamInterface<const char*> {
protected:
    QStringList arguments(const char* mode) {
        return {standIn.hostAndPort(), quorb::test::TestHome::tokenFile(),
                QFileInfo(standin::StandInCertificate::shared().certificateFile).path(), chat,
                QString::fromLatin1(mode)};
    }
};

TEST_P(OutboxKill, EveryMessageIsDeliveredExactlyOnce) {
    const QString step = QString::fromLatin1(GetParam());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    int sends = 0;
    bool killed = false;
    // Killed from the service's side, at the moment a request of the chosen step arrives.
    QObject::connect(&standIn, &standin::ServiceStandIn::requestReceived, [&](const Request& r) {
        const QString type = r.json().value("type").toString();
        sends += type == "send";
        const bool now = (step == "before-post" && type == "typing") ||
                         (step == "after-post" && type == "send" && sends == 1) ||
                         (step == "after-save" && type == "send" && sends == 2);
        if (now && !killed) {
            killed = true;
            // After the save of the first message: the second send never lands.
            if (step == "after-save")
                standIn.script("POST", "social/api/command", standin::Reply::dropConnection());
            ::kill(pid_t(child.processId()), SIGKILL);
        }
    });
    child.start(QStringLiteral(QUORB_OUTBOX_CHILD), arguments("queue"));
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(quorb::test::spinUntil([&] { return child.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(killed);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QProcess again;
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(QStringLiteral(QUORB_OUTBOX_CHILD), arguments("resume"));
    ASSERT_TRUE(again.waitForStarted());
    ASSERT_TRUE(quorb::test::spinUntil([&] { return again.state() == QProcess::NotRunning; }));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(again.readAllStandardOutput().contains("done"));

    QStringList bodies;
    for (const QJsonObject& m : social().messages(chat)) {
        bodies << m.value("body").toString();
        EXPECT_EQ(social().countWithClientId(m.value("clientId").toString()), 1);
    }
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{"one", "three", "two"}));
    // Send attempts per message: the one cut off after its post went out again under the same
    // client id (the service kept one copy); the one saved before the kill did not.
    QHash<QString, QString> bodyOf;
    for (const QJsonObject& m : social().messages(chat))
        bodyOf.insert(m.value("clientId").toString(), m.value("body").toString());
    QHash<QString, int> attempts;
    for (const Request& r : standIn.requests("social/api/command"))
        if (r.json().value("type") == "send")
            ++attempts[bodyOf.value(r.json().value("clientId").toString())];
    EXPECT_EQ(attempts.value("one"), step == "after-post" ? 2 : 1);
    EXPECT_EQ(attempts.value("two"), step == "after-save" ? 2 : 1);
    EXPECT_EQ(attempts.value("three"), 1);
    EXPECT_FALSE(QFileInfo::exists(*messages::MessagesOutbox::url("sub-ada")));
}

INSTANTIATE_TEST_SUITE_P(Steps, OutboxKill,
                         ::testing::Values("before-post", "after-post", "after-save"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
