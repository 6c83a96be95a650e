/*
 * Builds scripted replies as plain values: the static functions fill in status, headers, body or
 * stream pieces, and the chained setters then change that same object and return it, so a whole
 * script reads as one expression. No network work happens here; the fields tell the sender what to
 * write, when, and how to end the connection. JSON and error replies end in the text builder,
 * which sets their content type.
 */
#include "StandInReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorb::standin {

Reply Reply::json(int status, const QJsonValue& value) {
    QByteArray body;
    // QJsonDocument takes only an object or an array at its top, so any other value is wrapped in
    // a one-element array and the brackets are cut off again: 5 becomes [5] and then 5.
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return text(status, body, "application/json");
}

Reply Reply::text(int status, const QByteArray& body, const QByteArray& contentType) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(Header{"Content-Type", contentType});
    return reply;
}

Reply Reply::error(int status, const QString& code, const QString& message) {
    return json(status,
                QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("message"), message}});
}

Reply Reply::empty(int status) {
    Reply reply;
    reply.status = status;
    return reply;
}

Reply Reply::redirect(int status, const QByteArray& location) {
    Reply reply;
    reply.status = status;
    reply.headers.append(Header{"Location", location});
    return reply;
}

Reply Reply::stream(QList<Chunk> chunks, bool keepOpen) {
    Reply reply;
    reply.streamed = true;
    reply.chunks = std::move(chunks);
    reply.keepOpen = keepOpen;
    reply.headers.append(Header{"Content-Type", "text/event-stream"});
    reply.headers.append(Header{"Cache-Control", "no-cache"});
    return reply;
}

Reply Reply::dropConnection() {
    Reply reply;
    reply.status = 0;
    reply.cut = true;
    return reply;
}

Reply Reply::raw(const QByteArray& bytes) {
    Reply reply;
    reply.isRaw = true;
    reply.body = bytes;
    reply.cut = true;
    return reply;
}

Reply& Reply::withHeader(const QByteArray& name, const QByteArray& value) {
    // Appends without looking for the name, so two cookies give two Set-Cookie headers, and a
    // Content-Type added to a text reply stands beside the first.
    headers.append(Header{name, value});
    return *this;
}

Reply& Reply::withCookie(const QByteArray& name, const QByteArray& value) {
    return withHeader("Set-Cookie",
                      name + '=' + value + "; Path=/; Secure; HttpOnly; SameSite=Lax");
}

Reply& Reply::withDeadCookie(const QByteArray& name) {
    // The path is the same as in withCookie(), since a client replaces a stored cookie only when
    // name and path agree.
    return withHeader("Set-Cookie", name + "=; Path=/; Secure; HttpOnly; SameSite=Lax; "
                                           "Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
}

Reply& Reply::after(int ms) {
    delayMs = ms;
    return *this;
}

Reply& Reply::truncatedAt(int bytes) {
    truncateAt = bytes;
    cut = true;
    return *this;
}

Reply& Reply::thenCut() {
    cut = true;
    return *this;
}

} // namespace quorb::standin
