#include "LiveSessionFixture.h"

#include <QJsonArray>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

class LiveSignInTest : public test::LiveSessionFixture {
protected:
    // Runs the login to its end and splits the outcome: the value is returned, and the error goes
    // to m_lastError, replacing that of the login before. An empty result therefore means the
    // login failed, while a pending approval is still a value.
    std::optional<LoginResult> login(LiveSession& live, const QString& user,
                                     const QString& password = QStringLiteral("pw")) {
        auto outcome = runAsync(live.login(user, password));
        m_lastError = outcome.error;
        return outcome.value;
    }
    // Gives only the value of one poll. A poll that fails becomes nullopt, which equals no
    // SigninState, so a comparison with an expected state still fails the test.
    std::optional<SigninState> status(LiveSession& live) {
        return runAsync(live.signinStatus()).value;
    }
    std::exception_ptr m_lastError;
};

} // namespace

TEST_F(LiveSignInTest, SigningInKeepsTheSessionAndSendsThePasswordOnlyInTheBody) {
    LiveSession& live = session();
    EXPECT_EQ(login(live, QStringLiteral("ada")), LoginResult::signedIn());
    EXPECT_TRUE(live.hasSession());

    // The JSON comparison is of whole objects, so an extra field in the login body would fail here
    // as well as a missing one.
    const Request sent = last(QStringLiteral("account/api/login"));
    EXPECT_EQ(sent.json(), (QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")},
                                        {QStringLiteral("password"), QStringLiteral("pw")}}));
    // A query would put the credentials into the URL, so there must be none at all.
    EXPECT_FALSE(sent.hasQuery);
    const QByteArray token = tokenFileContent();
    EXPECT_TRUE(standIn.isLiveSession(token));

    // The next run starts signed in.
    EXPECT_TRUE(session().hasSession());
}

TEST_F(LiveSignInTest, WrongCredentialsAreTheServicesError) {
    LiveSession& live = session();
    EXPECT_EQ(login(live, QStringLiteral("ada"), QStringLiteral("nope")), std::nullopt);
    // The error is held as an exception_ptr, so its type and text can only be reached by throwing
    // it again. The catch-all turns a wrong type into a test failure instead of letting it escape.
    try {
        std::rethrow_exception(m_lastError);
    } catch (const QuorbError& error) {
        EXPECT_EQ(error.errorDescription(), "That username and password don't match.");
    } catch (...) {
        ADD_FAILURE() << "not a service error";
    }
    EXPECT_FALSE(live.hasSession());
}

// Each case signs in as an account that needs approval, polls once before the decision and once
// after it. Only approval may turn the sign-in into a session; denied and expired end it without
// one.
TEST_F(LiveSignInTest, AnApprovalCodeWaitsForTheAccountsDecision) {
    using State = StandInAccounts::SigninState;
    const struct {
        State decision;
        SigninState result;
        bool signedIn;
    } cases[] = {
        {State::approved, SigninState::approved, true},
        {State::denied, SigninState::denied, false},
        {State::expired, SigninState::expired, false},
    };
    for (const auto& c : cases) {
        LiveSession& live = session();
        const auto result = login(live, QStringLiteral("bea"));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind, LoginResult::Kind::pending);
        EXPECT_EQ(std::optional<QString>(result->code), accounts().latestCode());
        EXPECT_FALSE(live.hasSession());

        EXPECT_EQ(status(live), SigninState::pending);
        const Request poll = last(QStringLiteral("account/api/signin/status"));
        // The poll names its sign-in through this cookie alone. The body stays an empty object, so
        // the approval code is not repeated in it.
        EXPECT_TRUE(poll.cookie("__Host-quorb-signin").has_value());
        EXPECT_EQ(poll.body, "{}");

        ASSERT_TRUE(accounts().decide(result->code, c.decision));
        EXPECT_EQ(status(live), c.result);
        // One flag serves for both checks because the session in memory and the token file must
        // change together: both exist after approval, neither after denial or expiry.
        EXPECT_EQ(live.hasSession(), c.signedIn);
        EXPECT_EQ(QFileInfo::exists(tokenFile()), c.signedIn);
        // The approved case leaves a token file behind. Without signing out, the denied case would
        // find that file and fail its check for no session.
        live.logout();
    }
}

