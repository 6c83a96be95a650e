#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorb::desk {

// The delivery state of one of the user's own messages. The cases are ordered, lowest first,
// so that consumers never move a message's state backwards (`a < b`).
enum class Delivery { sending, queued, sent, delivered, read };

inline constexpr std::array<Delivery, 5> allDeliveries{
    Delivery::sending, Delivery::queued, Delivery::sent, Delivery::delivered, Delivery::read};

// The wire word of a case: its name.
QString rawValue(Delivery delivery);
// The case whose word is exactly `text` (case-sensitive); nothing for any other text.
std::optional<Delivery> deliveryFromRawValue(const QString& text);

} // namespace quorb::desk
