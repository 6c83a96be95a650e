#pragma once

#include <QByteArray>
#include <QJsonValue>

namespace quorb::lecture {

// Writes class files the way they have always looked: UTF-8 JSON, indented two spaces, one
// member per line, "key" : value, keys in ascending order, "/" escaped, no final line break.
namespace ClassFileEncoder {

// Throws std::invalid_argument for a number that is not finite: such a file could not be read.
QByteArray encode(const QJsonValue& value);

} // namespace ClassFileEncoder

} // namespace quorb::lecture