// The reply counts as pending only when the field is the JSON value true. Otherwise the session
// cookie decides: with it the user is signed in even if the body is HTML, without it the login
// fails. So the string "true" fails alone but succeeds together with the cookie, and a code of 42,
// not being a string, leaves the sign-in pending with an empty code.
TEST_F(LiveSignInTest, OddSignInRepliesAreReadLeniently) {
    const QString path = QStringLiteral("account/api/login");
    const QString noSession = QStringLiteral("Signed in, but no session came back.");
    const struct {
        // A case with no result is a failed login, and its error text is then given; a case with a
        // result leaves the error empty.
        Reply reply;
        std::optional<LoginResult> result;
        std::optional<QString> error;
    } cases[] = {
        {Reply::json(QJsonObject{{QStringLiteral("pending"), true}}), LoginResult::pending({}), {}},
        {Reply::json(QJsonObject{{QStringLiteral("pending"), true}, {QStringLiteral("code"), 42}}),
         LoginResult::pending({}),
         {}},
        {Reply::json(QJsonObject{{QStringLiteral("pending"), QStringLiteral("true")}}),
         {},
         noSession},
        {Reply::json(QJsonObject{{QStringLiteral("pending"), QStringLiteral("true")}})
             .withCookie("__Host-quorb", "tok"),
         LoginResult::signedIn(),
         {}},
        {Reply::text(200, "<html>welcome</html>", "text/html").withCookie("__Host-quorb", "tok"),
         LoginResult::signedIn(),
         {}},
        {Reply::json(QJsonArray{true}), {}, noSession},
        {Reply::text(200, "{\"pending\":tr"), {}, noSession},
    };
    for (const auto& c : cases) {
        LiveSession& live = session();
        standIn.script("POST", path, c.reply);
        // The credentials do not matter here, as the scripted reply is given whatever they are.
        const auto outcome = runAsync(live.login(QStringLiteral("x"), QStringLiteral("y")));
        EXPECT_EQ(outcome.value, c.result) << c.reply.body.data();
        if (c.error) {
            EXPECT_EQ(outcome.errorAs<QuorbError>(), QuorbError::server(*c.error))
                << c.reply.body.data();
        }
        // Cases that set the cookie end with a session, which must not reach the next case and
        // hide a login that brought none.
        live.logout();
    }
}

// Expired is the answer for whatever cannot be understood: an unknown word, a number, a missing
// field or a body that is not JSON. It ends the sign-in, where reading such replies as pending
// would keep the caller polling. Approved counts only if the session cookie comes with it.
TEST_F(LiveSignInTest, OddStatusRepliesAreExpired) {
    const QString path = QStringLiteral("account/api/signin/status");
    const struct {
        Reply reply;
        SigninState expected;
    } cases[] = {
        {Reply::json(QJsonObject{{QStringLiteral("state"), QStringLiteral("approved")}}),
         SigninState::expired}, // approved, but no session cookie came
        {Reply::json(QJsonObject{{QStringLiteral("state"), QStringLiteral("approved")}})
             .withCookie("__Host-quorb", "tok"),
         SigninState::approved},
        {Reply::json(QJsonObject{{QStringLiteral("state"), QStringLiteral("cancelled")}}),
         SigninState::expired},
        {Reply::json(QJsonObject{{QStringLiteral("state"), 1}}), SigninState::expired},
        {Reply::json(QJsonObject()), SigninState::expired},
        {Reply::text(200, "pending"), SigninState::expired},
        {Reply::json(QJsonObject{{QStringLiteral("state"), QStringLiteral("denied")}}),
         SigninState::denied},
    };
    for (const auto& c : cases) {
        LiveSession& live = session();
        standIn.script("POST", path, c.reply);
        EXPECT_EQ(status(live), c.expected) << c.reply.body.data();
        // Drops the session that the approved case with a cookie creates, so the next case starts
        // without one.
        live.logout();
    }
}

TEST_F(LiveSignInTest, TheAccountComesFromMeAndThenApps) {
    // Comes before session(), so that the session under test starts with a token already there.
    signedInAs(QStringLiteral("ada"));
    LiveSession& live = session();
    const auto outcome = runAsync(live.account());
    ASSERT_TRUE(outcome.ok()) << errorText(outcome.error).toStdString();
    const Account& account = *outcome.value;
    EXPECT_EQ(account.username, "ada");
    EXPECT_EQ(account.name, "Ada");
    EXPECT_EQ(account.apps, (QSet<QString>{"desk", "lecture"}));
    EXPECT_EQ(account.picture,
              QUrl(standIn.origin() + "/account/api/pic/0123456789abcdef0123456789abcdef"));
    // Exactly two requests in this order: the user is asked for first, and the app list follows
    // once the user is known.
    const QList<Request> all = standIn.requests();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].path, "account/api/me");
    EXPECT_EQ(all[1].path, "account/api/apps");
}

