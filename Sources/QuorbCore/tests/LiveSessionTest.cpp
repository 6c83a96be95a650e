#include "LiveSessionFixture.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

class LiveSessionTest : public test::LiveSessionFixture {};

QString answered(int status) {
    return QStringLiteral("127.0.0.1 answered %1.").arg(status);
}

} // namespace

TEST_F(LiveSessionTest, EachKindOfRequestCarriesItsHeaders) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("t/get"), Reply::json(QJsonObject()));
    standIn.script("POST", QStringLiteral("t/post"), Reply::json(QJsonObject()));
    standIn.script("POST", QStringLiteral("t/upload"), Reply::json(QJsonObject()));
    standIn.script("GET", QStringLiteral("t/lines"), Reply::stream({}));

    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/get"))).ok());
    // The keys are given as b, a but expected as a, b below, because QJsonObject keeps its keys
    // sorted.
    ASSERT_TRUE(runAsync(live.post(QStringLiteral("t/post"),
                                   QJsonObject{{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}}))
                    .ok());
    ASSERT_TRUE(runAsync(live.upload(QStringLiteral("t/upload"),
                                     {{QStringLiteral("name"), QStringLiteral("x.png")}},
                                     QByteArray("\x89PNG\0raw", 8)))
                    .ok());
    LineStream stream = live.lines(QStringLiteral("t/lines"));
    QStringList seen;
    ASSERT_TRUE(runAsync(test::drain(stream, &seen)).ok());

    const QByteArray origin = standIn.origin().toUtf8();
    // Empty entries stand for headers that must have no value. The origin and the request header
    // go with the two POSTs and not with the GETs, and streams differ from plain GETs in what they
    // accept.
    const struct {
        const char* path;
        QByteArray method, accept, contentType, originHeader, requestHeader;
    } expected[] = {
        {"t/get", "GET", "application/json", {}, {}, {}},
        {"t/post", "POST", "application/json", "application/json", origin, "1"},
        {"t/upload", "POST", "application/json", "application/octet-stream", origin, "1"},
        {"t/lines", "GET", "text/event-stream", {}, {}, {}},
    };
    for (const auto& e : expected) {
        const Request r = last(QString::fromLatin1(e.path));
        EXPECT_EQ(r.method, e.method) << e.path;
        EXPECT_EQ(r.header("Accept"), e.accept) << e.path;
        EXPECT_EQ(r.header("Content-Type"), e.contentType) << e.path;
        EXPECT_EQ(r.header("Origin"), e.originHeader) << e.path;
        EXPECT_EQ(r.header("X-Quorb-Request"), e.requestHeader) << e.path;
        // The home is fresh and nobody has signed in, so there is no token to send.
        EXPECT_FALSE(r.hasHeader("Cookie")) << e.path;
    }
    EXPECT_EQ(last(QStringLiteral("t/post")).body, R"({"a":1,"b":2})");
    EXPECT_EQ(last(QStringLiteral("t/upload")).body, QByteArray("\x89PNG\0raw", 8));
    EXPECT_EQ(last(QStringLiteral("t/upload")).query, "name=x.png");
}

TEST_F(LiveSessionTest, CookiesGoInTheirOrder) {
    // With -1 the scripts stay in place for repeated requests: this path is called twice and the
    // probe four times.
    standIn.script("GET", QStringLiteral("t/give-signin"),
                   Reply::json(QJsonObject()).withCookie("__Host-quorb-signin", "s1"), -1);
    standIn.script("GET", QStringLiteral("t/probe"), Reply::json(QJsonObject()), -1);
    const auto cookieOf = [&](LiveSession& live) {
        EXPECT_TRUE(runAsync(live.get(QStringLiteral("t/probe"))).ok());
        // All values of the header are compared as a list, so two cookies sent in two separate
        // Cookie headers would fail.
        return last(QStringLiteral("t/probe")).headerValues("Cookie");
    };

    LiveSession& none = session();
    EXPECT_EQ(cookieOf(none), QList<QByteArray>());
    ASSERT_TRUE(runAsync(none.get(QStringLiteral("t/give-signin"))).ok());
    EXPECT_EQ(cookieOf(none), QList<QByteArray>{"__Host-quorb-signin=s1"});

    // The line break at the end of the file is not part of the token: the cookie is sent as "t1".
    writeTokenFile("t1\n");
    // This replaces the session behind `none`, which must not be used from here on. The sign-in
    // cookie was held by that session and not by the file, so the new one starts without it.
    LiveSession& both = session();
    EXPECT_EQ(cookieOf(both), QList<QByteArray>{"__Host-quorb=t1"});
    ASSERT_TRUE(runAsync(both.get(QStringLiteral("t/give-signin"))).ok());
    EXPECT_EQ(cookieOf(both), QList<QByteArray>{"__Host-quorb=t1; __Host-quorb-signin=s1"});
}

