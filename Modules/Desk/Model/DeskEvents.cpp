#include "DeskEvents.h"

#include "DeskDecodeError.h"
#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

namespace {

constexpr QLatin1StringView record("event batch");

QList<DeskMessage> messageList(const QJsonObject& o, QLatin1StringView key) {
    const QJsonArray array = requiredArray(o, key, record);
    QList<DeskMessage> list;
    list.reserve(array.size());
    for (const QJsonValue& m : array)
        list.append(DeskMessage::fromJson(m));
    return list;
}

} // namespace

DeskEvents DeskEvents::fromJson(const QJsonValue& value) {
    const QJsonObject o = object(value, record);
    DeskEvents e;
    e.cursor = optionalString(o, QLatin1StringView("cursor"), record);

    const QJsonValue reset = o.value(QLatin1StringView("reset"));
    if (!reset.isBool())
        fail(record, QLatin1StringView("reset"), QLatin1StringView("is not a Boolean"));
    e.reset = reset.toBool();

    e.messages = messageList(o, QLatin1StringView("messages"));
    e.pending = messageList(o, QLatin1StringView("pending"));
    e.status = deskStateFromJson(o.value(QLatin1StringView("status")));
    e.model = optionalString(o, QLatin1StringView("model"), record);
    e.effort = optionalString(o, QLatin1StringView("effort"), record);
    e.rev = optionalString(o, QLatin1StringView("rev"), record);

    const QJsonValue working = o.value(QLatin1StringView("working"));
    if (!working.isUndefined() && !working.isNull())
        e.working = DeskWorking::fromJson(working);

    const QJsonValue todos = o.value(QLatin1StringView("todos"));
    if (!todos.isUndefined() && !todos.isNull()) {
        if (!todos.isArray())
            fail(record, QLatin1StringView("todos"), QLatin1StringView("is not a list"));
        QList<DeskTodo> list;
        const QJsonArray array = todos.toArray();
        list.reserve(array.size());
        for (const QJsonValue& todo : array)
            list.append(DeskTodo::fromJson(todo));
        e.todos = std::move(list);
    }
    return e;
}

DeskEvents DeskEvents::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

} // namespace quorb
