#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb {

// One tool step of the lead. Read strictly; written into the page cache with its message.
struct DeskTool {
    QString id;
    QString name;
    QString label;
    std::optional<QString> detail;
    std::optional<QString> path;
    std::optional<qint64> added;
    std::optional<qint64> removed;
    // "running", "stopped" and "error" carry meaning; any other word means finished.
    QString state;
    std::optional<qint64> lines;

    // Throws `DecodeError` on any missing required or mistyped field.
    static DeskTool fromJson(const QJsonValue& value);
    static DeskTool fromJson(const QJsonObject& o);
    // Absent optional fields are left out, never written as null.
    QJsonObject toJson() const;

    friend bool operator==(const DeskTool&, const DeskTool&) = default;
};

} // namespace quorb
