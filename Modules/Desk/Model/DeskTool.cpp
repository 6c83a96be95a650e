/*
 * Reads a tool step strictly and writes it back under the same keys. Fields are read one after
 * another, so the first bad one decides the error and no partly filled tool is returned.
 */
#include "DeskTool.h"

#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

namespace {
constexpr QLatin1StringView record("tool");
}

DeskTool DeskTool::fromJson(const QJsonValue& value) {
    return fromJson(object(value, record));
}

DeskTool DeskTool::fromJson(const QJsonObject& o) {
    DeskTool t;
    t.id = requiredString(o, QLatin1StringView("id"), record);
    t.name = requiredString(o, QLatin1StringView("name"), record);
    t.label = requiredString(o, QLatin1StringView("label"), record);
    t.detail = optionalString(o, QLatin1StringView("detail"), record);
    t.path = optionalString(o, QLatin1StringView("path"), record);
    // Null counts as absent here, but a fraction such as 3.5 throws and is not rounded.
    t.added = optionalInteger(o, QLatin1StringView("added"), record);
    t.removed = optionalInteger(o, QLatin1StringView("removed"), record);
    t.state = requiredString(o, QLatin1StringView("state"), record);
    t.lines = optionalInteger(o, QLatin1StringView("lines"), record);
    return t;
}

// The tests ask whether a value is set, not whether it is non-zero: an added count of 0 is written
// and reads back as 0, distinct from an absent one.
QJsonObject DeskTool::toJson() const {
    QJsonObject o;
    o.insert(QLatin1StringView("id"), id);
    o.insert(QLatin1StringView("name"), name);
    o.insert(QLatin1StringView("label"), label);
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

} // namespace quorb
