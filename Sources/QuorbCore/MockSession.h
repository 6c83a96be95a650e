#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "QuorbSession.h"

#include <QSet>
#include <QString>

namespace quorb {

// The offline session: signs in against fixed rules and never opens a connection. Feature
// modules recognise it by `isMock()` and use their own sample services instead of get/post.
class MockSession : public QuorbSession {
    Q_OBJECT
public:
    // The approval code shown when signing in as "pending".
    static inline const QString approvalCode = QStringLiteral("QX7K2M");

    explicit MockSession(QSet<QString> apps, SleepFn sleep = ContinuousClock::sleeper(),
                         QObject* parent = nullptr);
    ~MockSession() override;

    bool isMock() const override { return true; }
    // Always false, so an offline run always starts at the sign-in screen.
    bool hasSession() const override { return false; }
    QCoro::Task<LoginResult> login(QString username, QString password) override;
    // Approved from the third poll after the last accepted sign-in.
    QCoro::Task<SigninState> signinStatus() override;
    QCoro::Task<Account> account() override;
    void logout() override {}

    const QSet<QString>& apps() const { return m_apps; }

protected:
    QCoro::Task<QByteArray> getImpl(QString path, QueryItems query, CancelToken cancel) override;
    QCoro::Task<QByteArray> postImpl(QString path, QJsonObject body, CancelToken cancel) override;

private:
    QSet<QString> m_apps;
    SleepFn m_sleep;
    int m_polls = 0;
    // Wakes a sign-in wait when the session goes away.
    CancelToken m_alive;
};

} // namespace quorb
