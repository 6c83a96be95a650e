#pragma once

#include "Cancellation.h"
#include "ContinuousClock.h"
#include "DeskAPI.h"
#include "DeskSession.h"
#include "QuorbSession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace quorb::desk {

// The service's agent sessions as the sidebar lists them: fetched at once and then every 30 s
// while `run` runs, and replaced only when a fetch brings a different list. A failed fetch
// keeps the list and is not reported. Main thread.
class DeskSessions : public QObject {
    Q_OBJECT
public:
    static constexpr double interval = 30;

    explicit DeskSessions(QuorbSession& session, SleepFn sleep = ContinuousClock::sleeper(),
                          QObject* parent = nullptr);

    // In the service's order.
    const QList<DeskSession>& list() const { return m_list; }

    // The polling loop; returns when `cancel` is cancelled, the object or its session goes.
    // Never throws.
    QCoro::Task<void> run(CancelToken cancel);

Q_SIGNALS:
    void listChanged();

private:
    QCoro::Task<QList<DeskSession>> load(CancelToken cancel);

    QPointer<QuorbSession> m_session;
    std::shared_ptr<DeskAPI> m_api;
    SleepFn m_sleep;
    QList<DeskSession> m_list;
};

} // namespace quorb::desk