// The two replies weigh differently. A failed, malformed or cut-off app list still gives an
// account, with the apps taken from the user's flags. A readable list wins even when empty: with
// the flag desk set, a 500 gives {desk} but an empty array gives no apps. A reply without a usable
// user ends the session instead.
TEST_F(LiveSignInTest, TheAppListIsABonusAndABadUserSignsOut) {
    const QString apps = QStringLiteral("account/api/apps");
    const QString me = QStringLiteral("account/api/me");
    const struct {
        const char* name;
        Reply meReply;
        // Left empty where the user reply is already unusable, so no app list is needed to reach
        // the expected result.
        std::optional<Reply> appsReply;
        std::optional<QSet<QString>> expectedApps; // nothing: not signed in
    } cases[] = {
        {"apps fail",
         Reply::json(QJsonObject{{QStringLiteral("user"),
                                  QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")},
                                              {QStringLiteral("flags"),
                                               QJsonObject{{QStringLiteral("desk"), true}}}}}}),
         Reply::error(500, QStringLiteral("x"), QStringLiteral("y")), QSet<QString>{"desk"}},
        {"apps without a list",
         Reply::json(QJsonObject{{QStringLiteral("user"),
                                  QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")},
                                              {QStringLiteral("flags"),
                                               QJsonObject{{QStringLiteral("desk"), true}}}}}}),
         Reply::json(QJsonObject{{QStringLiteral("apps"), QStringLiteral("desk")}}),
         QSet<QString>{"desk"}},
        {"apps cut off",
         Reply::json(QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("username"),
                                                                       QStringLiteral("ada")}}}}),
         Reply::json(QJsonObject{{QStringLiteral("apps"), QJsonArray{"desk"}}}).truncatedAt(4),
         QSet<QString>{}},
        {"empty apps",
         Reply::json(QJsonObject{{QStringLiteral("user"),
                                  QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")},
                                              {QStringLiteral("flags"),
                                               QJsonObject{{QStringLiteral("desk"), true}}}}}}),
         Reply::json(QJsonObject{{QStringLiteral("apps"), QJsonArray()}}), QSet<QString>{}},
        {"no user", Reply::json(QJsonObject{{QStringLiteral("ok"), true}}), {}, {}},
        {"user without a name",
         Reply::json(
             QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("username"), 7}}}}),
         {},
         {}},
        {"not JSON", Reply::text(200, "<html>", "text/html"), {}, {}},
    };
    for (const auto& c : cases) {
        // Repeated for each case because the cases without a usable user delete the token, and the
        // next one needs a session again.
        signedInAs(QStringLiteral("ada"));
        LiveSession& live = session();
        standIn.script("GET", me, c.meReply);
        if (c.appsReply)
            standIn.script("GET", apps, *c.appsReply);
        const auto outcome = runAsync(live.account());
        if (c.expectedApps) {
            ASSERT_TRUE(outcome.ok()) << c.name << ": " << errorText(outcome.error).toStdString();
            EXPECT_EQ(outcome.value->apps, *c.expectedApps) << c.name;
            EXPECT_TRUE(live.hasSession()) << c.name;
        } else {
            // Nothing of the broken session may remain: the caller is told it is not signed in,
            // and both the memory and the file are cleared, so a restart does not pick the token
            // up again.
            EXPECT_EQ(outcome.errorAs<QuorbError>(), QuorbError::notSignedIn()) << c.name;
            EXPECT_FALSE(live.hasSession()) << c.name;
            EXPECT_FALSE(QFileInfo::exists(tokenFile())) << c.name;
        }
        // Removes scripts the case did not use up, which could otherwise answer the next case's
        // requests.
        standIn.clearScripts();
    }
}

