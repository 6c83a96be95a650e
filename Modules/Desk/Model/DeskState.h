#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quorb {

// The lead's state.
enum class DeskState { working, ready };

QString rawValue(DeskState state);
std::optional<DeskState> deskStateFromRawValue(const QString& text);
// Strict: a value that is not one of the two words throws `DecodeError`.
DeskState deskStateFromJson(const QJsonValue& value);
// The same for a value already read as text (nothing when it was not text).
DeskState deskStateFromText(const std::optional<QString>& text);

} // namespace quorb
