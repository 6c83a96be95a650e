/*
 * Maps the lead's two states to and from their words. deskStateFromJson hands its text to
 * deskStateFromText, which throws where deskStateFromRawValue returns nothing, so non-text and
 * unknown words end in the same error.
 */
#include "DeskState.h"

#include "DecodeError.h"

namespace quorb {

QString rawValue(DeskState state) {
    return state == DeskState::working ? QStringLiteral("working") : QStringLiteral("ready");
}

std::optional<DeskState> deskStateFromRawValue(const QString& text) {
    // The match is exact: "Working" is not accepted.
    if (text == QLatin1StringView("working"))
        return DeskState::working;
    if (text == QLatin1StringView("ready"))
        return DeskState::ready;
    return std::nullopt;
}

DeskState deskStateFromJson(const QJsonValue& value) {
    return deskStateFromText(value.isString() ? std::optional(value.toString()) : std::nullopt);
}

DeskState deskStateFromText(const std::optional<QString>& text) {
    const auto state = text ? deskStateFromRawValue(*text) : std::nullopt;
    if (!state)
        throw DecodeError(QStringLiteral("lead state is not \"working\" or \"ready\""));
    return *state;
}

} // namespace quorb
