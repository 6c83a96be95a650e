#include "LiveSessionFixture.h"

#include <QTimer>

using namespace quorb;
using namespace quorb::standin;
using quorb::test::runAsync;

namespace {

class LiveSessionStreamTest : public test::LiveSessionFixture {
protected:
    // All lines of a stream of `path` and how it ended.
    test::Outcome<QStringList> read(LiveSession& live, const QString& path, QStringList* seen) {
        // The stream can be a local because runAsync finishes before this returns; drain() holds
        // it by reference. Lines go to `seen` as they arrive, so they can still be checked when
        // the stream ends in an error and the outcome has no list.
        LineStream stream = live.lines(path);
        return runAsync(test::drain(stream, seen));
    }
};

} // namespace

TEST_F(LiveSessionStreamTest, LinesSplitOnlyAtTheirBreaksWhereverThePiecesEnd) {
    LiveSession& live = session();
    // The three escaped bytes are U+2028, a Unicode line separator, which must stay inside the
    // line. The cut at 15 falls right before "one", in the middle of this line.
    const QByteArray json = "data: {\"text\":\"one\xe2\x80\xa8two\"}";
    // The first piece ends in \r and the second starts with \n: together one break, not two. Blank
    // lines, made here with \n\n, \r\n\r\n and \r\r, are not handed over, and the text after the
    // last break still counts as a line when the stream ends properly.
    standIn.script("GET", QStringLiteral("s"),
                   Reply::stream({{0, ": hello\r"},
                                  {30, "\nevent: a\n\ndata: 1\r\n"},
                                  {30, "\r\n" + json.left(15)},
                                  {30, json.mid(15) + "\r"},
                                  {30, "\rlast without a break"}}));
    QStringList seen;
    const auto outcome = read(live, QStringLiteral("s"), &seen);
    ASSERT_TRUE(outcome.ok()) << errorText(outcome.error).toStdString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral(": hello"), QStringLiteral("event: a"),
                                 QStringLiteral("data: 1"), QString::fromUtf8(json),
                                 QStringLiteral("last without a break")}));
}

TEST_F(LiveSessionStreamTest, ALineArrivesBeforeTheStreamGoesOn) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("s"), Reply::stream({{0, "first\n"}}, true));
    LineStream stream = live.lines(QStringLiteral("s"));
    // The line has to come out within five seconds, without waiting for more data or for the end
    // of the reply.
    const auto first = runAsync(stream.next(), std::chrono::seconds(5));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first.value, std::optional<QString>(QStringLiteral("first")));
}

TEST_F(LiveSessionStreamTest, StoppingTheConsumerAbortsTheRequestQuietly) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("s"),
                   Reply::stream({{0, "one\n"}, {200, "two\n"}, {200, "three\n"}}, true));
    LineStream stream = live.lines(QStringLiteral("s"));
    // Taking one line first makes sure the transfer is running when it is stopped.
    ASSERT_EQ(*runAsync(stream.next()).value, std::optional<QString>(QStringLiteral("one")));

    stream.stop();
    // A stopped stream reads like a finished one: success with no line, not a cancellation error.
    const auto after = runAsync(stream.next());
    EXPECT_TRUE(after.ok());
    EXPECT_EQ(*after.value, std::nullopt);
    EXPECT_TRUE(test::spinUntil([&] { return standIn.abandoned().size() == 1; }));
    // The two remaining lines were due after 200 ms each, 400 ms in all, so by now both would have
    // come. The stream must still be at its end.
    QTest::qWait(500); // what the service would still have sent
    EXPECT_EQ(*runAsync(stream.next()).value, std::nullopt);

    // Dropping a stream stops it the same way.
    standIn.script("GET", QStringLiteral("s2"), Reply::stream({{0, "x\n"}}, true));
    {
        LineStream dropped = live.lines(QStringLiteral("s2"));
        ASSERT_TRUE(runAsync(dropped.next()).ok());
    }
    EXPECT_TRUE(test::spinUntil([&] { return standIn.abandoned().size() == 2; }));
}

