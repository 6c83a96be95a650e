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
    for (const auto& m : array)
        list.append(DeskMessage::fromJson(object(m, QLatin1StringView("message"))));
    return list;
}

} // namespace

DeskEvents DeskEvents::fromJson(const QJsonValue& value) {
    return fromJson(object(value, record));
}

DeskEvents DeskEvents::fromJson(const QJsonObject& o) {
    DeskEvents e;
    e.cursor = optionalString(o, QLatin1StringView("cursor"), record);

    const auto reset = find(o, QLatin1StringView("reset"));
    if (!reset || !reset->isBool())
        fail(record, QLatin1StringView("reset"), QLatin1StringView("is not a Boolean"));
    e.reset = reset->toBool();

    e.messages = messageList(o, QLatin1StringView("messages"));
    e.pending = messageList(o, QLatin1StringView("pending"));
    e.status = deskStateFromJson(o.value(QLatin1StringView("status")));
    e.model = optionalString(o, QLatin1StringView("model"), record);
    e.effort = optionalString(o, QLatin1StringView("effort"), record);
    e.rev = optionalString(o, QLatin1StringView("rev"), record);

    const auto working = find(o, QLatin1StringView("working"));
    if (working && !working->isNull())
        e.working = DeskWorking::fromJson(object(*working, QLatin1StringView("working line")));

    const auto todos = find(o, QLatin1StringView("todos"));
    if (todos && !todos->isNull()) {
        if (!todos->isArray())
            fail(record, QLatin1StringView("todos"), QLatin1StringView("is not a list"));
        QList<DeskTodo> list;
        const QJsonArray array = todos->toArray();
        list.reserve(array.size());
        for (const auto& todo : array)
            list.append(DeskTodo::fromJson(object(todo, QLatin1StringView("to-do"))));
        e.todos = std::move(list);
    }
    return e;
}

DeskEvents DeskEvents::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

} // namespace quorb
