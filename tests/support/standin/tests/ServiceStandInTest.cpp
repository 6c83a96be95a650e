#include "ServiceStandIn.h"
#include "AsyncTest.h"
#include "StandInAccounts.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb::standin;
using quorb::test::spinUntil;

namespace {

// What is kept of a reply after its network object is gone. A status of 0 means that no HTTP
// status arrived.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QByteArray> cookies;
    QByteArray body;
    QList<QByteArray> pieces; // the body as it arrived
};

class ServiceStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a service that did not start.
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        // Has to come before the first request, since the client would otherwise refuse a
        // certificate that no known authority has signed.
        StandInCertificate::shared().trustInThisProcess();
    }

    Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
        QNetworkRequest request(standIn.url(path));
        // Manual handling keeps the manager's cookie jar out of both directions: a cookie set by a
        // login is not sent back by itself, and a Cookie header given by the test goes out as it
        // is.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
        Answer answer;
        // Reading at each signal keeps the pieces as they arrived. The reply is also the context
        // object, so the connection ends with it.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                         [&] { answer.pieces.append(reply->readAll()); });
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // After a timeout the code below still collects what has arrived.
        EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }));
        // Picks up bytes that were not read in the handler. Often there are none, so empty pieces
        // are removed afterwards.
        answer.pieces.append(reply->readAll());
        answer.pieces.removeAll(QByteArray());
        answer.body = answer.pieces.join();
        // A missing attribute converts to 0, which the test of a dropped connection relies on.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        // Qt joins several Set-Cookie headers into one value with line breaks between them, so
        // splitting there gives one entry per cookie.
        for (const auto& [name, value] : reply->rawHeaderPairs())
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                answer.cookies.append(value.split('\n'));
        return answer;
    }

    QList<std::pair<QByteArray, QByteArray>> postHeaders() const {
        // The order matters: the test of refused posts changes these entries by index.
        return {{"Origin", standIn.origin().toUtf8()},
                {"X-Quorb-Request", "1"},
                {"Content-Type", "application/json"}};
    }

    ServiceStandIn standIn;
    QNetworkAccessManager manager;
};

} // namespace

TEST_F(ServiceStandInTest, AnswersARealHttpsRequestAndRecordsIt) {
    standIn.script("GET", QStringLiteral("probe/here"),
                   Reply::json(QJsonObject{{QStringLiteral("ok"), true}}));

    // The script names the path alone, so the query must not keep it from matching. The query
    // covers a plain value, an encoded space and a name without "=".
    const Answer answer = send("GET", QStringLiteral("probe/here?a=1&b=two%20words&flag"), {},
                               {{"Cookie", "x=1; y=2"}, {"X-Trace", "abc"}});

    EXPECT_EQ(answer.error, QNetworkReply::NoError);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    ASSERT_EQ(standIn.requestCount(), 1);
    const Request request = standIn.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "probe/here");
    EXPECT_EQ(request.query, "a=1&b=two%20words&flag");
    using Item = std::pair<QString, std::optional<QString>>;
    EXPECT_EQ(request.queryItems(),
              (QList<Item>{{"a", "1"}, {"b", "two words"}, {"flag", std::nullopt}}));
    EXPECT_EQ(request.header("x-trace"), "abc");
    EXPECT_EQ(request.cookie("y"), QByteArray("2"));
    // The client adds no Origin by itself, so posts that need one have to pass postHeaders().
    EXPECT_FALSE(request.hasHeader("Origin"));
}

TEST_F(ServiceStandInTest, RefusesPostsWithoutTheOriginAndRequestHeader) {
    const QByteArray body = R"({"username":"ada","password":"pw"})";
    const auto good = postHeaders();
    auto withoutHeader = good;
    // Index 1 is X-Quorb-Request and index 0 is Origin. Each variant spoils just one of them, so a
    // refusal shows that this one alone is enough to cause it.
    withoutHeader.removeAt(1);
    auto wrongOrigin = good;
    wrongOrigin[0].second = "https://elsewhere.test";
    auto wrongValue = good;
    wrongValue[1].second = "true";

    for (const auto& headers : {withoutHeader, wrongOrigin, wrongValue}) {
        const Answer answer = send("POST", QStringLiteral("account/api/login"), body, headers);
        EXPECT_EQ(answer.status, 403);
        EXPECT_TRUE(answer.body.contains(R"("error":"bad_origin")")) << answer.body.toStdString();
    }
    // With both, the request reaches the service (which does not know this user).
    EXPECT_EQ(send("POST", QStringLiteral("account/api/login"), body, good).status, 400);
}

