/*
 * Converts the activity record from and to JSON. One template does the reading for Qt's JSON
 * objects and for FlatObject, so both go through the same checks in the same order, and the
 * `fromJson` overloads lead into it. `toJson` writes the same six keys that the reader requires.
 */
#include "DeskActivity.h"

#include "DeskReaders.h"
#include "FlatJson.h"
#include "JsonReader.h"

#include <QJsonArray>

namespace quorb {

using namespace json;
using namespace deskjson;

namespace {
constexpr QLatin1StringView record("activity");
}

DeskActivity DeskActivity::fromJson(const QJsonValue& value) {
    return fromJson(object(value, record));
}

DeskActivity DeskActivity::fromJson(const QJsonObject& o) {
    return readActivity(o);
}

template <class Object> DeskActivity deskjson::readActivity(const Object& o) {
    DeskActivity a;
    const auto tools =
        requiredArray(find(o, QLatin1StringView("tools")), QLatin1StringView("tools"), record);
    a.tools.reserve(tools.size());
    for (const auto& tool : tools)
        a.tools.append(readTool(object(tool, QLatin1StringView("tool"))));

    const auto counts = find(o, QLatin1StringView("counts"));
    // A missing key, a null and any other type end in the same error here.
    if (!counts || !counts->isObject())
        fail(record, QLatin1StringView("counts"), QLatin1StringView("is not an object"));
    const auto countsObject = counts->toObject();
    for (auto it = countsObject.constBegin(); it != countsObject.constEnd(); ++it) {
        const auto n = integer(it.value());
        // One bad count fails the record: {"read": 2, "edit": 1.5} is refused, not read as a
        // single entry.
        if (!n)
            fail(record, QLatin1StringView("counts"), QLatin1StringView("holds a non-integer"));
        a.counts.insert(it.key(), *n);
    }

    const auto files =
        requiredArray(find(o, QLatin1StringView("files")), QLatin1StringView("files"), record);
    a.files.reserve(files.size());
    for (const auto& file : files) {
        if (!file.isString())
            fail(record, QLatin1StringView("files"), QLatin1StringView("holds a non-text"));
        a.files.append(file.toString());
    }

    // Passes the key twice, for the lookup and for the error text, so the two cannot differ.
    const auto number = [&o](QLatin1StringView key) {
        return requiredInteger(find(o, key), key, record);
    };
    a.added = number(QLatin1StringView("added"));
    a.removed = number(QLatin1StringView("removed"));
    a.more = number(QLatin1StringView("more"));
    return a;
}

// The template's body is in this source file, so other files can link only against the
// instantiations listed here; another object type needs its own line.
template DeskActivity deskjson::readActivity(const QJsonObject&);
template DeskActivity deskjson::readActivity(const FlatObject&);

QJsonObject DeskActivity::toJson() const {
    QJsonArray toolList;
    for (const DeskTool& tool : tools)
        toolList.append(tool.toJson());
    QJsonObject countsObject;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        countsObject.insert(it.key(), it.value());

    QJsonObject o;
    // Empty lists and an empty map are written too, because the reader refuses a record that lacks
    // their keys.
    o.insert(QLatin1StringView("tools"), toolList);
    o.insert(QLatin1StringView("counts"), countsObject);
    o.insert(QLatin1StringView("files"), QJsonArray::fromStringList(files));
    o.insert(QLatin1StringView("added"), added);
    o.insert(QLatin1StringView("removed"), removed);
    o.insert(QLatin1StringView("more"), more);
    return o;
}

} // namespace quorb
