/*
 * Decodes one to-do through a single template that serves both Qt's JSON objects and the flat
 * document.
 */
#include "DeskTodo.h"

#include "DeskReaders.h"
#include "FlatJson.h"
#include "JsonReader.h"

namespace quorb::desk {

using namespace json;
using namespace deskjson;

namespace {
constexpr QLatin1StringView todoRecord("to-do");
}

DeskTodo DeskTodo::fromJson(const QJsonValue& value) {
    return fromJson(object(value, todoRecord));
}

DeskTodo DeskTodo::fromJson(const QJsonObject& o) {
    return readTodo(o);
}

template <class Object> DeskTodo deskjson::readTodo(const Object& o) {
    const auto field = [&o](QLatin1StringView key) {
        return requiredString(find(o, key), key, todoRecord);
    };
    // Braces evaluate from left to right, so the first bad field in this order is the one
    // reported. The state stays plain text.
    return DeskTodo{field(QLatin1StringView("id")), field(QLatin1StringView("text")),
                    field(QLatin1StringView("state"))};
}

// Other source files can link only to the object types instantiated here.
template DeskTodo deskjson::readTodo(const QJsonObject&);
template DeskTodo deskjson::readTodo(const FlatObject&);

} // namespace quorb::desk