// In contrast to an unusable user reply, a refusal by the service changes nothing locally. The
// caller gets notSignedIn while hasSession() stays true and the file stays as it was, so signing
// out is left to the caller.
TEST_F(LiveSignInTest, ARefusedSessionKeepsItsTokenForTheCallerToSignOut) {
    writeTokenFile("unknown-to-the-service");
    LiveSession& live = session();
    EXPECT_EQ(runAsync(live.account()).errorAs<QuorbError>(), QuorbError::notSignedIn());
    EXPECT_TRUE(live.hasSession());
    EXPECT_EQ(tokenFileContent(), "unknown-to-the-service");
}

TEST_F(LiveSignInTest, SigningOutSendsOnlyTheOldSessionCookieAndForgetsAtOnce) {
    LiveSession& live = session();
    ASSERT_TRUE(login(live, QStringLiteral("bea")).has_value()); // holds a sign-in cookie now
    // An ordinary GET reply can set the session cookie too. This gives the session a known token
    // next to the sign-in cookie from the pending login, so the test can tell which of the two is
    // sent at sign-out.
    standIn.script("GET", QStringLiteral("t/c"),
                   Reply::json(QJsonObject()).withCookie("__Host-quorb", "old-token"));
    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/c"))).ok());
    // The logout reply is delayed and tries to set a fresh session cookie, to show that a late
    // answer cannot undo the sign-out.
    standIn.script("POST", QStringLiteral("account/api/logout"),
                   Reply::json(QJsonObject()).withCookie("__Host-quorb", "revived").after(100));
    // Counted before signing out, so that the logout request is exactly the one after it.
    const int before = standIn.requestCount();

    live.logout();
    // Checked before the event loop runs again: forgetting the session must not wait for the
    // service to answer.
    EXPECT_FALSE(live.hasSession());
    EXPECT_FALSE(QFileInfo::exists(tokenFile()));

    ASSERT_TRUE(test::spinUntil([&] { return standIn.requestCount() == before + 1; }));
    const Request goodbye = last();
    EXPECT_EQ(goodbye.path, "account/api/logout");
    EXPECT_EQ(goodbye.method, "POST");
    // The whole list is compared, so a second cookie, such as the one for the pending sign-in,
    // would fail the test.
    EXPECT_EQ(goodbye.headerValues("Cookie"), QList<QByteArray>{"__Host-quorb=old-token"});
    EXPECT_EQ(goodbye.header("X-Quorb-Request"), "1");
    EXPECT_EQ(goodbye.body, "{}");
    // Its reply is not read: the cookie it sets does not sign in again.
    QTest::qWait(300);
    EXPECT_FALSE(live.hasSession());

    live.logout(); // nothing held: nothing sent
    // Gives an unwanted second request time to arrive; without the wait the count could match just
    // because it was taken too early.
    QTest::qWait(100);
    EXPECT_EQ(standIn.requestCount(), before + 1);
}

// The stand-in's workflow: a token kept for the built-in service is never sent to the stand-in
// (nor the stand-in's to the service); signing in at the stand-in replaces it.
TEST_F(LiveSignInTest, ATokenOfAnotherOriginIsNeverSentAndSigningInReplacesIt) {
    store().save(QStringLiteral("the-services-token"), ServiceOrigin::builtIn());
    standIn.script("GET", QStringLiteral("t/probe"), Reply::json(QJsonObject()), -1);
    LiveSession& here = session();
    // The file does hold a token, but it was saved for another origin, so it must not count as a
    // session here.
    EXPECT_FALSE(here.hasSession());
    ASSERT_TRUE(runAsync(here.get(QStringLiteral("t/probe"))).ok());
    EXPECT_EQ(last(QStringLiteral("t/probe")).headerValues("Cookie"), QList<QByteArray>());
    // Passing over a foreign token must not delete it; only a successful sign-in replaces it.
    EXPECT_EQ(tokenFileContent(), "the-services-token");

    EXPECT_EQ(login(here, QStringLiteral("ada")), LoginResult::signedIn());
    const QByteArray token = tokenFileContent();
    EXPECT_TRUE(standIn.isLiveSession(token));
    EXPECT_TRUE(session().hasSession());
    // Back at the built-in service, nothing is sent: the stand-in's token is not its own.
    const auto atTheService = runAsync(store().load(ServiceOrigin::builtIn()));
    // Loading has to succeed and find nothing. The outer value says the load worked, the inner
    // nullopt says there is no token for this origin.
    ASSERT_TRUE(atTheService.ok());
    EXPECT_EQ(*atTheService.value, std::nullopt);
}
