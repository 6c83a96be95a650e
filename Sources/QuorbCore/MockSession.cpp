/*
 * Plays the service without a network: a sign-in succeeds with a password that is not empty, and
 * the username "pending" leads through the approval steps. `login()` resets the poll count that
 * `signinStatus()` advances.
 */
#include "MockSession.h"

#include "QuorbError.h"

#include <QPointer>

namespace quorb {

MockSession::MockSession(QSet<QString> apps, SleepFn sleep, QObject* parent)
    : QuorbSession(parent)
    , m_apps(std::move(apps))
    , m_sleep(std::move(sleep)) {}

MockSession::~MockSession() {
    // Tells a `login()` still asleep to end.
    m_alive.cancel();
}

QCoro::Task<LoginResult> MockSession::login(QString username, QString password) {
    QPointer<MockSession> self(this);
    co_await m_sleep(0.4, m_alive);
    if (!self)
        throw Cancelled{};
    if (password.isEmpty())
        throw QuorbError::server(QStringLiteral("That username and password don't match."));
    m_polls = 0;
    if (username == QLatin1String("pending"))
        co_return LoginResult::pending(approvalCode);
    co_return LoginResult::signedIn();
}

QCoro::Task<SigninState> MockSession::signinStatus() {
    ++m_polls;
    // Two polls answer pending, the third and later ones approved.
    co_return m_polls >= 3 ? SigninState::approved : SigninState::pending;
}

QCoro::Task<Account> MockSession::account() {
    co_return Account(QStringLiteral("orvid"), QStringLiteral("Orvid"), {}, m_apps);
}

QCoro::Task<QByteArray> MockSession::getImpl(QString, QueryItems, CancelToken) {
    throw QuorbError::server(QStringLiteral("Mock session."));
    // Never reached, but it makes this a coroutine, so the error surfaces on awaiting.
    co_return {};
}

QCoro::Task<QByteArray> MockSession::postImpl(QString, QJsonObject, CancelToken) {
    throw QuorbError::server(QStringLiteral("Mock session."));
    co_return {};
}

} // namespace quorb
