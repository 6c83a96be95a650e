/*
 * Converts one tool record between JSON and DeskTool. Both fromJson overloads end in readTool, a
 * template compiled here for QJsonObject and for FlatObject, so that either source goes through
 * the same checks. toJson leaves out the optional fields that are unset, and its result can be
 * read back by fromJson.
 */
#include "DeskTool.h"

#include "DeskReaders.h"
#include "FlatJson.h"
#include "JsonReader.h"

namespace quorb::desk {

using namespace json;
using namespace deskjson;

namespace {
constexpr QLatin1StringView toolRecord("tool");
}

DeskTool DeskTool::fromJson(const QJsonValue& value) {
    return fromJson(object(value, toolRecord));
}

DeskTool DeskTool::fromJson(const QJsonObject& o) {
    return readTool(o);
}

template <class Object> DeskTool deskjson::readTool(const Object& o) {
    // The keys every tool has come first; the checks then run in the fields' own order, so
    // that the first damaged field is the one named.
    Fields f(o);
    const auto id = f.find(QLatin1StringView("id"));
    const auto name = f.find(QLatin1StringView("name"));
    const auto label = f.find(QLatin1StringView("label"));
    const auto state = f.find(QLatin1StringView("state"));
    const auto lines = f.find(QLatin1StringView("lines"));
    const auto detail = f.find(QLatin1StringView("detail"));
    const auto path = f.find(QLatin1StringView("path"));
    const auto added = f.find(QLatin1StringView("added"));
    const auto removed = f.find(QLatin1StringView("removed"));

    // For {"state":4,"lines":"7","removed":"1"} with a good id, name and label, the error names
    // removed, because it is checked before state and lines. Moving these assignments changes
    // which field is reported.
    DeskTool t;
    t.id = requiredString(id, QLatin1StringView("id"), toolRecord);
    t.name = requiredString(name, QLatin1StringView("name"), toolRecord);
    t.label = requiredString(label, QLatin1StringView("label"), toolRecord);
    t.detail = optionalString(detail, QLatin1StringView("detail"), toolRecord);
    t.path = optionalString(path, QLatin1StringView("path"), toolRecord);
    t.added = optionalInteger(added, QLatin1StringView("added"), toolRecord);
    t.removed = optionalInteger(removed, QLatin1StringView("removed"), toolRecord);
    t.state = requiredString(state, QLatin1StringView("state"), toolRecord);
    t.lines = optionalInteger(lines, QLatin1StringView("lines"), toolRecord);
    return t;
}

// The template's body is visible only in this source file, so other sources can link against just
// these two instantiations. Another object type needs its own line here.
template DeskTool deskjson::readTool(const QJsonObject&);
template DeskTool deskjson::readTool(const FlatObject&);

QJsonObject DeskTool::toJson() const {
    QJsonObject o;
    o.insert(QLatin1StringView("id"), id);
    o.insert(QLatin1StringView("name"), name);
    o.insert(QLatin1StringView("label"), label);
    // The test is for presence, not value: an added count of 0 is still written, while an unset
    // field leaves no key, not even a null.
    if (detail)
        o.insert(QLatin1StringView("detail"), *detail);
    if (path)
        o.insert(QLatin1StringView("path"), *path);
    if (added)
        o.insert(QLatin1StringView("added"), *added);
    if (removed)
        o.insert(QLatin1StringView("removed"), *removed);
    o.insert(QLatin1StringView("state"), state);
    if (lines)
        o.insert(QLatin1StringView("lines"), *lines);
    return o;
}

} // namespace quorb::desk