TEST_F(LiveSessionStreamTest, AnErrorReplyEndsTheStreamWithItsMappedError) {
    LiveSession& live = session();
    standIn.script("GET", QStringLiteral("s"),
                   Reply::error(429, QStringLiteral("slow_down"), QStringLiteral("Too many."))
                       .withCookie("__Host-quorb", "from-error"));
    QStringList seen;
    const auto outcome = read(live, QStringLiteral("s"), &seen);
    // The body of an error reply is not passed on as lines.
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(outcome.errorAs<QuorbError>(),
              QuorbError::rejected(QStringLiteral("slow_down"), QStringLiteral("Too many.")));
    EXPECT_TRUE(live.hasSession()); // cookies first, then the error

    standIn.script("GET", QStringLiteral("s"), Reply::text(401, "nope"));
    EXPECT_EQ(read(live, QStringLiteral("s"), &seen).errorAs<QuorbError>(),
              QuorbError::notSignedIn());

    // A bad address doesn't fail in lines() but in the first next(), the same way as errors of the
    // reply.
    LineStream bad = live.lines(QStringLiteral("a b"));
    EXPECT_EQ(runAsync(bad.next()).errorAs<QuorbError>(),
              QuorbError::server(QStringLiteral("Bad address.")));
}

TEST_F(LiveSessionStreamTest, MalformedStreamsEndWithAnErrorOrAsTheyAre) {
    LiveSession& live = session();
    // Cut off without its end: the lines so far, then a transport error.
    standIn.script("GET", QStringLiteral("cut"),
                   Reply::stream({{0, "a\n"}, {20, "b\npartial"}}).thenCut());
    QStringList seen;
    const auto cut = read(live, QStringLiteral("cut"), &seen);
    // "partial" is missing: a last line without a break counts at a proper end, but not when the
    // connection is cut.
    EXPECT_EQ(seen, (QStringList{"a", "b"}));
    EXPECT_TRUE(cut.errorAs<TransportError>().has_value());

    // Not an event stream at all: its lines as they are.
    seen.clear();
    standIn.script("GET", QStringLiteral("json"),
                   Reply::json(QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}}));
    EXPECT_TRUE(read(live, QStringLiteral("json"), &seen).ok());
    EXPECT_EQ(seen, QStringList{R"({"k":"v"})"});

    // One huge line, in many pieces.
    seen.clear();
    // 2 MiB in pieces of 128 KiB make 16 pieces without a break. The 17th brings the break and the
    // line after it, which shows that the stream goes on normally afterwards.
    const QByteArray huge(2 * 1024 * 1024, 'x');
    QList<Reply::Chunk> pieces;
    for (qsizetype at = 0; at < huge.size(); at += 128 * 1024)
        pieces.append({0, huge.mid(at, 128 * 1024)});
    pieces.append({0, "\nafter\n"});
    standIn.script("GET", QStringLiteral("huge"), Reply::stream(pieces));
    LineStream hugeStream = live.lines(QStringLiteral("huge"));
    EXPECT_TRUE(runAsync(test::drain(hugeStream, &seen), std::chrono::seconds(90)).ok());
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].size(), huge.size());
    EXPECT_EQ(seen[1], "after");

    // Garbage instead of HTTP, and a connection dropped unanswered.
    for (Reply reply : {Reply::raw("\x16\x03garbage\r\n\r\n"), Reply::dropConnection()}) {
        standIn.script("GET", QStringLiteral("junk"), reply, 2);
        const auto junk = read(live, QStringLiteral("junk"), &seen);
        // Which error it is stays open here. The stream has to end rather than hang, and its error
        // needs a text to show.
        EXPECT_TRUE(junk.finished);
        EXPECT_FALSE(junk.ok());
        EXPECT_FALSE(errorText(junk.error).isEmpty());
        // Drops what may be left of this round's script, so that the next round gets its own
        // reply.
        standIn.clearScripts();
    }
}

TEST_F(LiveSessionStreamTest, AStreamOfAGoneSessionEnds) {
    // Held here and not through session(), so that the test can destroy it while the stream lives
    // on.
    auto live = std::make_unique<LiveSession>(store(), origin());
    standIn.script("GET", QStringLiteral("s"), Reply::stream({{0, "one\n"}}, true));
    LineStream stream = live->lines(QStringLiteral("s"));
    ASSERT_TRUE(runAsync(stream.next()).ok());
    live.reset();
    // Unlike a stopped stream, one that loses its session ends with an error, so a reader can tell
    // the two apart.
    const auto after = runAsync(stream.next());
    EXPECT_EQ(after.errorAs<QuorbError>(), QuorbError::server(QStringLiteral("Signed out.")));
}
