/*
 * Builds a DeskTodo from an object whose three keys must all hold text. A braced list is evaluated
 * left to right, so the first bad key is the one reported.
 */
#include "DeskTodo.h"

#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

namespace {
constexpr QLatin1StringView record("to-do");
}

DeskTodo DeskTodo::fromJson(const QJsonValue& value) {
    return fromJson(object(value, record));
}

DeskTodo DeskTodo::fromJson(const QJsonObject& o) {
    return DeskTodo{requiredString(o, QLatin1StringView("id"), record),
                    requiredString(o, QLatin1StringView("text"), record),
                    requiredString(o, QLatin1StringView("state"), record)};
}

} // namespace quorb
