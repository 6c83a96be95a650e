#include "AppModel.h"

#include "Backoff.h"
#include "QuorbError.h"

#include <QPointer>

namespace quorb {

namespace {

void call(const std::function<void()>& action) {
    if (action)
        action();
}

} // namespace

AppModel::AppModel(std::unique_ptr<QuorbSession> session, Effects effects, SleepFn sleep,
                   QObject* parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_effects(std::move(effects))
    , m_sleep(std::move(sleep)) {}

AppModel::~AppModel() {
    // Any load still running finds its outcome stale and its waits cancelled; the session goes
    // while the rest of the model is still whole.
    ++m_generation;
    m_cancel.cancel();
    m_session.reset();
}

bool AppModel::wantsMock(const QStringList& arguments, const QProcessEnvironment& environment) {
    return arguments.contains(QStringLiteral("--mock")) ||
           (environment.contains(QStringLiteral("QUORB_MOCK")) &&
            environment.value(QStringLiteral("QUORB_MOCK")) == QLatin1String("1"));
}

void AppModel::start() {
    if (!m_phase.is(Phase::Kind::checking) || m_starting)
        return;
    m_starting = true;
    decide();
}

QCoro::Task<void> AppModel::decide() {
    QPointer<AppModel> self(this);
    const CancelToken cancel = m_cancel;
    // The stored session may still be on its way from the secret store; the checking screen
    // shows meanwhile.
    QuorbSession* session = m_session.get();
    co_await session->ready();
    if (!self || cancel.isCancelled())
        co_return;
    m_starting = false;
    if (!m_phase.is(Phase::Kind::checking))
        co_return;
    if (m_session->hasSession())
        load();
    else
        setPhase(Phase::signedOut());
}

void AppModel::load() {
    const int attempt = ++m_generation;
    setPhase(Phase::loading());
    setLoadError(std::nullopt);
    // Not kept and never cancelled: a newer load or a sign-out only makes its outcome stale.
    fetch(attempt);
}

QCoro::Task<void> AppModel::fetch(int attempt) {
    QPointer<AppModel> self(this);
    QuorbSession* session = m_session.get();
    // Named locals, not temporaries inside the co_await: g++ 12 mishandles the latter.
    RetryFn onRetry = [self](std::exception_ptr e) {
        // Lands whatever the generation: the loading screen shows the latest failure.
        if (self)
            self->setLoadError(errorText(e));
    };
    auto fetchAccount = [session]() { return session->account(); };
    SleepFn sleep = m_sleep;
    CancelToken cancel = m_cancel;
    std::optional<Account> account;
    std::exception_ptr error;
    try {
        account = co_await withBackoff(30, std::move(sleep), std::move(onRetry),
                                       std::move(fetchAccount), std::move(cancel));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || m_generation != attempt)
        co_return;
    if (account) {
        setPhase(Phase::signedIn(std::move(*account)));
        setLoadError(std::nullopt);
    } else if (!isCancelled(error)) {
        signOut();
    }
}

void AppModel::signOut() {
    ++m_generation;
    setPhase(Phase::signedOut());
    setLoadError(std::nullopt);
    m_session->logout();
}

void AppModel::setPhase(Phase phase) {
    const bool changed = !(phase == m_phase);
    m_phase = std::move(phase);
    runEffects();
    if (changed)
        Q_EMIT phaseChanged();
}

void AppModel::runEffects() {
    // The effects may call back into the model; work on a copy of the phase they were run for.
    const Phase phase = m_phase;
    if (m_effects.menuBar)
        m_effects.menuBar(phase);
    if (phase.is(Phase::Kind::signedOut))
        call(m_effects.signedOut);
    if (phase.is(Phase::Kind::signedIn)) {
        if (m_effects.startSocialWatch)
            m_effects.startSocialWatch(*m_session);
    } else {
        call(m_effects.stopSocialWatch);
        if (m_effects.socialCount)
            m_effects.socialCount(0);
    }
}

void AppModel::setLoadError(std::optional<QString> error) {
    if (error == m_loadError)
        return;
    m_loadError = std::move(error);
    Q_EMIT loadErrorChanged();
}

} // namespace quorb
