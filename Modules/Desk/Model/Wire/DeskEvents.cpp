/*
 * Decodes event batches from JSON. One template, readEvents, holds the field rules for both Qt's
 * JSON objects and the flat document, so the two routes accept the same fields. decode and
 * fromJson let errors reach the caller, while quickDecode turns them into an empty result.
 */
#include "DeskEvents.h"

#include "DecodeError.h"
#include "DeskReaders.h"
#include "FlatJson.h"
#include "JsonReader.h"

namespace quorb::desk {

using namespace json;
using namespace deskjson;

namespace {

constexpr QLatin1StringView batchRecord("event batch");

// A missing list is an error, unlike an empty one. Nothing is caught here, so an error in one
// message fails the whole batch.
template <class Value>
QList<DeskMessage> messageList(const std::optional<Value>& value, QLatin1StringView key) {
    const auto array = requiredArray(value, key, batchRecord);
    QList<DeskMessage> list;
    list.reserve(array.size());
    for (const auto& m : array)
        list.append(readMessage(object(m, QLatin1StringView("message"))));
    return list;
}

} // namespace

DeskEvents DeskEvents::fromJson(const QJsonValue& value) {
    return fromJson(object(value, batchRecord));
}

DeskEvents DeskEvents::fromJson(const QJsonObject& o) {
    return readEvents(o);
}

template <class Object> DeskEvents deskjson::readEvents(const Object& o) {
    DeskEvents e;
    Fields f(o);
    e.cursor = optionalString(f.find(QLatin1StringView("cursor")), QLatin1StringView("cursor"),
                              batchRecord);

    // Must be present and a real Boolean: null, 0 or the text "false" fail. The dereference below
    // relies on fail not returning.
    const auto reset = f.find(QLatin1StringView("reset"));
    if (!reset || !reset->isBool())
        fail(batchRecord, QLatin1StringView("reset"), QLatin1StringView("is not a Boolean"));
    e.reset = reset->toBool();

    e.messages = messageList(f.find(QLatin1StringView("messages")), QLatin1StringView("messages"));
    e.pending = messageList(f.find(QLatin1StringView("pending")), QLatin1StringView("pending"));
    e.status = deskStateFromText(lenientString(f.find(QLatin1StringView("status"))));
    e.model =
        optionalString(f.find(QLatin1StringView("model")), QLatin1StringView("model"), batchRecord);
    e.effort = optionalString(f.find(QLatin1StringView("effort")), QLatin1StringView("effort"),
                              batchRecord);
    e.rev = optionalString(f.find(QLatin1StringView("rev")), QLatin1StringView("rev"), batchRecord);

    // Absent and null both leave the field unset.
    const auto working = f.find(QLatin1StringView("working"));
    if (working && !working->isNull())
        e.working = readWorking(object(*working, QLatin1StringView("working line")));

    const auto todos = f.find(QLatin1StringView("todos"));
    if (todos && !todos->isNull()) {
        if (!todos->isArray())
            fail(batchRecord, QLatin1StringView("todos"), QLatin1StringView("is not a list"));
        QList<DeskTodo> list;
        const auto array = todos->toArray();
        list.reserve(array.size());
        for (const auto& todo : array)
            list.append(readTodo(object(todo, QLatin1StringView("to-do"))));
        e.todos = std::move(list);
    }
    return e;
}

// The template's body is visible only in this source file, so both object types are instantiated
// here for other callers. A further type needs its own line.
template DeskEvents deskjson::readEvents(const QJsonObject&);
template DeskEvents deskjson::readEvents(const FlatObject&);

DeskEvents DeskEvents::decode(const QByteArray& bytes) {
    return fromJson(parse(bytes));
}

std::optional<DeskEvents> DeskEvents::quickDecode(QStringView text) {
    // One document per thread, its memory reused from line to line.
    thread_local FlatDocument document;
    std::optional<DeskEvents> batch;
    if (document.read(text)) {
        try {
            batch = readEvents(document.root());
        } catch (const DecodeError&) {
            // Left to `decode`, which names the fault.
        }
    }
    // Must follow readEvents, which reads from the document. It also runs after a failed read or a
    // caught DecodeError.
    document.trim();
    return batch;
}

} // namespace quorb::desk
