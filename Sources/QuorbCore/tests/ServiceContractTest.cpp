/*
 * Pins down small value types and the defaults of the session interface: encoding of one path
 * segment, error texts and equality, sign-in results and host parsing. The session tests run a
 * minimal QuorbSession subclass, drive its coroutines to their end with runAsync, and read the
 * value or error from the outcome. What a GET was asked stays in the session's public fields, so
 * each test makes a session of its own.
 */
#include "AsyncTest.h"
#include "PathSegment.h"
#include "QuorbError.h"
#include "QuorbSession.h"
#include "ServiceOrigin.h"

#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::runAsync;

TEST(Segment, EncodesEverythingButUnreservedCharacters) {
    // Escapes are made per UTF-8 byte, not per character: é is the two bytes C3 A9 and gives
    // %C3%A9, and the emoji gives four escapes. A slash becomes %2F, so one value can't turn into
    // two segments.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b", "a%2Fb"},
        {"a b", "a%20b"},
        {"?#%+", "%3F%23%25%2B"},
        {"é", "%C3%A9"},
        {"😀", "%F0%9F%98%80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(segment(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Segment, TextThatIsNoSegmentIsEmpty) {
    // A high surrogate without its low half has no UTF-8 form, so the whole text is refused, the x
    // included.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    EXPECT_EQ(segment(lone), QString());
    // The dot segments, however written, would leave the path they are put in.
    for (const char* dots : {".", "..", "%2e", "%2E%2e", ".%2E", "%2e."})
        EXPECT_EQ(segment(QString::fromLatin1(dots)), QString()) << dots;
    // Just one or two dots, plain or escaped, are refused; three dots, or a dot beside a letter,
    // make an ordinary name.
    for (const char* kept : {"...", ".a", "a.", "%2e%2e%2e"})
        EXPECT_FALSE(segment(QString::fromLatin1(kept)).isEmpty()) << kept;
}

TEST(QuorbErrorTest, TextsAndEquality) {
    EXPECT_EQ(QuorbError::server(QStringLiteral("Down.")).errorDescription(), "Down.");
    EXPECT_EQ(
        QuorbError::rejected(QStringLiteral("code"), QStringLiteral("Shown.")).errorDescription(),
        "Shown.");
    EXPECT_EQ(QuorbError::notSignedIn().errorDescription(), "Signed out. Sign in again.");
    EXPECT_EQ(QuorbError::noAccess().errorDescription(),
              "This account doesn't have access to this.");

    // The message is the same on both sides, so the kind of error must count; the next check does
    // the same for the code.
    EXPECT_NE(QuorbError::rejected(QStringLiteral("x"), QStringLiteral("m")),
              QuorbError::server(QStringLiteral("m")));
    EXPECT_NE(QuorbError::rejected(QStringLiteral("x"), QStringLiteral("m")),
              QuorbError::rejected(QStringLiteral("y"), QStringLiteral("m")));
    EXPECT_EQ(QuorbError::rejected(QStringLiteral("x"), QStringLiteral("m")),
              QuorbError::rejected(QStringLiteral("x"), QStringLiteral("m")));
    EXPECT_EQ(QuorbError::notSignedIn(), QuorbError::notSignedIn());
    EXPECT_NE(QuorbError::notSignedIn(), QuorbError::noAccess());
    // A cancelled task has an empty text, which leaves nothing to show the user.
    EXPECT_EQ(errorText(std::make_exception_ptr(Cancelled{})), QString());
}

TEST(LoginResultTest, EqualityByCaseAndCode) {
    EXPECT_EQ(LoginResult::pending(QStringLiteral("12")),
              LoginResult::pending(QStringLiteral("12")));
    EXPECT_NE(LoginResult::pending(QStringLiteral("12")),
              LoginResult::pending(QStringLiteral("13")));
    EXPECT_NE(LoginResult::pending(QString()), LoginResult::signedIn());
}

TEST(ServiceOriginTest, ParsesHostAndPort) {
    EXPECT_EQ(ServiceOrigin::parse(QStringLiteral("Example.COM")).base(), "https://example.com");
    // 443 is the HTTPS default and is dropped, so both spellings give the same base.
    EXPECT_EQ(ServiceOrigin::parse(QStringLiteral("example.com:443")).base(),
              "https://example.com");
    EXPECT_EQ(ServiceOrigin::parse(QStringLiteral("127.0.0.1:8443")).base(),
              "https://127.0.0.1:8443");
    EXPECT_EQ(ServiceOrigin::parse(QStringLiteral("[::1]:9000")).base(), "https://[::1]:9000");
    // Ports end at 65535. A bad port empties the host as well, instead of falling back to the
    // default port.
    EXPECT_TRUE(ServiceOrigin::parse(QStringLiteral("host:99999")).host.isEmpty());
    EXPECT_TRUE(ServiceOrigin::parse(QStringLiteral("host:abc")).host.isEmpty());
}

namespace {

// The least session: records what its GET was asked and uses the interface's defaults.
class RecordingSession : public QuorbSession {
public:
    QString lastPath;
    QueryItems lastQuery;
    int gets = 0;

    bool isMock() const override { return true; }
    bool hasSession() const override { return false; }
    QCoro::Task<LoginResult> login(QString, QString) override { co_return LoginResult::signedIn(); }
    QCoro::Task<SigninState> signinStatus() override { co_return SigninState::pending; }
    QCoro::Task<Account> account() override { co_return Account({}, {}, {}); }
    void logout() override {}

protected:
    QCoro::Task<QByteArray> getImpl(QString path, QueryItems query, CancelToken) override {
        ++gets;
        lastPath = path;
        lastQuery = query;
        co_return QByteArray("ok");
    }
    QCoro::Task<QByteArray> postImpl(QString, QJsonObject, CancelToken) override { co_return {}; }
};

} // namespace

TEST(SessionContract, GetWithoutQueryIsGetWithEmptyQuery) {
    RecordingSession session;
    auto outcome = runAsync(session.get(QStringLiteral("desk/api/usage")));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(session.lastPath, "desk/api/usage");
    EXPECT_TRUE(session.lastQuery.isEmpty());
}

TEST(SessionContract, DefaultLinesEndsAtOnceWithNotFound) {
    RecordingSession session;
    LineStream stream = session.lines(QStringLiteral("desk/api/stream"));
    auto outcome = runAsync(stream.next());
    // The stream is expected to end in an error, so this asks for finished, not ok().
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.value.has_value());
    EXPECT_EQ(outcome.errorAs<QuorbError>(),
              QuorbError::rejected(QStringLiteral("not_found"), QStringLiteral("No stream here.")));
}

TEST(SessionContract, DefaultUploadFailsWithoutContactingAnything) {
    // The error text names the configured host, so the variable must be set during the call; it is
    // unset before the checks so that later tests don't inherit it.
    qputenv("QUORB_HOST", "files.example.org");
    RecordingSession session;
    auto outcome = runAsync(session.upload(QStringLiteral("desk/api/upload"), {}, "bytes"));
    qunsetenv("QUORB_HOST");
    EXPECT_EQ(outcome.errorAs<QuorbError>(),
              QuorbError::server(QStringLiteral("Uploads need files.example.org.")));
    EXPECT_EQ(session.gets, 0);
}
