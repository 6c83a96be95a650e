/*
 * Maps delivery states to wire words and back. The way back compares the text with rawValue of
 * each listed state, so the words are written only once.
 */
#include "Delivery.h"

namespace quorb::desk {

QString rawValue(Delivery delivery) {
    switch (delivery) {
    case Delivery::sending:
        return QStringLiteral("sending");
    case Delivery::queued:
        return QStringLiteral("queued");
    case Delivery::sent:
        return QStringLiteral("sent");
    case Delivery::delivered:
        return QStringLiteral("delivered");
    case Delivery::read:
        return QStringLiteral("read");
    }
    // For a value outside the enum; the result is a null string.
    return {};
}

std::optional<Delivery> deliveryFromRawValue(const QString& text) {
    for (const Delivery d : allDeliveries) {
        if (text == rawValue(d))
            return d;
    }
    return std::nullopt;
}

} // namespace quorb::desk
