#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QSslSocket;

namespace quorb::standin {

class Exchange;
class ServiceStandIn;

// One client connection: reads HTTP/1.1 requests one after another and hands each to the
// stand-in; the next request is read only once the previous reply has ended.
class Connection : public QObject {
    Q_OBJECT
public:
    Connection(QSslSocket* socket, ServiceStandIn* standIn);
    ~Connection() override;

    QSslSocket* socket() const { return m_socket; }
    bool isConnected() const;
    void writeRaw(const QByteArray& bytes);
    // The current exchange ended; `close` ends the connection too.
    void exchangeDone(bool close);
    // Ends the connection once what was written has gone out.
    void close();

private:
    void readMore();
    void parseNext();
    void fail(int status, const QByteArray& message);
    void gone();

    QSslSocket* m_socket;
    QPointer<ServiceStandIn> m_standIn;
    QByteArray m_buffer;
    QPointer<Exchange> m_current;
    bool m_closing = false;
};

} // namespace quorb::standin
