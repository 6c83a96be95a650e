/*
 * Checks the offline session, which answers sign-in, polling and account calls by fixed rules and
 * refuses service calls with fixed errors. Approval depends on a poll counter inside the session:
 * a pending sign-in resets it, a failed one leaves it alone, and the third poll reports approval.
 * Most tests pass in a recording sleep, so that the login delay can be read from a list.
 */
#include "MockSession.h"
#include "AsyncTest.h"
#include "ManualSleep.h"
#include "QuorbError.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace quorb;
using quorb::test::runAsync;

namespace {

// Keeps the waits a session asked for. Tests declare it before the session, so it is destroyed
// after the session that uses it.
struct FakeSleep {
    QList<double> waits;
    SleepFn fn() { return test::recordingSleep(waits); }
};

// A failed login is recorded as a test failure, but a signed-in result is still returned so that
// the calling test can go on.
LoginResult signIn(MockSession& session, const QString& user, const QString& password) {
    auto outcome = runAsync(session.login(user, password));
    EXPECT_TRUE(outcome.ok()) << errorText(outcome.error).toStdString();
    return outcome.value.value_or(LoginResult::signedIn());
}

// Collects the states in call order, one finished poll after another. Each poll must give a value,
// since the result is dereferenced directly.
std::vector<SigninState> poll(MockSession& session, int times) {
    std::vector<SigninState> states;
    for (int i = 0; i < times; ++i)
        states.push_back(*runAsync(session.signinStatus()).value);
    return states;
}

const QString desk = QStringLiteral("desk");

} // namespace

TEST(MockSession, PendingSignInIsApprovedOnTheThirdPoll) {
    FakeSleep sleep;
    MockSession session({desk}, sleep.fn());
    const LoginResult result = signIn(session, QStringLiteral("pending"), QStringLiteral("x"));
    EXPECT_EQ(sleep.waits, QList<double>{0.4});
    EXPECT_EQ(result.kind, LoginResult::Kind::pending);
    EXPECT_EQ(result.code, MockSession::approvalCode);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{6}$")).match(result.code).hasMatch());
    using S = SigninState;
    // The fourth poll shows that approval stays once it is reached.
    EXPECT_EQ(poll(session, 4), (std::vector<S>{S::pending, S::pending, S::approved, S::approved}));

    // A new sign-in counts again from zero.
    signIn(session, QStringLiteral("pending"), QStringLiteral("x"));
    // Had the count gone on from the four polls before, the first state here would already be
    // approved.
    EXPECT_EQ(poll(session, 3), (std::vector<S>{S::pending, S::pending, S::approved}));
}

TEST(MockSession, PollsCountWithoutAnySignIn) {
    FakeSleep sleep;
    MockSession session({desk}, sleep.fn());
    EXPECT_EQ(poll(session, 3).back(), SigninState::approved);
}

// Two polls, a refused login and one more poll make three, so the last is approved. If the refused
// login reset the count, that poll would be the first and report pending.
TEST(MockSession, EmptyPasswordFailsAndLeavesThePollCount) {
    FakeSleep sleep;
    MockSession session({desk}, sleep.fn());
    poll(session, 2);
    auto outcome = runAsync(session.login(QStringLiteral("pending"), QString()));
    EXPECT_EQ(outcome.errorAs<QuorbError>(),
              QuorbError::server(QStringLiteral("That username and password don't match.")));
    // The refusal comes after the same single wait as a successful login.
    EXPECT_EQ(sleep.waits, QList<double>{0.4});
    EXPECT_EQ(poll(session, 1).back(), SigninState::approved);
}

TEST(MockSession, AnyOtherUserSignsInAtOnceWithoutASession) {
    FakeSleep sleep;
    MockSession session({desk}, sleep.fn());
    // An empty name is accepted, and "Pending" shows that the special name is matched with its
    // case.
    for (const QString& user : {QStringLiteral("orvid"), QString(), QStringLiteral("Pending")})
        EXPECT_EQ(signIn(session, user, QStringLiteral("pw")), LoginResult::signedIn())
            << user.toStdString();
    EXPECT_TRUE(session.isMock());
    // Signing in succeeds, yet no session is held, so callers cannot take hasSession() as proof of
    // a mock sign-in.
    EXPECT_FALSE(session.hasSession());
}

