/*
 * Lets tests decide how sign-in and account loading go, without a service. A test queues steps
 * with answer() or fail(), and account() takes them from the front, waiting for the released
 * signal when a step is held. A signal is not remembered, so release() wakes only fetches that are
 * already waiting.
 */
#pragma once

#include "AwaitSignal.h"
#include "QuorbError.h"
#include "QuorbSession.h"

#include <deque>
#include <exception>
#include <variant>

namespace quorb::test {

// A session whose account fetches answer from a script, one step per call. A step may hold
// its answer until `release()`; with the script used up, a fetch waits until the session goes.
class ScriptedSession : public QuorbSession {
    Q_OBJECT
public:
    struct Step {
        std::variant<Account, std::exception_ptr> answer;
        bool held = false;
    };

    // What hasSession() reports. logout() clears it, while a successful login() leaves it
    // unchanged.
    bool token = false;
    // The stored session is still being read until `finishReading()`.
    bool reading = false;
    // What sign-in and each status request answer; with no status left, "pending".
    LoginResult loginResult = LoginResult::signedIn();
    std::exception_ptr loginError;
    std::deque<std::variant<SigninState, std::exception_ptr>> statuses;
    int statusRequests = 0;
    // Counted on entry, while `answered` rises only when a step is delivered: during a first held
    // fetch they read 1 and 0.
    int fetches = 0;
    int answered = 0;
    int logouts = 0;
    std::deque<Step> script;

    static Account account(const QString& username, QSet<QString> apps = {"desk"}) {
        return Account(username, username.toUpper(), {}, std::move(apps));
    }
    void answer(Account a, bool held = false) { script.push_back({std::move(a), held}); }
    template <typename E> void fail(E error, bool held = false) {
        script.push_back({std::make_exception_ptr(std::move(error)), held});
    }
    void release() { Q_EMIT released(); }
    void finishReading() {
        // Cleared before the signal, because ready() tests the flag again when it wakes and would
        // otherwise go on waiting.
        reading = false;
        Q_EMIT read();
    }

    QCoro::Task<void> ready() override {
        // The session may be deleted during the wait, so the loop checks this pointer before it
        // reads the flag.
        QPointer<ScriptedSession> self(this);
        while (self && self->reading)
            co_await awaitSignal(this, &ScriptedSession::read, CancelToken());
    }

    bool isMock() const override { return false; }
    bool hasSession() const override { return token; }
    QCoro::Task<LoginResult> login(QString, QString) override {
        if (loginError)
            std::rethrow_exception(loginError);
        co_return loginResult;
    }
    QCoro::Task<SigninState> signinStatus() override {
        ++statusRequests;
        if (statuses.empty())
            co_return SigninState::pending;
        auto answer = std::move(statuses.front());
        // Removed before a possible rethrow, so an error answers one request and the next gets the
        // following status.
        statuses.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&answer))
            std::rethrow_exception(*error);
        co_return std::get<SigninState>(answer);
    }
    QCoro::Task<Account> account() override {
        ++fetches;
        if (script.empty()) {
            co_await awaitSignal(this, &QObject::destroyed, CancelToken());
            // The session is being destroyed by now, so nothing from here on may use its members.
            throw Cancelled{};
        }
        // Taken out before any wait, so a second fetch during a hold gets the next step.
        Step step = std::move(script.front());
        script.pop_front();
        if (step.held)
            co_await awaitSignal(this, &ScriptedSession::released, CancelToken());
        ++answered;
        if (auto* error = std::get_if<std::exception_ptr>(&step.answer))
            std::rethrow_exception(*error);
        co_return std::get<Account>(step.answer);
    }
    void logout() override {
        ++logouts;
        token = false;
    }

Q_SIGNALS:
    void released();
    void read();

protected:
    QCoro::Task<QByteArray> getImpl(QString, QueryItems, CancelToken) override {
        throw QuorbError::server(QStringLiteral("Scripted session."));
        // Never reached, but co_return makes the function a coroutine, so the error comes out of
        // the awaited task and not out of the call itself.
        co_return {};
    }
    QCoro::Task<QByteArray> postImpl(QString, QJsonObject, CancelToken) override {
        throw QuorbError::server(QStringLiteral("Scripted session."));
        co_return {};
    }
};

} // namespace quorb::test
