#pragma once

#include "Cancellation.h"
#include "QuorbSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <qcoro/qcorotask.h>

#include <optional>

namespace quorb {

// One reading of the account's weekly Desk usage. Times are seconds since 1970.
struct DeskUsage {
    // Share of the weekly allowance used, in percent.
    double used = 0;
    // When the allowance resets.
    double resets = 0;
    // When the service took the reading.
    std::optional<double> at;
    // The service's reading is out of date.
    bool stale = false;

    // Throws `DecodeError` when "used_percentage" or "resets_at" is not a number; a damaged
    // "at" or "stale" falls back to absent or false.
    static DeskUsage fromJson(const QJsonValue& value);
    static DeskUsage fromJson(const QJsonObject& o);
    static DeskUsage decode(const QByteArray& bytes);

    // One reading through the session; made up, with no request, on the offline session.
    // Throws the session's error or `DecodeError` unchanged. Main thread.
    static QCoro::Task<DeskUsage> load(QuorbSession& session, CancelToken cancel = {});

    friend bool operator==(const DeskUsage&, const DeskUsage&) = default;
};

} // namespace quorb
