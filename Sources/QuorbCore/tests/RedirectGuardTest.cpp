#include "RedirectGuard.h"
#include "AsyncTest.h"
#include "ServiceStandIn.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::spinUntil;

namespace {

class RedirectGuardTest : public ::testing::Test {
protected:
    // Both servers must be running first, because the origin is parsed from the port the service
    // got. The target answers GET and POST alike, so a redirect wrongly followed would show up as
    // a 200 with "arrived".
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.errorString().toStdString();
        ASSERT_TRUE(elsewhere.start()) << elsewhere.errorString().toStdString();
        StandInCertificate::shared().trustInThisProcess();
        origin = ServiceOrigin::parse(service.hostAndPort());
        service.script("GET", QStringLiteral("target"), Reply::text(200, "arrived"), -1);
        service.script("POST", QStringLiteral("target"), Reply::text(200, "arrived"), -1);
    }

    // The location is filled in only for a refused redirect; otherwise it stays empty.
    struct Result {
        int status = 0;
        QByteArray body;
        QUrl url;
        bool refused = false;
        QByteArray location;
    };

    Result fetch(const QByteArray& method, const QString& path) {
        QNetworkRequest request(service.url(path));
        // With this policy Qt holds each redirect until it is explicitly allowed, which is what
        // gives the guard its say.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        request.setRawHeader("Origin", service.origin().toUtf8());
        request.setRawHeader("X-Quorb-Request", "1");
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, "{}"));
        // Attached before the event loop first runs below, so no redirect can be handled without
        // the guard.
        RedirectGuard* guard = RedirectGuard::watch(reply.get(), method, origin);
        EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }));
        Result result;
        result.refused = guard->refused();
        if (guard->refused()) {
            result.status = guard->status();
            result.body = guard->body();
            // Header names are case-insensitive in HTTP, so the server's spelling must not matter.
            for (const auto& [name, value] : guard->headers())
                if (name.compare("Location", Qt::CaseInsensitive) == 0)
                    result.location = value;
        } else {
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.body = reply->readAll();
        }
        result.url = guard->url();
        return result;
    }

    ServiceStandIn service;
    ServiceStandIn elsewhere;
    ServiceOrigin origin;
    QNetworkAccessManager manager;
};

} // namespace

TEST_F(RedirectGuardTest, FollowsAGetToAnotherPathOfTheService) {
    service.script("GET", QStringLiteral("start"),
                   Reply::redirect(302, service.url(QStringLiteral("target")).toEncoded()));
    const Result result = fetch("GET", QStringLiteral("start"));
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "arrived");
    EXPECT_EQ(result.url, service.url(QStringLiteral("target")));
    EXPECT_EQ(service.requests(QStringLiteral("target")).size(), 1);
}

TEST_F(RedirectGuardTest, StopsAtAGetRedirectOffTheServiceBeforeAnythingIsSent) {
    // Each target differs from the service's origin in one part: port, host or scheme. Localhost
    // may lead to the same machine, but it is still a different host name.
    const QByteArray targets[] = {
        elsewhere.url(QStringLiteral("target")).toEncoded(),                   // another port
        "https://localhost:" + QByteArray::number(service.port()) + "/target", // another host
        "http://127.0.0.1:" + QByteArray::number(service.port()) + "/target",  // plain HTTP
    };
    for (const QByteArray& target : targets) {
        service.script("GET", QStringLiteral("start"),
                       Reply::redirect(307, target).withHeader("X-Why", "moved"));
        const Result result = fetch("GET", QStringLiteral("start"));
        EXPECT_TRUE(result.refused) << target.toStdString();
        EXPECT_EQ(result.status, 307);
        EXPECT_EQ(result.location, target);
        // The final address is still the one first asked for, as the redirect was not taken.
        EXPECT_EQ(result.url, service.url(QStringLiteral("start")));
    }
    // Both counts are needed: the host and scheme variants point back at the service's own port,
    // while the first target points at the other server.
    EXPECT_EQ(service.requests(QStringLiteral("target")).size(), 0);
    EXPECT_EQ(elsewhere.requestCount(), 0);
}

// A 307 asks for the same method and body to be sent again, so following it would post twice. The
// guard hands back the redirect itself, even though the target is on the service.
TEST_F(RedirectGuardTest, NeverRedirectsAPostEvenToTheService) {
    service.script("POST", QStringLiteral("start"),
                   Reply::redirect(307, service.url(QStringLiteral("target")).toEncoded()));
    const Result result = fetch("POST", QStringLiteral("start"));
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.status, 307);
    EXPECT_EQ(service.requests(QStringLiteral("target")).size(), 0);
}
