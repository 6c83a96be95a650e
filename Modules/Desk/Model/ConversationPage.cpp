#include "ConversationPage.h"

#include "DeskDecodeError.h"
#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

namespace {

// The integer or text form of a cursor-like value; nothing for any other value.
std::optional<QString> textOrInteger(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (const auto n = integer(value))
        return QString::number(*n);
    return std::nullopt;
}

} // namespace

ConversationPage ConversationPage::decode(const QByteArray& bytes) {
    constexpr QLatin1StringView record("page");
    const QJsonObject o = object(parse(bytes), record);

    ConversationPage page;
    const QJsonArray messages = requiredArray(o, QLatin1StringView("messages"), record);
    page.messages.reserve(messages.size());
    for (const QJsonValue& m : messages)
        page.messages.append(DeskMessage::fromJson(m));

    const auto beforeIt = o.constFind(QLatin1StringView("before"));
    const bool hasBefore = beforeIt != o.constEnd();
    const std::optional<QString> before = hasBefore ? textOrInteger(*beforeIt) : std::nullopt;

    page.cursor = lenientString(o.value(QLatin1StringView("cursor")));
    if (const auto state = lenientString(o.value(QLatin1StringView("state"))))
        page.state = deskStateFromRawValue(*state);
    page.model = lenientString(o.value(QLatin1StringView("model")));
    page.effort = lenientString(o.value(QLatin1StringView("effort")));
    page.rev = lenientString(o.value(QLatin1StringView("rev")));

    const QJsonValue working = o.value(QLatin1StringView("working"));
    if (working.isObject())
        page.working = DeskWorking::fromJson(working);

    const QJsonValue todos = o.value(QLatin1StringView("todos"));
    if (todos.isArray()) {
        try {
            QList<DeskTodo> list;
            const QJsonArray array = todos.toArray();
            list.reserve(array.size());
            for (const QJsonValue& todo : array)
                list.append(DeskTodo::fromJson(todo));
            page.todos = std::move(list);
        } catch (const DeskDecodeError&) {
            // One bad entry drops the whole list, never a part of it.
        }
    }

    if (hasBefore) {
        page.before = before;
        page.more = before.has_value();
    } else if (!page.messages.isEmpty()) {
        page.before = page.messages.first().id;
        page.more = page.messages.size() >= limit;
    }
    return page;
}

} // namespace quorb
