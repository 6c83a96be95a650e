#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorb::lecture {

// How the class files write single values: UUIDs in upper case, dates as seconds since
// 2001-01-01 00:00:00 UTC, embedding components in their shortest single-precision form.
namespace ClassFileValues {

QString uuidText(const QUuid& id);
// The canonical 36-character hyphenated form, in either case; nothing for anything else.
std::optional<QUuid> uuid(const QJsonValue& value);

QJsonValue date(const QDateTime& date);
// Any finite number within the range of dates; nothing for anything else.
std::optional<QDateTime> date(const QJsonValue& value);
// The reference date itself, for tests and defaults.
QDateTime referenceDate();

QJsonValue number(float value);

} // namespace ClassFileValues

} // namespace quorb::lecture
