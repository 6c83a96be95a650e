#pragma once

#include "Cancellation.h"
#include "QuorbSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace quorb::messages {

// The Messages module's only road to the service: a GET of a path with query items and a POST
// of one JSON object, both answering the reply body undecoded. Filled from the session or from
// the offline sample service. Main thread; each call ends with `Cancelled` when `cancel` fires.
struct SocialCalls {
    using Get =
        std::function<QCoro::Task<QByteArray>(QString path, QueryItems query, CancelToken cancel)>;
    using Post =
        std::function<QCoro::Task<QByteArray>(QString path, QJsonObject body, CancelToken cancel)>;

    Get get;
    Post post;

    // Calls through `session`, which must outlive the record (the application owns it for the
    // program's life); a call after it is gone fails with a service error.
    static SocialCalls from(QuorbSession* session);
};

} // namespace quorb::messages
