/*
 * Turns one question into a JSON line for the claude process and gives meaning to the lines it
 * prints back. Reading is tolerant: a line that is no JSON object, or lacks the expected fields,
 * comes out as `ignore` or nullopt instead of an error. No state is kept between calls, so lines
 * can be read in any order.
 */
#include "ClaudeStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorb::lecture::ClaudeStream {

namespace {

// Valid JSON is not enough: a line holding an array, such as [1], gives nullopt just like a broken
// or empty one.
std::optional<QJsonObject> objectOf(const QString& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A missing key yields an undefined value, which is no string, so callers need not test for the
// key first.
bool isString(const QJsonObject& object, QLatin1String key, QLatin1String expected) {
    const QJsonValue value = object.value(key);
    return value.isString() && value.toString() == expected;
}

} // namespace

QString userMessageLine(const QString& text, const QList<ImageAttachment>& images) {
    QJsonArray content;
    // Images go ahead of the text; with none, the content is an array holding just the text block.
    for (const ImageAttachment& image : images) {
        content.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("source"),
             QJsonObject{
                 {QStringLiteral("type"), QStringLiteral("base64")},
                 {QStringLiteral("media_type"), image.mediaType},
                 {QStringLiteral("data"), image.base64},
             }},
        });
    }
    content.append(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("text"), text},
    });
    const QJsonObject message{
        {QStringLiteral("type"), QStringLiteral("user")},
        {QStringLiteral("message"),
         QJsonObject{
             {QStringLiteral("role"), QStringLiteral("user")},
             {QStringLiteral("content"), content},
         }},
    };
    // Compact output escapes line breaks inside strings, so the message stays one line.
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

// The substring test only sorts lines out cheaply; the type and subtype of the parsed object
// decide.
std::optional<QString> initModel(const QString& line) {
    // Most lines are stream events: skip parsing them.
    if (!line.contains(QLatin1String("\"init\"")))
        return std::nullopt;
    const auto object = objectOf(line);
    if (!object || !isString(*object, QLatin1String("type"), QLatin1String("system")) ||
        !isString(*object, QLatin1String("subtype"), QLatin1String("init")))
        return std::nullopt;
    const QJsonValue model = object->value(QLatin1String("model"));
    return model.isString() ? model.toString() : QStringLiteral("?");
}

ClaudeStreamEvent parse(const QString& line) {
    const auto object = objectOf(line);
    if (!object)
        return ClaudeStreamEvent::ignore();
    const QJsonValue type = object->value(QLatin1String("type"));
    if (!type.isString())
        return ClaudeStreamEvent::ignore();

    if (type.toString() == QLatin1String("stream_event")) {
        // Two layers must match, a content_block_delta event and a text_delta inside it. Other
        // kinds of delta are dropped here, so they never reach the reply.
        const QJsonValue event = object->value(QLatin1String("event"));
        if (!event.isObject() || !isString(event.toObject(), QLatin1String("type"),
                                           QLatin1String("content_block_delta")))
            return ClaudeStreamEvent::ignore();
        const QJsonValue delta = event.toObject().value(QLatin1String("delta"));
        if (!delta.isObject() ||
            !isString(delta.toObject(), QLatin1String("type"), QLatin1String("text_delta")))
            return ClaudeStreamEvent::ignore();
        const QJsonValue text = delta.toObject().value(QLatin1String("text"));
        // Dropping empty pieces keeps the promise that a delta event carries text.
        if (!text.isString() || text.toString().isEmpty())
            return ClaudeStreamEvent::ignore();
        return ClaudeStreamEvent::delta(text.toString());
    }

    if (type.toString() == QLatin1String("result")) {
        // Either sign is enough to fail the turn: a subtype other than "success", or is_error set
        // to true. A line with subtype "success" and is_error true is thus an error, while one
        // with neither field counts as a success.
        bool isError = false;
        const QJsonValue subtype = object->value(QLatin1String("subtype"));
        if (subtype.isString() && subtype.toString() != QLatin1String("success"))
            isError = true;
        const QJsonValue flag = object->value(QLatin1String("is_error"));
        if (flag.isBool() && flag.toBool())
            isError = true;
        // A missing or non-string text still gives a result event, so the end of the turn is not
        // lost.
        const QJsonValue result = object->value(QLatin1String("result"));
        return ClaudeStreamEvent::result(result.isString() ? result.toString() : QString(),
                                         isError);
    }
    return ClaudeStreamEvent::ignore();
}

} // namespace quorb::lecture::ClaudeStream
