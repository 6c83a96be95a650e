#pragma once

#include "StandInReply.h"
#include "StandInRequest.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QSslSocket;

namespace quorb::standin {

class Connection;

// One request and the reply being written to it. A handler either answers at once with
// `respond`, or keeps a QPointer to the exchange and answers (or streams) later.
class Exchange : public QObject {
    Q_OBJECT
public:
    Exchange(Request request, Connection* connection);

    const Request& request() const { return m_request; }
    // The signed-in user of the request's session cookie, when it has a live one.
    const std::optional<QString>& user() const { return m_user; }
    void setUser(std::optional<QString> user) { m_user = std::move(user); }

    // Writes `reply` (after its delay, its chunks over time) and ends or cuts the connection
    // as it says.
    void respond(Reply reply);

    // Streaming by hand: the head (chunked body), then pieces, then the end or a cut.
    void begin(int status, const QList<Header>& headers);
    void write(const QByteArray& bytes);
    void end();
    void cut();

    // True until the reply ended or the client went away.
    bool isOpen() const;
    bool hasBegun() const { return m_begun; }

Q_SIGNALS:
    // The client closed the connection before the reply ended.
    void abandoned();
    // The reply ended (completely, cut, or abandoned).
    void finished();

private:
    friend class Connection;
    void writeHead(int status, const QList<Header>& headers, bool chunked, qsizetype length);
    void writeChunks(QList<Reply::Chunk> chunks, bool keepOpen, bool cutAtEnd);
    void finish(bool closeConnection);
    void clientGone();

    Request m_request;
    std::optional<QString> m_user;
    QPointer<Connection> m_connection;
    bool m_begun = false;
    bool m_chunked = false;
    bool m_done = false;
};

} // namespace quorb::standin
