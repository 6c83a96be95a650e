/*
 * Binds the two call slots to a session through a guarded pointer. Each slot forwards its
 * arguments to a coroutine that looks at the pointer first, so a session that is gone becomes an
 * error of the call and not a dangling access.
 */
#include "SocialCalls.h"

#include "QuorbError.h"

#include <QPointer>

namespace quorb::messages {

namespace {

// A free coroutine with parameters by value: its frame owns them across the await, while the
// captures of a coroutine lambda would die with the lambda. The throw reaches whoever awaits the
// task.
QCoro::Task<QByteArray> sessionGet(QPointer<QuorbSession> session, QString path, QueryItems query,
                                   CancelToken cancel) {
    if (!session)
        throw QuorbError::server(QStringLiteral("No response."));
    co_return co_await session->get(std::move(path), std::move(query), std::move(cancel));
}

QCoro::Task<QByteArray> sessionPost(QPointer<QuorbSession> session, QString path, QJsonObject body,
                                    CancelToken cancel) {
    if (!session)
        throw QuorbError::server(QStringLiteral("No response."));
    co_return co_await session->post(std::move(path), std::move(body), std::move(cancel));
}

} // namespace

SocialCalls SocialCalls::from(QuorbSession* session) {
    const QPointer<QuorbSession> guarded(session);
    return SocialCalls{
        [guarded](QString path, QueryItems query, CancelToken cancel) {
            return sessionGet(guarded, std::move(path), std::move(query), std::move(cancel));
        },
        [guarded](QString path, QJsonObject body, CancelToken cancel) {
            return sessionPost(guarded, std::move(path), std::move(body), std::move(cancel));
        }};
}

} // namespace quorb::messages
