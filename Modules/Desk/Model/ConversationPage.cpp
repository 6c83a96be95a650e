#include "ConversationPage.h"

#include "DeskDecodeError.h"
#include "DeskJson.h"

namespace quorb {

using namespace deskjson;

namespace {

// The integer or text form of a cursor-like value; nothing for any other value.
std::optional<QString> textOrInteger(QJsonValueConstRef value) {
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
    for (const auto& m : messages)
        page.messages.append(DeskMessage::fromJson(object(m, QLatin1StringView("message"))));

    const auto beforeValue = find(o, QLatin1StringView("before"));
    const bool hasBefore = beforeValue.has_value();
    const std::optional<QString> before = hasBefore ? textOrInteger(*beforeValue) : std::nullopt;

    page.cursor = lenientString(o, QLatin1StringView("cursor"));
    if (const auto state = lenientString(o, QLatin1StringView("state")))
        page.state = deskStateFromRawValue(*state);
    page.model = lenientString(o, QLatin1StringView("model"));
    page.effort = lenientString(o, QLatin1StringView("effort"));
    page.rev = lenientString(o, QLatin1StringView("rev"));

    const auto working = find(o, QLatin1StringView("working"));
    if (working && working->isObject())
        page.working = DeskWorking::fromJson(working->toObject());

    const auto todos = find(o, QLatin1StringView("todos"));
    if (todos && todos->isArray()) {
        try {
            QList<DeskTodo> list;
            const QJsonArray array = todos->toArray();
            list.reserve(array.size());
            for (const auto& todo : array)
                list.append(DeskTodo::fromJson(object(todo, QLatin1StringView("to-do"))));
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
