#pragma once

// The microphone's sound server is the one PULSE_SERVER names, for the whole process, and the list
// of its inputs is watched once per process, from the first look on. So a test that needs a
// private sound server runs in a child process of the test binary, started by a parent test, and
// no other test's server (or the machine's own) is ever asked; the child shares one private
// server over all the cases it runs, and ends it before it exits.

#include "PrivateSoundServer.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace quorb::lecture::sound {

inline constexpr char childVariable[] = "QUORB_SOUND_SERVER_CHILD";

inline bool inSoundChild() {
    return qEnvironmentVariable(childVariable) == QLatin1String("1");
}

// The child's private server: made on first use, before the microphone talks to any, and ended
// when the child's tests have run.
class SharedSoundServer : public ::testing::Environment {
public:
    static PrivateSoundServer& get() {
        SharedSoundServer& self = instance();
        if (!self.m_server) {
            self.m_server = std::make_unique<PrivateSoundServer>();
            if (self.m_server->problem().empty())
                qputenv("PULSE_SERVER", self.m_server->server().toUtf8());
        }
        return *self.m_server;
    }
    void TearDown() override { m_server.reset(); }

private:
    static SharedSoundServer& instance() {
        static auto* environment = static_cast<SharedSoundServer*>(
            ::testing::AddGlobalTestEnvironment(new SharedSoundServer));
        return *environment;
    }
    std::unique_ptr<PrivateSoundServer> m_server;
};

// The first lines of a case that runs only in the child: the shared server, or a skip.
#define SOUND_CHILD_CASE(server)                                                                   \
    if (!::quorb::lecture::sound::inSoundChild())                                                  \
        GTEST_SKIP() << "runs only in the child process its parent test starts";                   \
    ::quorb::lecture::sound::PrivateSoundServer& server =                                          \
        ::quorb::lecture::sound::SharedSoundServer::get();                                         \
    if (!server.problem().empty())                                                                 \
    GTEST_SKIP() << "no private sound server: " << server.problem()

// Runs the `cases` cases `filter` names in one child process: every one passes (or all skip,
// without a sound server), and the child exits with status 0.
inline void runInSoundChild(const QString& filter, int cases) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child halves are disabled tests, so that only their parents run them.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    const bool ended = child.waitForFinished(600000);
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    const std::string out = child.readAll().toStdString();
    ASSERT_TRUE(ended) << "the child did not end:\n" << out;
    if (out.find("no private sound server") != std::string::npos)
        GTEST_SKIP() << out;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(child.exitCode(), 0) << out;
    const std::string passed =
        "[  PASSED  ] " + std::to_string(cases) + (cases == 1 ? " test." : " tests.");
    EXPECT_NE(out.find(passed), std::string::npos) << out;
    EXPECT_EQ(out.find("[  FAILED  ]"), std::string::npos) << out;
}

} // namespace quorb::lecture::sound