TEST(MockSession, AccountCarriesTheGivenApps) {
    FakeSleep sleep;
    MockSession session({desk, QStringLiteral("lecture")}, sleep.fn());
    auto outcome = runAsync(session.account());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, Account(QStringLiteral("orvid"), QStringLiteral("Orvid"), {},
                                      QSet<QString>{desk, QStringLiteral("lecture")}));
    EXPECT_TRUE(outcome.value->flags.isEmpty());
    EXPECT_FALSE(outcome.value->picture.has_value());
}

TEST(MockSession, ServiceCallsFailWithFixedErrors) {
    // The upload error names the configured host, so a fixed one is set here and removed once that
    // error has been checked.
    qputenv("QUORB_HOST", "offline.example");
    FakeSleep sleep;
    MockSession session({desk}, sleep.fn());
    const QuorbError mock = QuorbError::server(QStringLiteral("Mock session."));
    for (const QString& path : {QStringLiteral("account/api/me"), QStringLiteral("x")}) {
        EXPECT_EQ(runAsync(session.get(path)).errorAs<QuorbError>(), mock);
        EXPECT_EQ(runAsync(session.post(path, {})).errorAs<QuorbError>(), mock);
    }
    EXPECT_EQ(
        runAsync(session.upload(QStringLiteral("desk/api/upload"), {}, "b")).errorAs<QuorbError>(),
        QuorbError::server(QStringLiteral("Uploads need offline.example.")));
    qunsetenv("QUORB_HOST");

    LineStream stream = session.lines(QStringLiteral("desk/api/stream"));
    // Opening the stream reports nothing; the refusal arrives with the first line asked for.
    auto line = runAsync(stream.next());
    EXPECT_FALSE(line.value.has_value());
    EXPECT_EQ(line.errorAs<QuorbError>(),
              QuorbError::rejected(QStringLiteral("not_found"), QStringLiteral("No stream here.")));
}

TEST(MockSession, SignInWaitEndsWhenTheSessionGoesAway) {
    // No sleep is passed in, so the login really waits and the timer can delete the session in the
    // middle of it. The timer is the sole owner here, hence the raw pointer. The waiting login
    // must then end as Cancelled rather than hang or carry on with a deleted session.
    auto* session = new MockSession({desk});
    QTimer::singleShot(20, [session] { delete session; });
    auto outcome = runAsync(session->login(QStringLiteral("orvid"), QStringLiteral("pw")));
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
}

#ifdef QUORB_SOURCE_DIR
// A newcomer learns the offline sign-in from the README; the offline session keeps to it.
TEST(MockSession, TheReadmeSaysHowToSignInOffline) {
    QFile readme(QStringLiteral(QUORB_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // Folds line breaks and repeated spaces into single spaces, so rewrapping the README does not
    // break the match.
    const QString text = QString::fromUtf8(readme.readAll()).simplified();
    for (const char* rule :
         {"any user name with a non-empty password signs in",
          "the user name `pending` shows the approval flow", "approved at the third status check"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(rule))) << rule;

    // The same rules are now tried on the session, so that neither the text nor the behaviour can
    // change alone.
    FakeSleep sleep;
    MockSession session({desk}, sleep.fn());
    EXPECT_EQ(signIn(session, QStringLiteral("anyone"), QStringLiteral("x")).kind,
              LoginResult::Kind::signedIn);
    EXPECT_EQ(signIn(session, QStringLiteral("pending"), QStringLiteral("x")).kind,
              LoginResult::Kind::pending);
    EXPECT_EQ(poll(session, 3).back(), SigninState::approved);
}
#endif