TEST_F(LiveSessionTest, TheAddressTakesThePathAndTheQueryItems) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("t/q"), Reply::json(QJsonObject()), -1);

    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/q"))).ok());
    // No items means no question mark at all, not an empty query.
    EXPECT_FALSE(last().hasQuery);
    // An empty list of items leaves the query in the path alone. The next call shows that given
    // items replace it: "from=path" is gone.
    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/q?from=path"), {})).ok());
    EXPECT_EQ(last().query, "from=path");
    ASSERT_TRUE(runAsync(live.get(QStringLiteral("t/q?from=path"),
                                  {{QStringLiteral("after"), QStringLiteral("a b&c=d/é%41+")},
                                   {QStringLiteral("flag"), std::nullopt},
                                   {QStringLiteral("empty"), QString()}}))
                    .ok());
    // Reserved characters are encoded once: "&" becomes %26, "+" becomes %2B and "é" its two UTF-8
    // bytes. The percent sign is encoded too, so "%41" goes out as "%2541" and isn't read as "A".
    // An item without a value gets no "=", while an empty string, even a null QString, does.
    EXPECT_EQ(last().query, "after=a%20b%26c%3Dd%2F%C3%A9%2541%2B&flag&empty=");
    using Item = std::pair<QString, std::optional<QString>>;
    EXPECT_EQ(last().queryItems(), (QList<Item>{{"after", QStringLiteral("a b&c=d/é%41+")},
                                                {"flag", std::nullopt},
                                                {"empty", QString("")}}));

    // Kept to show that the addresses below are refused before anything is sent.
    const int before = standIn.requestCount();
    // Dot segments would reach another endpoint once Qt resolves them; an empty one stands
    // for a missing id.
    for (const char* bad : {"t/a b", "t/%zz", "t/{x}", "t/q/..", "t/x/../q", "t/%2E%2e/q", "t/./q",
                            "t/.%2e", "t//q", "t/q/", "/t/q", "t/q/..?a=b"}) {
        // Dots count in their encoded form too, as in "%2E%2e", and a query after the path doesn't
        // hide them, as in "t/q/..?a=b". Spaces, braces and broken percent codes are refused as
        // well.
        const auto outcome = runAsync(live.get(QString::fromLatin1(bad)));
        EXPECT_EQ(errorOf<QuorbError>(outcome), QuorbError::server(QStringLiteral("Bad address.")))
            << bad;
    }
    EXPECT_EQ(standIn.requestCount(), before);
}

