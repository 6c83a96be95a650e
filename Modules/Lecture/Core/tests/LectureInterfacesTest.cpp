/*
 * Pins down what answer engines and their callers rely on: the wording and equality of errors, the
 * defaults an engine inherits, and the stream that carries an answer. A stream and its sink are
 * created as a pair; the producer yields pieces into the sink and then finishes or fails, while
 * the consumer awaits `next()` until it gets no value or an exception. Either side may leave
 * first, so the last test follows the termination action through each way of ending. Coroutines
 * are driven to their end by `runAsync`.
 */
#include "Answerer.h"
#include "AsyncTest.h"
#include "TembrelError.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;
using quorb::test::runAsync;

TEST(TembrelErrorTest, Descriptions) {
    struct Case {
        TembrelError error;
        QString text;
    };
    // Names and details go into the text as given: an empty name leaves bare backticks, and the
    // blanks around " exit 2: boom " stay.
    const QList<Case> cases{
        {TembrelError::cliNotFound(QStringLiteral("codex")),
         QStringLiteral("Can't find the `codex` CLI. Install it, or set its path in Settings…")},
        {TembrelError::cliNotFound(QString()),
         QStringLiteral("Can't find the `` CLI. Install it, or set its path in Settings…")},
        {TembrelError::cliFailed(QString()), QStringLiteral("Answer engine failed: ")},
        {TembrelError::cliFailed(QStringLiteral(" exit 2: boom ")),
         QStringLiteral("Answer engine failed:  exit 2: boom ")},
        {TembrelError::speechUnavailable(QStringLiteral("no model")),
         QStringLiteral("Speech recognition unavailable: no model")},
        {TembrelError::micDenied(),
         QStringLiteral("Microphone access denied. Turn on tembrel in Settings → Privacy → "
                        "Microphone.")},
        {TembrelError::timeout(), QStringLiteral("Answer engine timed out.")},
        {TembrelError::badResponse(), QStringLiteral("Unexpected reply from the answer engine.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        // `what()` holds bytes, and the texts contain characters beyond ASCII, so they must be
        // decoded as UTF-8 to compare equal.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.text);
    }
}

TEST(TembrelErrorTest, Equality) {
    EXPECT_EQ(TembrelError::timeout(), TembrelError::timeout());
    EXPECT_NE(TembrelError::timeout(), TembrelError::badResponse());
    EXPECT_NE(TembrelError::cliFailed(QStringLiteral("a")),
              TembrelError::cliFailed(QStringLiteral("A")));
    // Same detail, different kind: comparing the details alone would call these equal.
    EXPECT_NE(TembrelError::cliFailed(QStringLiteral("x")),
              TembrelError::speechUnavailable(QStringLiteral("x")));
    EXPECT_EQ(TembrelError::cliNotFound(QStringLiteral("claude")),
              TembrelError::cliNotFound(QStringLiteral("claude")));
}

TEST(ImageAttachmentTest, EqualWhenBothFieldsAre) {
    const QString data = QStringLiteral("AAAA");
    EXPECT_EQ((ImageAttachment{QStringLiteral("image/png"), data}),
              (ImageAttachment{QStringLiteral("image/png"), data}));
    EXPECT_NE((ImageAttachment{QStringLiteral("image/png"), data}),
              (ImageAttachment{QStringLiteral("image/jpeg"), data}));
}

namespace {

// An empty piece is still a value, so the loop ends at the end of the stream and not at an empty
// string. A failure leaves through `co_await` as an exception, and the pieces gathered so far are
// lost. The stream is held by reference and must outlive the task.
QCoro::Task<QStringList> drainAnswers(AnswerStream& stream) {
    QStringList pieces;
    while (auto piece = co_await stream.next())
        pieces << *piece;
    co_return pieces;
}

// Implements only what has no default; answers "<system>|<user>" in two pieces.
class EchoAnswerer : public Answerer {
public:
    using Answerer::streamJSON;
    // Overriding this overload would hide the base's overload with images; the using-declaration
    // above keeps it visible. The whole answer is queued before the stream is returned, so the
    // stream has to hold pieces nobody is waiting for yet.
    AnswerStream streamJSON(const QString& system, const QString& user) override {
        ++streams;
        auto [stream, sink] = AnswerStream::create();
        sink.yield(system);
        sink.yield(u'|' + user);
        sink.finish();
        // A structured binding is not moved implicitly on return, so without `std::move` this
        // would ask for a copy.
        return std::move(stream);
    }
    QCoro::Task<QString> complete(QString system, QString user, int, CancelToken) override {
        co_return system + u'|' + user;
    }
    int streams = 0;
};

} // namespace

TEST(AnswererTest, DefaultsDropImagesAndDoNothing) {
    EchoAnswerer echo;
    Answerer& answerer = echo;
    const QList<ImageAttachment> images{{QStringLiteral("image/png"), QStringLiteral("A")},
                                        {QStringLiteral("image/jpeg"), QStringLiteral("B")}};
    AnswerStream withImages = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("U"), images);
    AnswerStream without = answerer.streamJSON(QStringLiteral("S"), QStringLiteral("U"));
    // Both calls ended in the one override above, so the default for images forwards the two texts
    // and drops the list.
    EXPECT_EQ(echo.streams, 2);
    EXPECT_EQ(*runAsync(drainAnswers(withImages)).value, *runAsync(drainAnswers(without)).value);
    EXPECT_TRUE(runAsync(answerer.warmUp(QStringLiteral("S"))).ok());
    EXPECT_TRUE(runAsync(answerer.shutdown()).ok());
}

TEST(AnswerStreamTest, YieldsPiecesIncludingEmptyOnesThenEnds) {
    auto [stream, sink] = AnswerStream::create();
    // The lambdas hold copies of the sink, which feed the same stream. The delays let the consumer
    // start waiting before the first piece arrives.
    QTimer::singleShot(5, [sink] { sink.yield(QStringLiteral("a")); });
    QTimer::singleShot(10, [sink] {
        sink.yield(QString());
        sink.finish();
        sink.yield(QStringLiteral("late")); // after the end: dropped
    });
    const auto outcome = runAsync(drainAnswers(stream));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome.value, (QStringList{QStringLiteral("a"), QString()}));
}

