/*
 * Writes one reply as HTTP/1.1 bytes and settles once how the exchange ends. A reply takes one of
 * several paths through respond: raw bytes, a bare close, a chunked stream over time, or a head
 * with a sized body. Streaming by hand shares the same head and chunk writers. m_begun keeps a
 * second head from going out, and m_done lets just one of cut, finish and clientGone take effect.
 */
#include "StandInExchange.h"

#include "StandInConnection.h"

#include <QTimer>

namespace quorb::standin {

namespace {
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// HTTP allows no body for these statuses, so respond drops one that was given and writeHead leaves
// out Content-Length.
bool hasNoBody(int status) {
    return status == 204 || status == 304 || (status >= 100 && status < 200);
}
} // namespace

Exchange::Exchange(Request request, Connection* connection)
    : QObject(connection)
    , m_request(std::move(request))
    , m_connection(connection) {}

bool Exchange::isOpen() const {
    return !m_done && m_connection && m_connection->isConnected();
}

// Callers check isOpen first, since the connection is used here without a null test. The
// "closeAfter" property counts as false when unset.
void Exchange::writeHead(int status, const QList<Header>& headers, bool chunked, qsizetype length) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    for (const Header& h : headers)
        head += h.name + ": " + h.value + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasNoBody(status))
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (property("closeAfter").toBool())
        head += "Connection: close\r\n";
    head += "\r\n";
    m_connection->writeRaw(head);
    m_begun = true;
    m_chunked = chunked;
}

void Exchange::respond(Reply reply) {
    if (!isOpen() || m_begun)
        return;
    // The delay is zeroed before the second call, which would otherwise start the timer again
    // without end. With this as context, the timer dies with the exchange.
    if (reply.delayMs > 0) {
        const int delay = reply.delayMs;
        reply.delayMs = 0;
        QTimer::singleShot(
            delay, this, [this, reply = std::move(reply)]() mutable { respond(std::move(reply)); });
        return;
    }
    if (reply.isRaw) {
        m_begun = true;
        m_connection->writeRaw(reply.body);
        cut();
        return;
    }
    if (reply.status <= 0) {
        cut();
        return;
    }
    if (reply.streamed) {
        writeHead(reply.status, reply.headers, true, 0);
        writeChunks(std::move(reply.chunks), reply.keepOpen, reply.cut);
        return;
    }
    const QByteArray body = hasNoBody(reply.status) ? QByteArray() : reply.body;
    writeHead(reply.status, reply.headers, false, body.size());
    // The head already announced the full size, so a body of 10 bytes with truncateAt 4 sends
    // "Content-Length: 10", 4 bytes and then a close.
    if (reply.cut) {
        m_connection->writeRaw(reply.truncateAt >= 0 ? body.left(reply.truncateAt) : body);
        cut();
        return;
    }
    m_connection->writeRaw(body);
    finish(property("closeAfter").toBool());
}

void Exchange::writeChunks(QList<Reply::Chunk> chunks, bool keepOpen, bool cutAtEnd) {
    if (!isOpen())
        return;
    while (!chunks.isEmpty() && chunks.first().delayMs <= 0) {
        write(chunks.takeFirst().bytes);
        if (!isOpen())
            return;
    }
    // Each delay counts from the chunk before: delays 0, 0, 50 send two chunks at once and the
    // third 50 ms later.
    if (!chunks.isEmpty()) {
        const int delay = chunks.first().delayMs;
        chunks.first().delayMs = 0;
        QTimer::singleShot(delay, this, [this, chunks = std::move(chunks), keepOpen, cutAtEnd]() {
            writeChunks(chunks, keepOpen, cutAtEnd);
        });
        return;
    }
    if (cutAtEnd)
        cut();
    else if (!keepOpen)
        end();
}

void Exchange::begin(int status, const QList<Header>& headers) {
    if (!isOpen() || m_begun)
        return;
    writeHead(status, headers, true, 0);
}

void Exchange::write(const QByteArray& bytes) {
    if (!isOpen() || !m_begun || bytes.isEmpty())
        return;
    // Chunk sizes are hexadecimal: 26 bytes go out after "1a". Empty input was turned away above
    // because a chunk of size zero would end the body.
    if (m_chunked)
        m_connection->writeRaw(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
    else
        m_connection->writeRaw(bytes);
}

void Exchange::end() {
    if (!isOpen())
        return;
    if (!m_begun)
        writeHead(204, {}, false, 0);
    else if (m_chunked)
        m_connection->writeRaw("0\r\n\r\n");
    finish(property("closeAfter").toBool());
}

void Exchange::cut() {
    if (m_done)
        return;
    // Set before the close, so a clientGone call that results from it returns early and abandoned
    // is not emitted.
    m_done = true;
    if (m_connection)
        m_connection->close();
    Q_EMIT finished();
}

void Exchange::finish(bool closeConnection) {
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished();
    if (m_connection)
        m_connection->exchangeDone(closeConnection);
}

void Exchange::clientGone() {
    if (m_done)
        return;
    m_done = true;
    Q_EMIT abandoned();
    Q_EMIT finished();
}

} // namespace quorb::standin
