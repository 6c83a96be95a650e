#include "DeskTodo.h"

#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

DeskTodo DeskTodo::fromJson(const QJsonValue& value) {
    constexpr QLatin1StringView record("to-do");
    const QJsonObject o = object(value, record);
    return DeskTodo{requiredString(o, QLatin1StringView("id"), record),
                    requiredString(o, QLatin1StringView("text"), record),
                    requiredString(o, QLatin1StringView("state"), record)};
}

} // namespace quorb
