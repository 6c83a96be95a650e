#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "QuorbSession.h"
#include "Social.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb {

// Polls the service's social feed while a user is signed in and hands on its unread count and
// the banners of new notifications (the application connects both to the notifier). One poll
// runs at a time; with the offline session none does.
class SocialWatch : public QObject {
    Q_OBJECT
public:
    explicit SocialWatch(SleepFn sleep = ContinuousClock::sleeper(), QObject* parent = nullptr);
    ~SocialWatch() override;

    // Cancels the running poll, reports a count of 0, and polls with `session` unless it is the
    // offline one. A second start begins again with a bootstrap.
    void start(QuorbSession* session);
    // Cancels the running poll and reports a count of 0.
    void stop();

    // A poll is running (it ends by itself when the session is no longer signed in).
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void socialCount(qint64 count);
    void social(const QList<quorb::Social::Banner>& banners);

private:
    struct Step {
        std::optional<Social::Feed> next; // none: fetch the position anew
        bool more = false;                // more events wait
    };

    QCoro::Task<void> run(QPointer<QuorbSession> session, CancelToken cancel, quint64 generation);
    QCoro::Task<Step> step(QPointer<QuorbSession> session, Social::Feed position,
                           CancelToken cancel);
    QCoro::Task<Social::Feed> bootstrap(QPointer<QuorbSession> session, CancelToken cancel);
    void cancelRunning();

    SleepFn m_sleep;
    std::optional<CancelToken> m_cancel;
    quint64 m_generation = 0;
    bool m_running = false;
};

} // namespace quorb
