/*
 * Signs in end to end with a real LiveSession against a server running as a separate process. The
 * steps depend on each other: the server's printed address and its certificate must be at hand
 * before the session can reach it, and the account is asked for only after the sign-in has been
 * approved.
 */
#include "AsyncTest.h"
#include "LiveSession.h"
#include "StandInCertificate.h"
#include "TestHome.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

using namespace quorb;
using quorb::test::runAsync;

// The application's way in: QUORB_HOST names the stand-in executable, whose certificate this
// process trusts, and an account that approves each sign-in signs in.
TEST(StandInRunTest, TheLiveSessionSignsInAgainstTheStandInExecutable) {
    // Shared with the server through --cert-dir. Declared before the process, so it is destroyed
    // after it.
    QTemporaryDir certificates;
    QProcess standIn;
    // Runs in the child before the program starts: the kernel then sends it SIGTERM if its parent
    // dies, so a crashed test leaves no server behind.
    standIn.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    standIn.start(QStringLiteral(QUORB_STANDIN_EXECUTABLE),
                  {QStringLiteral("--cert-dir"), certificates.path(),
                   QStringLiteral("--auto-approve"), QStringLiteral("2")});
    ASSERT_TRUE(standIn.waitForStarted(10'000));
    // Output can arrive in pieces, so it is gathered until the marker shows up or 20 seconds pass
    // without more.
    QByteArray banner;
    while (!banner.contains("QUORB_HOST=") && standIn.waitForReadyRead(20'000))
        banner += standIn.readAllStandardOutput();
    const auto match =
        QRegularExpression(QStringLiteral("QUORB_HOST=(\\S+)")).match(QString::fromUtf8(banner));
    ASSERT_TRUE(match.hasMatch()) << banner.toStdString();

    const auto certificate = standin::StandInCertificate::load(certificates.path());
    ASSERT_TRUE(certificate.isValid()) << certificate.error.toStdString();
    certificate.trustInThisProcess();
    qputenv("QUORB_HOST", match.captured(1).toUtf8());

    LiveSession live(SessionStore(test::TestHome::path() + QStringLiteral("/run/quorb/session"),
                                  SessionStore::Secrets::none));
    EXPECT_EQ(live.base(), QStringLiteral("https://") + match.captured(1));
    const auto login = runAsync(live.login(QStringLiteral("approver"), QStringLiteral("demo")));
    ASSERT_TRUE(login.ok()) << errorText(login.error).toStdString();
    EXPECT_EQ(login.value->kind, LoginResult::Kind::pending);
    EXPECT_EQ(login.value->code.size(), 6);

    // Approval comes by polling: started with --auto-approve 2, the server answers pending first
    // and approved on the second call.
    EXPECT_EQ(runAsync(live.signinStatus()).value, SigninState::pending);
    EXPECT_EQ(runAsync(live.signinStatus()).value, SigninState::approved);
    const auto account = runAsync(live.account());
    ASSERT_TRUE(account.ok()) << errorText(account.error).toStdString();
    EXPECT_EQ(account.value->username, "approver");
    EXPECT_EQ(account.value->apps, QSet<QString>{QStringLiteral("desk")});
    qunsetenv("QUORB_HOST");

    standIn.terminate();
    standIn.waitForFinished(5000);
}