TEST(AnswerStreamTest, EndsWithTheErrorAfterThePiecesBeforeIt) {
    auto [stream, sink] = AnswerStream::create();
    sink.yield(QStringLiteral("part"));
    sink.fail(std::make_exception_ptr(TembrelError::timeout()));
    // The failure is already set when reading starts, yet the queued piece comes out first and the
    // error with the next read.
    EXPECT_EQ(*runAsync(stream.next()).value, std::optional(QStringLiteral("part")));
    EXPECT_EQ(runAsync(stream.next()).errorAs<TembrelError>(), TembrelError::timeout());
}

TEST(AnswerStreamTest, TerminationActionRunsOnceWhenTheConsumerLeaves) {
    struct Case {
        const char* name;
        int how; // 0: dropped, 1: stopped, 2: wait cancelled, 3: producer finished
    };
    for (const Case c :
         {Case{"dropped", 0}, Case{"stopped", 1}, Case{"cancelled", 2}, Case{"finished", 3}}) {
        SCOPED_TRACE(c.name);
        int actions = 0;
        // Declared outside the block so that it outlives the stream and can be used after the
        // consumer has gone.
        AnswerSink sink;
        {
            auto [stream, s] = AnswerStream::create();
            sink = s;
            sink.onTermination([&] { ++actions; });
            sink.yield(QStringLiteral("unread"));
            if (c.how == 1)
                stream.stop();
            // The first read empties the queue; otherwise the second would return "unread" at once
            // instead of waiting. The token is cancelled 5 ms into that wait, which ends it with
            // `Cancelled`.
            if (c.how == 2) {
                (void)runAsync(stream.next()); // takes "unread"
                CancelToken cancel;
                QTimer::singleShot(5, [cancel] { cancel.cancel(); });
                EXPECT_TRUE(runAsync(stream.next(cancel)).errorAs<Cancelled>().has_value());
            }
            // Finishing runs the action at once, although "unread" has not been taken.
            if (c.how == 3)
                sink.finish();
            // For "dropped" nothing has ended the stream so far; its destructor does so at the end
            // of this block. In the other cases the action has run already, and the destructor
            // must not run it again.
            EXPECT_EQ(actions, c.how == 0 ? 0 : 1);
        }
        EXPECT_EQ(actions, 1);
        EXPECT_TRUE(sink.isStopped() || sink.isFinished());
        sink.yield(QStringLiteral("late")); // no effect, no crash
        sink.fail(std::make_exception_ptr(TembrelError::badResponse()));
        EXPECT_EQ(actions, 1);
    }
    // Set after the end, the action runs at once.
    AnswerSink late;
    {
        auto [stream, s] = AnswerStream::create();
        late = s;
    }
    int actions = 0;
    late.onTermination([&] { ++actions; });
    EXPECT_EQ(actions, 1);
}
