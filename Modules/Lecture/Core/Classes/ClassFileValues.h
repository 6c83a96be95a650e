#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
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

// Strict readers of one field: they throw DecodeError, naming `record` and `key`, when the key is
// missing or its value is not of the kind.
QUuid requiredUuid(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);
QDateTime requiredDate(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);
// A whole number within the range of int.
int requiredInt(const QJsonObject& o, QLatin1StringView key, QLatin1StringView record);

} // namespace ClassFileValues

} // namespace quorb::lecture
