#include "DeskWorking.h"

#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

DeskWorking DeskWorking::fromJson(const QJsonValue& value) {
    return fromJson(object(value, QLatin1StringView("working line")));
}

DeskWorking DeskWorking::fromJson(const QJsonObject& o) {
    return DeskWorking{lenientString(o, QLatin1StringView("label")),
                       lenientNumber(o, QLatin1StringView("since"))};
}

} // namespace quorb