TEST_F(LiveSessionTest, ErrorRepliesMapToServiceErrors) {
    // Both 401 replies mean not signed in, whatever the body says. A 403 means no access unless
    // its body has a code other than "forbidden". Otherwise a code makes the error a rejection,
    // and a reply without one becomes a server error. Codes and messages count only as strings in
    // an object: the number 5 is no code, and the message 7 gives way to the fallback text.
    const struct {
        int status;
        QByteArray body;
        QuorbError expected;
    } cases[] = {
        {401, R"({"error":"x","message":"Gone"})", QuorbError::notSignedIn()},
        {401, "", QuorbError::notSignedIn()},
        {403, R"({"error":"bad_origin","message":"Wrong origin."})",
         QuorbError::rejected(QStringLiteral("bad_origin"), QStringLiteral("Wrong origin."))},
        {403, R"({"error":"bad_origin"})",
         QuorbError::rejected(QStringLiteral("bad_origin"), answered(403))},
        {403, R"({"error":"forbidden","message":"No."})", QuorbError::noAccess()},
        {403, "", QuorbError::noAccess()},
        {403, "<html>", QuorbError::noAccess()},
        {500, R"({"error":"boom"})", QuorbError::rejected(QStringLiteral("boom"), answered(500))},
        {404, "not json", QuorbError::server(answered(404))},
        {502, R"({"message":"Down for a moment."})",
         QuorbError::server(QStringLiteral("Down for a moment."))},
        {422, R"(["error","message"])", QuorbError::server(answered(422))},
        {400, R"({"error":5,"message":"Numbers are no codes."})",
         QuorbError::server(QStringLiteral("Numbers are no codes."))},
        {409, R"({"error":"busy","message":7})",
         QuorbError::rejected(QStringLiteral("busy"), answered(409))},
        {302, "", QuorbError::server(answered(302))},
    };
    LiveSession& live = session();
    for (const auto& c : cases) {
        standIn.script("GET", QStringLiteral("t/e"), Reply::text(c.status, c.body));
        const auto outcome = runAsync(live.get(QStringLiteral("t/e")));
        EXPECT_EQ(errorOf<QuorbError>(outcome), c.expected)
            << c.status << " " << c.body.data() << ": " << errorText(outcome.error).toStdString();
    }

    standIn.script("GET", QStringLiteral("t/e"), Reply::empty(204));
    // A 204 is a success with an empty body, not an error.
    const auto empty = runAsync(live.get(QStringLiteral("t/e")));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value->isEmpty());
    // The body is handed over byte for byte: it needn't be JSON, and the control character
    // survives.
    standIn.script("GET", QStringLiteral("t/e"), Reply::text(200, "raw \x01 bytes"));
    EXPECT_EQ(*runAsync(live.get(QStringLiteral("t/e"))).value, "raw \x01 bytes");
}

