/*
 * Reads the working line leniently through one template, built here for QJsonObject and
 * FlatObject. A missing or mistyped label or since is left unset, and only the fromJson overload
 * taking a QJsonValue checks for an object.
 */
#include "DeskWorking.h"

#include "DeskReaders.h"
#include "FlatJson.h"
#include "JsonReader.h"

namespace quorb {

using namespace json;
using namespace deskjson;

DeskWorking DeskWorking::fromJson(const QJsonValue& value) {
    return fromJson(object(value, QLatin1StringView("working line")));
}

DeskWorking DeskWorking::fromJson(const QJsonObject& o) {
    return readWorking(o);
}

template <class Object> DeskWorking deskjson::readWorking(const Object& o) {
    return DeskWorking{lenientString(find(o, QLatin1StringView("label"))),
                       lenientNumber(find(o, QLatin1StringView("since")))};
}

template DeskWorking deskjson::readWorking(const QJsonObject&);
template DeskWorking deskjson::readWorking(const FlatObject&);

} // namespace quorb
