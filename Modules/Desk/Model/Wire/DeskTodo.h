#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace quorb::desk {

// One entry of the lead's to-do list. Read strictly: all three fields are required text.
struct DeskTodo {
    QString id;
    QString text;
    // "in_progress" and "completed" carry meaning; any other word means not started.
    QString state;

    static DeskTodo fromJson(const QJsonValue& value);
    static DeskTodo fromJson(const QJsonObject& o);

    friend bool operator==(const DeskTodo&, const DeskTodo&) = default;
};

} // namespace quorb::desk
