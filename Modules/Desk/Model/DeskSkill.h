#pragma once

#include <QJsonValue>
#include <QString>

namespace quorb {

// One command or skill of the service's catalogue.
struct DeskSkill {
    // The command word without its "/"; may hold ":"-separated pieces ("design:ux-copy").
    QString name;
    QString description;
    // Where it is defined, as the service names it ("personal", "project", "plugin", ...).
    QString source;

    // Strict: all three keys must hold text. Throws `DecodeError`.
    static DeskSkill fromJson(const QJsonValue& value);

    friend bool operator==(const DeskSkill&, const DeskSkill&) = default;
};

} // namespace quorb
