#include "DeskWorking.h"

#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

DeskWorking DeskWorking::fromJson(const QJsonValue& value) {
    const QJsonObject o = object(value, QLatin1StringView("working line"));
    return DeskWorking{lenientString(o.value(QLatin1StringView("label"))),
                       lenientNumber(o.value(QLatin1StringView("since")))};
}

} // namespace quorb
