/*
 * Supplies the defaults for streams and uploads, so that a session offering neither needs no
 * overrides and its callers get an ordinary service error.
 */
#include "QuorbSession.h"

#include "QuorbError.h"
#include "ServiceOrigin.h"

namespace quorb {

LineStream QuorbSession::linesImpl(QString, QueryItems) {
    return LineStream::failed(std::make_exception_ptr(
        QuorbError::rejected(QStringLiteral("not_found"), QStringLiteral("No stream here."))));
}

QCoro::Task<QByteArray> QuorbSession::uploadImpl(QString, QueryItems, QByteArray, CancelToken) {
    throw QuorbError::server(QStringLiteral("Uploads need ") + ServiceOrigin::current().host +
                             QStringLiteral("."));
    // Never reached, but it makes this function a coroutine: the throw is kept in the task and
    // surfaces when the task is awaited.
    co_return {};
}

} // namespace quorb
