/*
 * Plays the desk service in tests by overriding its calls with coroutines that log their arguments
 * and then take the front entry of a queue. Sends and queued changes first pass the gate, while
 * streams are written out in full before they are returned. A script must be filled before its
 * call looks for a reply, because a parked call is not woken by a later addition. The parked count
 * and the open-stream flag let a test see what is still waiting.
 */
#pragma once

// A Desk service that answers from a script, one reply per call in order, and records every
// call. A call with nothing left to answer waits until it is cancelled, which parks the run
// loop where a test can look at it.

#include "AwaitSignal.h"
#include "DeskAPI.h"

#include <QList>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <optional>

namespace quorb::test {

using namespace quorb::desk;

class ScriptedDeskAPI : public DeskAPI {
public:
    struct Call {
        QString op;
        std::optional<QString> arg;
        friend bool operator==(const Call&, const Call&) = default;
    };
    struct SendCall {
        QString text;
        std::optional<QString> replyTo;
        std::optional<QString> clientId;
        bool interrupt = false;
    };
    struct QueuedCall {
        QString id;
        QueuedAction action;
        std::optional<QString> text;
    };
    // One stream: its batches arrive at once, then it ends (with `error`, if set), unless it
    // stays `open`.
    struct Stream {
        QList<DeskEvents> batches;
        std::exception_ptr error;
        bool open = false;

        static Stream ending(QList<DeskEvents> batches = {}) {
            return {std::move(batches), {}, false};
        }
        // The exception keeps the static type E, so the reader can catch it as that type.
        template <typename E> static Stream failing(QList<DeskEvents> batches, E error) {
            return {std::move(batches), std::make_exception_ptr(error), false};
        }
        static Stream staying(QList<DeskEvents> batches = {}) {
            return {std::move(batches), {}, true};
        }
    };

    // The value is copied into the closure, so the caller's own may go out of scope.
    template <typename T> static std::function<T()> ok(T value) {
        return [value] { return value; };
    }
    template <typename T, typename E> static std::function<T()> fails(E error) {
        // The return type is spelled out because a body that just throws would be deduced as void,
        // which doesn't fit a function returning a T.
        return [error]() -> T { throw error; };
    }

    std::deque<std::function<ConversationPage()>> pages;
    std::deque<std::function<DeskEvents()>> polls;
    std::deque<Stream> streams;
    std::deque<std::function<SendReceipt()>> sendReplies;
    std::deque<std::function<void()>> queuedReplies;
    // When set, sends and queued changes wait for it to fire before they answer.
    std::optional<CancelToken> gate;

    QList<Call> calls;
    QList<SendCall> sends;
    QList<QueuedCall> queuedChanges;
    // Counts calls and streams waiting with an empty script right now; it falls again when they
    // end.
    int parked = 0;
    // True while a stream scripted to stay open has not been terminated. A stream parked for lack
    // of a script counts in `parked` instead.
    bool streamOpen = false;

protected:
    QCoro::Task<ConversationPage> conversationImpl(std::optional<QString> before,
                                                   CancelToken cancel) override {
        // Logged before anything is awaited, so a call that parks or fails is in the log too.
        calls.append({QStringLiteral("conversation"), before});
        co_return co_await answer(pages, cancel);
    }
    QCoro::Task<DeskEvents> eventsImpl(std::optional<QString> since, CancelToken cancel) override {
        calls.append({QStringLiteral("events"), since});
        co_return co_await answer(polls, cancel);
    }
    DeskEventStream streamImpl(std::optional<QString> since) override {
        calls.append({QStringLiteral("stream"), since});
        auto [stream, writer] = DeskEventStream::create();
        // With no script left the stream is returned silent and unfinished, and counts as parked
        // until its termination handler runs.
        if (streams.empty()) {
            ++parked;
            writer.onTermination([this] { --parked; });
            return std::move(stream);
        }
        // Copied out before the pop, which destroys the queue's entry.
        Stream script = streams.front();
        streams.pop_front();
        for (const DeskEvents& batch : script.batches)
            writer.yield(batch);
        if (script.open) {
            streamOpen = true;
            writer.onTermination([this] { streamOpen = false; });
        } else if (script.error) {
            writer.fail(script.error);
        } else {
            writer.finish();
        }
        // The explicit move is needed: a structured binding is not moved implicitly on return.
        return std::move(stream);
    }
    QCoro::Task<SendReceipt> sendImpl(QString text, std::optional<QString> replyTo,
                                      std::optional<QString> clientId, bool interrupt,
                                      CancelToken cancel) override {
        calls.append({QStringLiteral("send"), text});
        sends.append({text, replyTo, clientId, interrupt});
        // The gate comes before the script is looked at, so a test can hold a send here and add
        // its reply before letting it go.
        co_await wait(cancel);
        co_return co_await answer(sendReplies, cancel);
    }
    QCoro::Task<void> changeQueuedImpl(QString id, QueuedAction action, std::optional<QString> text,
                                       CancelToken cancel) override {
        calls.append({QStringLiteral("changeQueued"), id});
        queuedChanges.append({id, action, text});
        co_await wait(cancel);
        co_await answer(queuedReplies, cancel);
    }
    // This and the calls below have no script: they answer at once with an empty value and leave
    // no entry in the log.
    QCoro::Task<QString> uploadImpl(QByteArray, QString, CancelToken) override {
        co_return QString();
    }
    QCoro::Task<QStringList> pathsImpl(QString, CancelToken) override { co_return QStringList(); }
    QCoro::Task<QList<DeskSession>> sessionsImpl(CancelToken) override {
        co_return QList<DeskSession>();
    }
    QCoro::Task<ConversationPage> sessionConversationImpl(QString, CancelToken) override {
        co_return ConversationPage();
    }
    QCoro::Task<QList<DeskSkill>> skillsImpl(CancelToken) override { co_return QList<DeskSkill>(); }
    QCoro::Task<DeskUsage> usageImpl(CancelToken) override { co_return DeskUsage(); }

private:
    // The gate is a cancel token used as a latch: cancelling it lets the waiting calls through.
    // One already cancelled, or no gate at all, holds nothing up. The call's own token is passed
    // along as well, so that the wait can be given up.
    QCoro::Task<void> wait(CancelToken cancel) {
        if (gate && !gate->isCancelled())
            co_await awaitSignal(gate->notifier(), &CancelState::cancelled, cancel);
    }

    // Takes the next reply, or parks when there is none. A parked call never returns a value; it
    // ends by an exception.
    template <typename T>
    QCoro::Task<T> answer(std::deque<std::function<T()>>& script, CancelToken cancel) {
        if (script.empty()) {
            // The count is lowered by a destructor, so it is right however the coroutine ends, be
            // it by an exception or by its frame being destroyed while suspended.
            struct Parked {
                int& count;
                explicit Parked(int& c)
                    : count(c) {
                    ++count;
                }
                ~Parked() { --count; }
            } parking(parked);
            co_await awaitSignal(cancel.notifier(), &CancelState::cancelled, cancel);
            throw Cancelled{};
        }
        // The reply leaves the queue before it runs, so one that throws is used up as well and the
        // next call gets the next entry.
        auto reply = script.front();
        script.pop_front();
        // Where T is void this still holds, as co_return accepts a void expression.
        co_return reply();
    }
};

} // namespace quorb::test
