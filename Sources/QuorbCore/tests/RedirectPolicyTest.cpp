/*
 * Checks the rules for redirects without any network: an address is trusted if its scheme, host
 * and port match the service's origin, and a redirect is allowed if the address is trusted and the
 * method is GET. Most checks pass the origin in; the last one leaves it out and so follows
 * QUORB_HOST.
 */
#include "RedirectPolicy.h"

#include <gtest/gtest.h>

using namespace quorb;

namespace {
// Both origins are parsed from fixed text, so QUORB_HOST does not affect them. The first names no
// port and so stands for the HTTPS default 443; the second is tied to 8443.
const ServiceOrigin standard = ServiceOrigin::parse(QStringLiteral("quorb.example"));
const ServiceOrigin local = ServiceOrigin::parse(QStringLiteral("127.0.0.1:8443"));
} // namespace

TEST(RedirectPolicyTest, TrustsOnlyTheServiceOverHttps) {
    // Ports are compared after the default is filled in, so :443 and no port are the same while
    // :8443 is not. The host must match as a whole: a subdomain fails, and so does a longer name
    // that merely begins with the service's. Port 443 does not make up for plain HTTP.
    const struct {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://quorb.example/desk/api/stream", true},
        {"https://quorb.example:443/account/api/me", true},
        {"https://quorb.example", true},
        {"https://QUORB.example/x", true}, // hosts are case-insensitive; the URL lowers them
        {"https://quorb.example:8443/desk", false},
        {"http://quorb.example/desk", false},
        {"http://quorb.example:443/desk", false},
        {"https://desk.quorb.example/", false},
        {"https://quorb.example.evil.test/", false},
        {"https://evil.test/quorb.example", false},
        {"wss://quorb.example/", false},
        {"file:///etc/passwd", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedirectPolicy::trusts(QUrl(QString::fromUtf8(c.url)), standard), c.trusted)
            << c.url;
}

TEST(RedirectPolicyTest, AnOriginWithAPortTrustsOnlyThatPort) {
    EXPECT_TRUE(RedirectPolicy::trusts(QUrl(QStringLiteral("https://127.0.0.1:8443/x")), local));
    // A URL without a port means 443, which is not the 8443 of this origin.
    EXPECT_FALSE(RedirectPolicy::trusts(QUrl(QStringLiteral("https://127.0.0.1/x")), local));
    EXPECT_FALSE(RedirectPolicy::trusts(QUrl(QStringLiteral("https://127.0.0.1:443/x")), local));
    EXPECT_FALSE(RedirectPolicy::trusts(QUrl(QStringLiteral("https://localhost:8443/x")), local));
}

TEST(RedirectPolicyTest, FollowsOnlyGetRedirectsToTheService) {
    const QUrl service(QStringLiteral("https://quorb.example/other/path"));
    // The method is compared without regard to case, and the target must be trusted too. HEAD is
    // refused although it changes nothing on a server, and an empty target is refused even for
    // GET.
    const struct {
        const char* method;
        const char* to;
        bool allowed;
    } cases[] = {
        {"GET", "https://quorb.example/other/path", true},
        {"get", "https://quorb.example/other/path", true},
        {"", "https://quorb.example/other/path", true}, // no method counts as GET
        {"GET", "https://elsewhere.test/other/path", false},
        {"GET", "http://quorb.example/other/path", false},
        {"GET", "https://quorb.example:8443/other/path", false},
        {"GET", "", false},
        {"POST", "https://quorb.example/other/path", false},
        {"PUT", "https://quorb.example/other/path", false},
        {"DELETE", "https://quorb.example/other/path", false},
        {"HEAD", "https://quorb.example/other/path", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedirectPolicy::allows(QString::fromUtf8(c.method), QUrl(QString::fromUtf8(c.to)),
                                         standard),
                  c.allowed)
            << c.method << ' ' << c.to;
}

TEST(RedirectPolicyTest, QuorbHostMovesTheTrustedOrigin) {
    qunsetenv("QUORB_HOST");
    // Built while the variable is unset and kept as a plain URL, so the same address can be tried
    // again after the origin has moved.
    const QUrl built = ServiceOrigin::current().baseUrl().resolved(QUrl(QStringLiteral("/x")));
    EXPECT_TRUE(RedirectPolicy::trusts(built));
    qputenv("QUORB_HOST", "127.0.0.1:8443");
    EXPECT_TRUE(RedirectPolicy::trusts(QUrl(QStringLiteral("https://127.0.0.1:8443/x"))));
    // The origin is looked up at each call, and the new host replaces the built-in one rather than
    // being added to it.
    EXPECT_FALSE(RedirectPolicy::trusts(built));
    // The environment belongs to the whole process, so later tests must not inherit this host.
    qunsetenv("QUORB_HOST");
}
