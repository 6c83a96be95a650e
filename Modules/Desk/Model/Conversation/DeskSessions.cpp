#include "DeskSessions.h"

namespace quorb::desk {

DeskSessions::DeskSessions(QuorbSession& session, SleepFn sleep, QObject* parent)
    : QObject(parent)
    , m_session(&session)
    , m_api(DeskAPI::forSession(session))
    , m_sleep(std::move(sleep)) {}

QCoro::Task<QList<DeskSession>> DeskSessions::load(CancelToken cancel) {
    // The service stays alive across the wait even if this object goes.
    const std::shared_ptr<DeskAPI> api = m_api;
    co_return co_await api->sessions(std::move(cancel));
}

QCoro::Task<void> DeskSessions::run(CancelToken cancel) {
    QPointer<DeskSessions> self(this);
    const SleepFn sleep = m_sleep;
    while (self && self->m_session && !cancel.isCancelled()) {
        try {
            QList<DeskSession> loaded = co_await self->load(cancel);
            if (!self || cancel.isCancelled())
                break;
            if (loaded != self->m_list) {
                self->m_list = std::move(loaded);
                Q_EMIT self->listChanged();
            }
        } catch (...) {
            // Kept as it was; the next fetch comes after the usual wait.
        }
        if (!self || cancel.isCancelled())
            break;
        try {
            co_await sleep(interval, cancel);
        } catch (...) {
            break;
        }
    }
}

} // namespace quorb::desk
