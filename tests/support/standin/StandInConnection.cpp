#include "StandInConnection.h"

#include "ServiceStandIn.h"
#include "StandInExchange.h"

#include <QSslSocket>

namespace quorb::standin {

namespace {
constexpr qsizetype maxHead = 64 * 1024;
constexpr qsizetype maxBody = 256 * 1024 * 1024;
} // namespace

Connection::Connection(QSslSocket* socket, ServiceStandIn* standIn)
    : QObject(standIn)
    , m_socket(socket)
    , m_standIn(standIn) {
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, &Connection::readMore);
    connect(socket, &QSslSocket::disconnected, this, &Connection::gone);
    connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            gone();
    });
    // Bytes that came in before readyRead was connected raise no new signal, so they are fetched
    // here.
    readMore();
}

Connection::~Connection() = default;

bool Connection::isConnected() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing;
}

void Connection::writeRaw(const QByteArray& bytes) {
    if (isConnected())
        m_socket->write(bytes);
}

void Connection::close() {
    if (m_closing)
        return;
    // Set before disconnectFromHost, which may emit disconnected at once: gone then sees a close
    // from this side and does not note the request as abandoned.
    m_closing = true;
    // What was written still reaches the client; then the connection ends, so a reply that
    // was not complete arrives cut.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        deleteLater();
}

// Parsing goes on through the event loop, so requests sent back to back do not nest one call
// inside another.
void Connection::exchangeDone(bool close) {
    if (m_current)
        m_current->deleteLater();
    m_current = nullptr;
    if (close) {
        this->close();
        return;
    }
    // The next request may already be waiting in the buffer.
    QMetaObject::invokeMethod(this, &Connection::parseNext, Qt::QueuedConnection);
}

void Connection::readMore() {
    if (m_closing)
        return;
    m_buffer += m_socket->readAll();
    parseNext();
}

// The message goes into the JSON as it is, so it must hold no quotes or backslashes.
void Connection::fail(int status, const QByteArray& message) {
    const QByteArray body = R"({"error":"bad_request","message":")" + message + R"("})";
    writeRaw("HTTP/1.1 " + QByteArray::number(status) +
             " Bad Request\r\nContent-Type: application/json\r\nConnection: close\r\n"
             "Content-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n" + body);
    close();
}

// Takes nothing out of the buffer until head and body are both there, so a request arriving in
// pieces is parsed again from its start with each piece.
void Connection::parseNext() {
    if (m_current || m_closing || !m_standIn)
        return;
    const auto headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > maxHead)
            fail(431, "Request head too large.");
        return;
    }
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Empty parts count, so a doubled space gives four parts and a 400.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, "Bad request line.");
        return;
    }
    Request request;
    request.method = requestLine[0];
    QByteArray target = requestLine[1];
    // A target of /desk/api/paths?q=a becomes the path desk/api/paths and the query q=a, both
    // still percent-encoded.
    const auto question = target.indexOf('?');
    if (question >= 0) {
        request.hasQuery = true;
        request.query = target.mid(question + 1);
        target.truncate(question);
    }
    request.path = QString::fromLatin1(target.startsWith('/') ? target.mid(1) : target);
    qsizetype length = 0;
    bool close = requestLine[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const auto colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, "Bad header line.");
            return;
        }
        Header header{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()};
        if (header.name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            length = header.value.toLongLong(&ok);
            if (!ok || length < 0 || length > maxBody) {
                fail(413, "Bad or too large body.");
                return;
            }
        } else if (header.name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            fail(501, "Chunked request bodies are not supported.");
            return;
        } else if (header.name.compare("Connection", Qt::CaseInsensitive) == 0) {
            close = close || header.value.toLower().contains("close");
        }
        request.headers.append(std::move(header));
    }
    // A head ending at 100 with a Content-Length of 20 needs 100 + 4 + 20 = 124 bytes; what
    // follows belongs to the next request.
    const qsizetype total = headEnd + 4 + length;
    if (m_buffer.size() < total)
        return;
    request.body = m_buffer.mid(headEnd + 4, length);
    m_buffer.remove(0, total);
    request.id = m_standIn->nextRequestId();

    auto* exchange = new Exchange(std::move(request), this);
    exchange->setProperty("closeAfter", close);
    // Set before dispatch: a handler may answer at once, and exchangeDone must find this exchange
    // to clear it.
    m_current = exchange;
    m_standIn->dispatch(*exchange);
}

// Can run twice, from the error and from disconnected; m_closing lets the first run alone tell the
// exchange.
void Connection::gone() {
    if (m_current && !m_current->m_done && !m_closing) {
        if (m_standIn)
            m_standIn->noteAbandoned(m_current->request().id);
        m_current->clientGone();
    }
    m_closing = true;
    deleteLater();
}

} // namespace quorb::standin
