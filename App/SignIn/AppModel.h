#pragma once

#include "Account.h"
#include "Cancellation.h"
#include "ContinuousClock.h"
#include "QuorbSession.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorb {

// The application's sign-in state: the phase, the last loading error and the one session of
// the run. Every phase assignment fans out to the collaborators given as `Effects`, in order.
class AppModel : public QObject {
    Q_OBJECT
public:
    class Phase {
    public:
        enum class Kind { signedIn, checking, loading, signedOut };

        static Phase signedIn(Account account) { return Phase(Kind::signedIn, std::move(account)); }
        static Phase checking() { return Phase(Kind::checking); }
        static Phase loading() { return Phase(Kind::loading); }
        static Phase signedOut() { return Phase(Kind::signedOut); }

        Kind kind() const { return m_kind; }
        bool is(Kind kind) const { return m_kind == kind; }
        // The signed-in account; nothing in every other phase.
        const std::optional<Account>& account() const { return m_account; }

        friend bool operator==(const Phase&, const Phase&) = default;

    private:
        explicit Phase(Kind kind, std::optional<Account> account = std::nullopt)
            : m_kind(kind)
            , m_account(std::move(account)) {}

        Kind m_kind;
        std::optional<Account> m_account;
    };

    // What a phase change reaches, run in this order; an empty action is skipped.
    struct Effects {
        // Always, first: the menu-bar item decides the Lecture allowance and refreshes.
        std::function<void(const Phase&)> menuBar;
        // On signed out only: the modules' sign-out effects, in registry order (Desk's page
        // caches, then Messages' outboxes). What a module keeps in memory per sign-in goes with
        // the signed-in screen.
        std::function<void()> signedOut;
        // Signed in: the social watcher starts. Any other phase: it stops, then the social
        // unread count is reset to zero.
        std::function<void(QuorbSession&)> startSocialWatch;
        std::function<void()> stopSocialWatch;
        std::function<void(int)> socialCount;
    };

    // Takes the session for the whole run. `sleep` is the wait between account fetches.
    AppModel(std::unique_ptr<QuorbSession> session, Effects effects,
             SleepFn sleep = ContinuousClock::sleeper(), QObject* parent = nullptr);
    ~AppModel() override;

    // The offline switch: "--mock" among the arguments, or QUORB_MOCK exactly "1".
    static bool wantsMock(const QStringList& arguments, const QProcessEnvironment& environment);

    const Phase& phase() const { return m_phase; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    QuorbSession& session() const { return *m_session; }

    // Leaves `checking`, once the session has read its stored token: loads with one, else
    // signs out. Does nothing afterwards.
    void start();
    // Fetches the account with retries; only the latest load (or sign-out) may change the phase.
    void load();
    void signOut();

Q_SIGNALS:
    // Emitted when the phase value changes (the effects run on every assignment).
    void phaseChanged();
    void loadErrorChanged();

private:
    void setPhase(Phase phase);
    void setLoadError(std::optional<QString> error);
    void runEffects();
    QCoro::Task<void> fetch(int attempt);
    QCoro::Task<void> decide();

    Phase m_phase = Phase::checking();
    std::optional<QString> m_loadError;
    std::unique_ptr<QuorbSession> m_session;
    int m_generation = 0;
    bool m_starting = false;
    Effects m_effects;
    SleepFn m_sleep;
    // Ends the retry waits when the model goes away.
    CancelToken m_cancel;
};

} // namespace quorb
