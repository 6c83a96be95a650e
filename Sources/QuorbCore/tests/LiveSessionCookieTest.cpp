#include "LiveSessionFixture.h"

#include <sys/stat.h>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

class LiveSessionCookieTest : public test::LiveSessionFixture {
protected:
    // Calls `path` once with `reply` as the answer.
    void answer(LiveSession& live, Reply reply) {
        standIn.script("GET", QStringLiteral("t/c"), std::move(reply));
        const auto outcome = runAsync(live.get(QStringLiteral("t/c")));
        // A failing ASSERT returns from this helper alone: the failure is recorded, but the
        // calling test goes on to its own checks.
        ASSERT_TRUE(outcome.ok()) << errorText(outcome.error).toStdString();
    }
    struct timespec modified() const {
        // Zeroed first, so a file that can't be read gives time 0 and not leftover stack bytes.
        struct stat info {};
        ::stat(QFile::encodeName(tokenFile()).constData(), &info);
        return info.st_mtim;
    }
};

} // namespace

TEST_F(LiveSessionCookieTest, ALiveSessionCookieIsKeptAndStoredOnlyWhenItChanges) {
    LiveSession& live = session();
    ASSERT_FALSE(live.hasSession());

    answer(live, Reply::json(QJsonObject()).withCookie("__Host-quorb", "t-one"));
    EXPECT_TRUE(live.hasSession());
    EXPECT_EQ(tokenFileContent(), "t-one");

    // Both parts of the time are compared because a rewrite within the same second would show in
    // the nanoseconds alone.
    const struct timespec before = modified();
    answer(live, Reply::json(QJsonObject()).withCookie("__Host-quorb", "t-one"));
    const struct timespec after = modified();
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec); // the file was left alone

    answer(live, Reply::json(QJsonObject()).withCookie("__Host-quorb", "t-two"));
    EXPECT_EQ(tokenFileContent(), "t-two");
    answer(live, Reply::json(QJsonObject()).withHeader("X-Other", "1")); // no cookie: no change
    EXPECT_EQ(tokenFileContent(), "t-two");
    EXPECT_TRUE(live.hasSession());

    // A cookie of another name must not be sent back: the probe below carries the session cookie
    // and nothing else.
    answer(live, Reply::json(QJsonObject()).withCookie("other", "x"));
    answer(live, Reply::json(QJsonObject()).withCookie("__Host-quorb", "t-three"));
    standIn.script("GET", QStringLiteral("t/probe"), Reply::json(QJsonObject()));
    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/probe"))).ok());
    EXPECT_EQ(last(QStringLiteral("t/probe")).header("Cookie"), "__Host-quorb=t-three");
}

TEST_F(LiveSessionCookieTest, ADeadSessionCookieSignsOutAndDeletesTheFile) {
    // An empty value, an expiry in the past and a zero lifetime all mean the end of the session.
    // The last two still carry "abc", so the attributes have to be read too, not just the value.
    const QByteArray dead[] = {
        "__Host-quorb=; Path=/; Secure",
        "__Host-quorb=abc; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT",
        "__Host-quorb=abc; Path=/; Max-Age=0",
    };
    for (const QByteArray& cookie : dead) {
        // Written again in each round, as the round before ends with the file deleted. The session
        // must come after it to pick the token up.
        writeTokenFile("held-token");
        LiveSession& live = session();
        ASSERT_TRUE(live.hasSession());
        answer(live, Reply::json(QJsonObject()).withHeader("Set-Cookie", cookie));
        EXPECT_FALSE(live.hasSession()) << cookie.data();
        EXPECT_FALSE(QFileInfo::exists(tokenFile())) << cookie.data();
    }
}

TEST_F(LiveSessionCookieTest, AnErrorReplyStillHandsOverItsCookies) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("t/c"),
                   Reply::error(500, QStringLiteral("x"), QStringLiteral("y"))
                       .withCookie("__Host-quorb", "from-error"));
    // The call fails with the 500, yet its cookie is taken over.
    EXPECT_FALSE(runAsync(live.get(QStringLiteral("t/c"))).ok());
    EXPECT_TRUE(live.hasSession());
}

TEST_F(LiveSessionCookieTest, ATokenThatCannotBeACookieValueIsNoToken) {
    // Space, semicolon, comma, control character, quote, backslash and a non-ASCII letter. The hex
    // escape takes in the "e" after it, so that byte is 0x1e, which is still a control character.
    const QByteArray stored[] = {"tok en",  "tok;en=1", "tok,en", "tok\x01en",
                                 "tok\"en", "tok\\en",  "tokén"};
    for (const QByteArray& bytes : stored) {
        writeTokenFile(bytes);
        LiveSession& live = session();
        EXPECT_FALSE(live.hasSession()) << bytes.data();
        standIn.script("GET", QStringLiteral("t/probe"), Reply::json(QJsonObject()));
        ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/probe"))).ok());
        EXPECT_FALSE(last(QStringLiteral("t/probe")).hasHeader("Cookie")) << bytes.data();
    }

    writeTokenFile("good-token");
    LiveSession& live = session();
    // An unusable value in a reply doesn't leave the old token in place: the session that held
    // "good-token" is signed out.
    answer(live,
           Reply::json(QJsonObject()).withHeader("Set-Cookie", "__Host-quorb=\"a,b\"; Path=/"));
    EXPECT_FALSE(live.hasSession());
    // The sign-in cookie follows the same rule: its value has a space, so the probe below goes out
    // without a Cookie header.
    answer(live, Reply::json(QJsonObject()).withHeader("Set-Cookie", "__Host-quorb-signin=x y"));
    standIn.script("GET", QStringLiteral("t/probe"), Reply::json(QJsonObject()));
    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/probe"))).ok());
    EXPECT_FALSE(last(QStringLiteral("t/probe")).hasHeader("Cookie"));
}

TEST_F(LiveSessionCookieTest, AReplyArrivingAfterSignOutDoesNotBringTheSessionBack) {
    signedInAs(QStringLiteral("ada"));
    LiveSession& live = session();
    // The delays leave 300 ms in which to sign out while both replies are still on their way.
    standIn.script("GET", QStringLiteral("t/late"),
                   Reply::json(QJsonObject())
                       .withCookie("__Host-quorb", "refreshed")
                       .withCookie("__Host-quorb-signin", "late-signin")
                       .after(300));
    standIn.script(
        "GET", QStringLiteral("t/stream"),
        Reply::stream({{0, "line\n"}}).withCookie("__Host-quorb", "from-stream").after(300));

    auto late = live.get(QStringLiteral("t/late"));
    LineStream stream = live.lines(QStringLiteral("t/stream"));
    ASSERT_TRUE(test::spinUntil([&] { return standIn.requests().size() == 2; }));
    live.logout();
    EXPECT_FALSE(live.hasSession());

    // The call itself still succeeds after the sign-out; just its cookies are ignored, in memory
    // and on disk.
    ASSERT_TRUE(runAsync(std::move(late)).ok());
    QStringList seen;
    ASSERT_TRUE(runAsync(test::drain(stream, &seen)).ok());
    EXPECT_FALSE(live.hasSession());
    EXPECT_FALSE(QFileInfo::exists(tokenFile()));

    // Requests made after the sign-out carry no cookie at all.
    standIn.script("GET", QStringLiteral("t/probe"), Reply::json(QJsonObject()));
    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/probe"))).ok());
    EXPECT_FALSE(last(QStringLiteral("t/probe")).hasHeader("Cookie"));
}
