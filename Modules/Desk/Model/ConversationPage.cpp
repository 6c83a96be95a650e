/*
 * Turns the bytes of a page reply into a page in one pass over its JSON object. The message list
 * is required and one bad entry in it throws, while a mistyped text field is simply left absent.
 * The paging cursor comes from the reply or, failing that, from the messages, so it is settled
 * last, when the list is filled.
 */
#include "ConversationPage.h"

#include "DecodeError.h"
#include "JsonReader.h"

namespace quorb {

using namespace json;

namespace {

// The integer or text form of a cursor-like value; nothing for any other value.
std::optional<QString> textOrInteger(QJsonValueConstRef value) {
    if (value.isString())
        return value.toString();
    // The integer 42 becomes "42", so callers see one cursor type whichever form was sent.
    if (const auto n = integer(value))
        return QString::number(*n);
    return std::nullopt;
}

} // namespace

ConversationPage ConversationPage::decode(const QByteArray& bytes) {
    constexpr QLatin1StringView record("page");
    const QJsonObject o = object(parse(bytes), record);

    ConversationPage page;
    Fields f(o);
    const QJsonArray messages =
        requiredArray(f.find(QLatin1StringView("messages")), QLatin1StringView("messages"), record);
    page.messages.reserve(messages.size());
    for (const auto& m : messages)
        page.messages.append(DeskMessage::fromJson(object(m, QLatin1StringView("message"))));

    const Found beforeValue = f.find(QLatin1StringView("before"));
    const bool hasBefore = beforeValue.has_value();
    const std::optional<QString> before = hasBefore ? textOrInteger(*beforeValue) : std::nullopt;

    page.cursor = lenientString(f.find(QLatin1StringView("cursor")));
    if (const auto state = lenientString(f.find(QLatin1StringView("state"))))
        page.state = deskStateFromRawValue(*state);
    page.model = lenientString(f.find(QLatin1StringView("model")));
    page.effort = lenientString(f.find(QLatin1StringView("effort")));
    page.rev = lenientString(f.find(QLatin1StringView("rev")));

    const Found working = f.find(QLatin1StringView("working"));
    if (working && working->isObject())
        page.working = DeskWorking::fromJson(working->toObject());

    const Found todos = f.find(QLatin1StringView("todos"));
    if (todos && todos->isArray()) {
        try {
            QList<DeskTodo> list;
            const QJsonArray array = todos->toArray();
            list.reserve(array.size());
            for (const auto& todo : array)
                list.append(DeskTodo::fromJson(object(todo, QLatin1StringView("to-do"))));
            page.todos = std::move(list);
        } catch (const DecodeError&) {
            // One bad entry drops the whole list, never a part of it.
        }
    }

    // A "before" key that is present decides alone: null gives no cursor and `more` false. Without
    // the key, the oldest message's id is the cursor and a full page implies more: 50 messages set
    // `more`, 49 do not. An empty page without the key keeps the defaults.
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
