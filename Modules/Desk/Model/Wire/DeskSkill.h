#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace quorb::desk {

// One command or skill of the service's catalogue.
struct DeskSkill {
    // The command word without its "/"; may hold ":"-separated pieces ("design:ux-copy").
    QString name;
    QString description;
    // Where it is defined, as the service names it ("personal", "project", "plugin", ...).
    QString source;

    // The catalogue reply {"commands": [...]}; one bad entry fails the whole reply. Throws
    // `DecodeError`.
    static QList<DeskSkill> decodeCatalogue(const QByteArray& bytes);
    // Strict: all three keys must hold text. Throws `DecodeError`.
    static DeskSkill fromJson(const QJsonValue& value);

    friend bool operator==(const DeskSkill&, const DeskSkill&) = default;
};

} // namespace quorb::desk