// A long body reaches the session in many pieces: it arrives whole and in order, written at
// once or over time.
TEST_F(LiveSessionTest, ALongBodyArrivesWholeHoweverTheNetworkCutsIt) {
    LiveSession& live = session();
    QByteArray body(3 << 20, Qt::Uninitialized);
    // Steps through the alphabet 15 letters at a time (7919 % 26), giving a, p, e, t and so on.
    // The product reaches about 25 billion, more than a 32-bit int can hold, so `i` has to be a
    // 64-bit qsizetype.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char('a' + (i * 7919) % 26);
    QList<Reply::Chunk> chunks;
    // Five pieces, the last with 345,724 bytes. 700,001 is no multiple of 26, so the second piece
    // starts with "t" and not "a", and a lost or swapped piece would show.
    for (qsizetype at = 0; at < body.size(); at += 700'001)
        chunks.append({10, body.mid(at, 700'001)});
    standIn.script("GET", QStringLiteral("t/at-once"), Reply::text(200, body));
    standIn.script("GET", QStringLiteral("t/over-time"), Reply::stream(chunks));
    for (const char* path : {"t/at-once", "t/over-time"}) {
        const auto got = runAsync(live.get(QString::fromLatin1(path)));
        ASSERT_TRUE(got.ok()) << path << ": " << errorText(got.error).toStdString();
        EXPECT_EQ(got.value->size(), body.size()) << path;
        // Compared inside EXPECT_TRUE so that a failure doesn't print two bodies of 3 MiB.
        EXPECT_TRUE(*got.value == body) << path;
    }
}

TEST_F(LiveSessionTest, FailuresBelowHttpPassThroughAsTransportErrors) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("t/cut"), Reply::dropConnection(), -1);
    // The body is 16 bytes long and the connection ends after 5. What has arrived must not pass
    // for a complete reply.
    standIn.script(
        "GET", QStringLiteral("t/short"),
        Reply::json(QJsonObject{{QStringLiteral("k"), QStringLiteral("vvvvvvvv")}}).truncatedAt(5),
        -1);
    // Cut after many pieces of a long body have arrived.
    standIn.script("GET", QStringLiteral("t/long-short"),
                   Reply::text(200, QByteArray(3 << 20, 'v')).truncatedAt(2 << 20), -1);
    // Nothing, a few bytes or 2 of 3 MiB arrive before the cut, and the error is the same for all
    // three.
    for (const char* path : {"t/cut", "t/short", "t/long-short"}) {
        const auto outcome = runAsync(live.get(QString::fromLatin1(path)));
        const auto error = errorOf<TransportError>(outcome);
        ASSERT_TRUE(error.has_value()) << path;
        EXPECT_EQ(error->code(), QNetworkReply::RemoteHostClosedError) << path;
    }
}

TEST_F(LiveSessionTest, AStalledTransferTimesOutAndAnUploadHasItsOwnTimeOut) {
    // The GET waits for a reply due after 5000 ms, so of these limits just the 500 can stop it.
    // The upload waits 1500 ms and succeeds, which shows that the 500 doesn't apply to it.
    LiveSession& live = session({40'000, 500, 15'000});
    standIn.script("GET", QStringLiteral("t/slow"), Reply::json(QJsonObject()).after(5000));
    standIn.script("POST", QStringLiteral("t/slow-upload"), Reply::json(QJsonObject()).after(1500));

    const auto slow = runAsync(live.get(QStringLiteral("t/slow")));
    const auto timedOut = errorOf<TransportError>(slow);
    ASSERT_TRUE(timedOut.has_value()) << errorText(slow.error).toStdString();
    EXPECT_EQ(timedOut->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(timedOut->text(), "The request timed out.");
    const auto upload = runAsync(live.upload(QStringLiteral("t/slow-upload"), {}, "data"));
    EXPECT_TRUE(upload.ok()) << errorText(upload.error).toStdString();
}

TEST_F(LiveSessionTest, AReplyThatIsNotHttpFailsBelowHttp) {
    LiveSession& live = session();
    // The reply has no HTTP status line, so there is no status to map and the failure has to come
    // out as a transport error. Its code is left open; it just needs a text.
    standIn.script("GET", QStringLiteral("t/garbage"), Reply::raw("SSH-2.0-OpenSSH\r\n\r\n"), -1);
    const auto outcome = runAsync(live.get(QStringLiteral("t/garbage")));
    const auto error = errorOf<TransportError>(outcome);
    ASSERT_TRUE(error.has_value()) << errorText(outcome.error).toStdString();
    EXPECT_FALSE(error->text().isEmpty());
}

TEST_F(LiveSessionTest, CancellingACallAbortsItsTransfer) {
    LiveSession& live = session();
    // The reply is due after ten seconds, long after the cancel below, so the call ends by being
    // cancelled and not by an answer.
    standIn.script("GET", QStringLiteral("t/hang"), Reply::json(QJsonObject()).after(10'000));
    CancelToken cancel;
    QObject::connect(&standIn, &ServiceStandIn::requestReceived, cancel.notifier(),
                     [cancel] { cancel.cancel(); });
    const auto outcome = runAsync(live.get(QStringLiteral("t/hang"), {}, cancel));
    EXPECT_TRUE(outcome.errorAs<Cancelled>().has_value());
    EXPECT_TRUE(test::spinUntil([&] { return standIn.abandoned().size() == 1; }));
}

TEST_F(LiveSessionTest, RedirectsStayOnTheService) {
    ServiceStandIn elsewhere;
    ASSERT_TRUE(elsewhere.start());
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("t/target"),
                   Reply::text(200, "arrived").withCookie("__Host-quorb", "from-target"), -1);
    // The target would answer a POST too, so a POST that was followed by mistake would succeed and
    // be counted at the end.
    standIn.script("POST", QStringLiteral("t/target"), Reply::text(200, "arrived"), -1);

    standIn.script("GET", QStringLiteral("t/moved"),
                   Reply::redirect(302, standIn.url(QStringLiteral("t/target")).toEncoded()));
    const auto followed = runAsync(live.get(QStringLiteral("t/moved")));
    ASSERT_TRUE(followed.ok()) << errorText(followed.error).toStdString();
    EXPECT_EQ(*followed.value, "arrived");
    EXPECT_TRUE(live.hasSession()); // the final reply's cookie counts

    standIn.script("GET", QStringLiteral("t/away"),
                   Reply::redirect(307, elsewhere.url(QStringLiteral("t/target")).toEncoded()));
    // A redirect to another origin isn't followed; its status is reported like that of an error
    // reply.
    EXPECT_EQ(errorOf<QuorbError>(runAsync(live.get(QStringLiteral("t/away")))),
              QuorbError::server(answered(307)));

    standIn.script("POST", QStringLiteral("t/post-moved"),
                   Reply::redirect(307, standIn.url(QStringLiteral("t/target")).toEncoded()));
    // A POST isn't followed even to the same service, so its body is never sent a second time.
    EXPECT_EQ(errorOf<QuorbError>(runAsync(live.post(QStringLiteral("t/post-moved"), {}))),
              QuorbError::server(answered(307)));

    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(standIn.requests(QStringLiteral("t/target")).size(), 1); // the followed GET only
}

TEST(TransportError, CommonFailuresReadAsFullSentences) {
    // Known codes have their own sentence, whatever Qt's text says. For other codes Qt's text is
    // shown, with a full stop added if it has none: "Network unreachable" gains one, "Proxy host
    // not found." stays as it is. Without a text there is a general sentence.
    const struct {
        QNetworkReply::NetworkError code;
        const char* qtText;
        const char* shown;
    } cases[] = {
        {QNetworkReply::ConnectionRefusedError, "Connection refused",
         "Couldn't connect to the server."},
        {QNetworkReply::HostNotFoundError, "Host quorb.invalid not found",
         "The server couldn't be found."},
        {QNetworkReply::TimeoutError, "Socket operation timed out", "The request timed out."},
        {QNetworkReply::SslHandshakeFailedError,
         "SSL handshake failed: error:0A00010B:SSL routines::wrong version number",
         "A secure connection to the server couldn't be made."},
        {QNetworkReply::RemoteHostClosedError, "Connection closed",
         "The server closed the connection."},
        {QNetworkReply::TemporaryNetworkFailureError, "Temporary network failure.",
         "The network connection was lost."},
        {QNetworkReply::UnknownNetworkError, "Network unreachable", "Network unreachable."},
        {QNetworkReply::ProxyNotFoundError, "Proxy host not found.", "Proxy host not found."},
        {QNetworkReply::UnknownNetworkError, "", "The connection failed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransportError::describe(c.code, QString::fromUtf8(c.qtText)),
                  QString::fromUtf8(c.shown))
            << c.qtText;
}

TEST_F(LiveSessionTest, TransportFailuresOfRealConnectionsReadAsSentences) {
    // Nobody listens on the port.
    QTcpServer gone;
    // Listening without a port number makes the system pick a free one. Closing the server again
    // leaves a port that refuses connections.
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    // The port has to be read before close(), as a closed server reports 0.
    const QString refusedHost = QStringLiteral("127.0.0.1:%1").arg(gone.serverPort());
    gone.close();
    // Something listens that speaks no TLS.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // The client expects a TLS handshake and gets plain text, which makes the handshake fail. The
    // loop takes all waiting connections, since one signal may stand for several. The sockets
    // belong to the server and go away with it.
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket* socket = plain.nextPendingConnection())
            socket->write("HELLO THERE\r\n\r\n");
    });
    const QString plainHost = QStringLiteral("127.0.0.1:%1").arg(plain.serverPort());

    const struct {
        QString host;
        QNetworkReply::NetworkError code;
        const char* shown;
    } cases[] = {
        {refusedHost, QNetworkReply::ConnectionRefusedError, "Couldn't connect to the server."},
        {plainHost, QNetworkReply::SslHandshakeFailedError,
         "A secure connection to the server couldn't be made."},
    };
    for (const auto& c : cases) {
        LiveSession live(store(), ServiceOrigin::parse(c.host));
        const auto outcome = runAsync(live.get(QStringLiteral("t/x")));
        const auto error = errorOf<TransportError>(outcome);
        ASSERT_TRUE(error.has_value()) << c.shown;
        EXPECT_EQ(error->code(), c.code) << c.shown;
        // Checks the whole way from a real socket failure to the text a user would read, where the
        // test above feeds in codes by hand.
        EXPECT_EQ(errorText(outcome.error), QString::fromUtf8(c.shown));
    }
    // A connection cut by the service.
    standIn.script("GET", QStringLiteral("t/cut"), Reply::dropConnection(), -1);
    EXPECT_EQ(errorText(runAsync(session().get(QStringLiteral("t/cut"))).error),
              QStringLiteral("The server closed the connection."));
}