TEST_F(ServiceStandInTest, SignsInAndGuardsAccountCallsWithTheSessionCookie) {
    standIn.part<StandInAccounts>().addUser({QStringLiteral("ada"),
                                             QStringLiteral("pw"),
                                             QStringLiteral("Ada"),
                                             {},
                                             {QStringLiteral("desk")},
                                             QString(),
                                             false});
    // The user exists by now, so the 401 comes from the missing cookie and not from an unknown
    // account.
    EXPECT_EQ(send("GET", QStringLiteral("account/api/me")).status, 401);

    const Answer login = send("POST", QStringLiteral("account/api/login"),
                              R"({"username":"ada","password":"pw"})", postHeaders());
    ASSERT_EQ(login.status, 200);
    ASSERT_EQ(login.cookies.size(), 1);
    // Only the name and value before the first ";" go back to the service; the rest are attributes
    // for the client.
    const QByteArray cookie = login.cookies.first().split(';').first();
    EXPECT_TRUE(cookie.startsWith("__Host-quorb="));

    const Answer me = send("GET", QStringLiteral("account/api/me"), {}, {{"Cookie", cookie}});
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(me.body)["user"]["username"].toString(), "ada");
    // The cookie name is right and only the token is unknown, which shows that the value is
    // checked and not just its presence.
    EXPECT_EQ(send("GET", QStringLiteral("account/api/me"), {}, {{"Cookie", "__Host-quorb=forged"}})
                  .status,
              401);
}

TEST_F(ServiceStandInTest, WritesAScriptedStreamOverTimeAndCanCutIt) {
    standIn.script("GET", QStringLiteral("s"),
                   Reply::stream({{0, "one\n"}, {100, "two\n"}, {100, "three"}}).thenCut());
    QElapsedTimer clock;
    clock.start();
    const Answer answer = send("GET", QStringLiteral("s"));
    // The delays add up: 0 + 100 + 100 gives at least 200 ms. There is no upper bound, since a
    // busy machine may take longer.
    EXPECT_GE(clock.elapsed(), 200); // written over time, not at once
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "one\ntwo\nthree");
    EXPECT_EQ(answer.error, QNetworkReply::RemoteHostClosedError); // the stream had no end

    // Every time: Qt sends a request again once when a reused connection closes unanswered.
    standIn.script("GET", QStringLiteral("gone"), Reply::dropConnection(), -1);
    EXPECT_EQ(send("GET", QStringLiteral("gone")).status, 0);
}

TEST_F(ServiceStandInTest, RouteSetsAddRoutesAndSeeTheSignedInUser) {
    // No account is added for this user: a session made directly is enough for the route to see
    // the name.
    const QByteArray token = standIn.createSession(QStringLiteral("ada"));
    // The handler reads user() without testing it, because a route with default access turns away
    // a request without a session first, as the 401 below shows.
    standIn.addRoute("GET", QStringLiteral("extra/api/items/*"), [](Exchange& exchange) {
        exchange.respond(Reply::text(200, exchange.request().path.toUtf8() + " for " +
                                              exchange.user()->toUtf8()));
    });
    standIn.addRoute(
        "GET", QStringLiteral("extra/api/public"),
        [](Exchange& exchange) { exchange.respond(Reply::text(200, "open")); },
        ServiceStandIn::Access::open);

    EXPECT_EQ(
        send("GET", QStringLiteral("extra/api/items/7"), {}, {{"Cookie", "__Host-quorb=" + token}})
            .body,
        "extra/api/items/7 for ada");
    EXPECT_EQ(send("GET", QStringLiteral("extra/api/items/7")).status, 401);
    EXPECT_EQ(send("GET", QStringLiteral("extra/api/public")).body, "open");
    // A path that no route covers gives 404 even without a cookie, not the 401 of a guarded route.
    EXPECT_EQ(send("GET", QStringLiteral("extra/api/nothing")).status, 404);
}
