#pragma once

#include "StandInRequest.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace quorb::standin {

// A scripted reply: what the stand-in writes back, when, and how the connection ends.
struct Reply {
    // One piece of a streamed body, written `delayMs` after the previous one.
    struct Chunk {
        int delayMs = 0;
        QByteArray bytes;
    };

    int status = 200; // 0 with `cut`: close the connection without answering
    QList<Header> headers;
    QByteArray body;
    int delayMs = 0; // before anything is written

    // A streamed body (chunked transfer encoding): written piece by piece over time.
    bool streamed = false;
    QList<Chunk> chunks;
    bool keepOpen = false; // after the chunks, leave the stream open until the client goes

    // Close the connection abruptly once the reply (or the part of it below) is written.
    bool cut = false;
    // With `cut` and a plain body: write only this many bytes of the body (a truncated reply).
    int truncateAt = -1;
    // Written instead of an HTTP reply.
    bool isRaw = false;

    static Reply json(int status, const QJsonValue& value);
    static Reply json(const QJsonValue& value) { return json(200, value); }
    static Reply text(int status, const QByteArray& body,
                      const QByteArray& contentType = "text/plain; charset=utf-8");
    // The service's error body: {"error": code, "message": message}.
    static Reply error(int status, const QString& code, const QString& message);
    static Reply empty(int status = 204);
    static Reply redirect(int status, const QByteArray& location);
    // An event stream (text/event-stream) written in pieces over time.
    static Reply stream(QList<Chunk> chunks, bool keepOpen = false);
    // The connection is closed before any answer.
    static Reply dropConnection();
    // `bytes` as they are, whatever they are (not HTTP at all, say), then the connection ends.
    static Reply raw(const QByteArray& bytes);

    Reply& withHeader(const QByteArray& name, const QByteArray& value);
    // A live cookie the way the service sets it.
    Reply& withCookie(const QByteArray& name, const QByteArray& value);
    // A cookie the client must treat as gone: empty value and an expiry in the past.
    Reply& withDeadCookie(const QByteArray& name);
    Reply& after(int delayMs);
    // Cut the connection after `bytes` bytes of the body.
    Reply& truncatedAt(int bytes);
    // Cut the connection once everything scripted was written (a stream without its end).
    Reply& thenCut();
};

} // namespace quorb::standin
