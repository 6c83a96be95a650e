/*
 * Decodes an event batch field by field and throws at the first one that fails, so a caller gets a
 * complete batch or none. `decode` parses the bytes, and the `fromJson` overloads narrow the
 * result to an object before any field is read. The order of the reads decides which problem the
 * error names when there are several.
 */
#include "DeskEvents.h"

#include "DeskDecodeError.h"
#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

namespace {

constexpr QLatin1StringView record("event batch");

QList<DeskMessage> messageList(const Found& value, QLatin1StringView key) {
    // The key must be present even when there is nothing to list: [] passes, while a missing key
    // or null throws.
    const QJsonArray array = requiredArray(value, key, record);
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
    Fields f(o);
    e.cursor =
        optionalString(f.find(QLatin1StringView("cursor")), QLatin1StringView("cursor"), record);

    const Found reset = f.find(QLatin1StringView("reset"));
    // A missing or null flag throws instead of counting as false, which would pass for a statement
    // that the client's copy is current.
    if (!reset || !reset->isBool())
        fail(record, QLatin1StringView("reset"), QLatin1StringView("is not a Boolean"));
    e.reset = reset->toBool();

    e.messages = messageList(f.find(QLatin1StringView("messages")), QLatin1StringView("messages"));
    e.pending = messageList(f.find(QLatin1StringView("pending")), QLatin1StringView("pending"));
    const Found status = f.find(QLatin1StringView("status"));
    // A missing status is handed on as Undefined, so `deskStateFromJson` decides what it means;
    // the empty lookup must not be dereferenced.
    e.status = deskStateFromJson(status ? QJsonValue(*status) : QJsonValue(QJsonValue::Undefined));
    e.model =
        optionalString(f.find(QLatin1StringView("model")), QLatin1StringView("model"), record);
    e.effort =
        optionalString(f.find(QLatin1StringView("effort")), QLatin1StringView("effort"), record);
    e.rev = optionalString(f.find(QLatin1StringView("rev")), QLatin1StringView("rev"), record);

    const Found working = f.find(QLatin1StringView("working"));
    // Null counts as absent, but any other value that is not an object fails the batch.
    if (working && !working->isNull())
        e.working = DeskWorking::fromJson(object(*working, QLatin1StringView("working line")));

    const Found todos = f.find(QLatin1StringView("todos"));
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
