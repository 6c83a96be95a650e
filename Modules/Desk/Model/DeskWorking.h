#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb {

// The lead's working line. Read leniently: only a value that is not an object fails.
struct DeskWorking {
    std::optional<QString> label;
    // Seconds since 1970.
    std::optional<double> since;

    // Throws `DecodeError` only when the value is not a JSON object.
    static DeskWorking fromJson(const QJsonValue& value);
    static DeskWorking fromJson(const QJsonObject& o);

    friend bool operator==(const DeskWorking&, const DeskWorking&) = default;
};

} // namespace quorb
