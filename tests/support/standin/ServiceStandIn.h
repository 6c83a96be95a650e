#pragma once

#include "StandInCertificate.h"
#include "StandInExchange.h"
#include "StandInReply.h"
#include "StandInRequest.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

class QSslServer;

namespace quorb::standin {

class Connection;

// The service as tests (and manual runs) see it: HTTPS on 127.0.0.1 with a throw-away
// certificate. It checks what the service checks (the origin and request header of every
// POST, the session cookie of authenticated routes), answers from its route table, lets a
// test script any reply, and records every request it receives.
//
// Route sets in their own source files join every stand-in through QUORB_STANDIN_ROUTES
// (StandInRouteSets.h); their state lives in `part<T>()`.
class ServiceStandIn : public QObject {
    Q_OBJECT
public:
    enum class Access {
        open,   // anyone
        session // a live session cookie, else 401
    };
    using Handler = std::function<void(Exchange&)>;

    explicit ServiceStandIn(QObject* parent = nullptr);
    ~ServiceStandIn() override;

    // Listens on 127.0.0.1 at `port` (0: an ephemeral one) with the process's throw-away
    // certificate. False, with `errorString()`, when the certificate cannot be made or the
    // port cannot be opened.
    bool start(quint16 port = 0);
    bool start(quint16 port, const StandInCertificate& certificate);
    QString errorString() const { return m_error; }
    quint16 port() const;
    // "127.0.0.1:<port>": the value for QUORB_HOST.
    QString hostAndPort() const;
    // "https://127.0.0.1:<port>": what a POST's Origin header must be.
    QString origin() const;
    QUrl url(const QString& path) const;

    // Routes. `path` has no leading "/"; one ending in "*" matches every path that starts
    // with the text before it. A later route for the same method and path replaces an earlier.
    void addRoute(const QByteArray& method, const QString& path, Handler handler,
                  Access access = Access::session);

    // The next `times` requests to `method` `path` (exact path; `times` < 0: all of them)
    // get `reply`, before any route; the origin check of POST requests still comes first.
    void script(const QByteArray& method, const QString& path, Reply reply, int times = 1);
    void clearScripts();

    // Sessions: the value of the "__Host-quorb" cookie names the user.
    QByteArray createSession(const QString& user);
    void endSession(const QByteArray& token);
    std::optional<QString> userFor(const Request& request) const;
    bool isLiveSession(const QByteArray& token) const { return m_sessions.contains(token); }

    // What was received, in order.
    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString& path) const;
    std::optional<Request> lastRequest(const QString& path = {}) const;
    int requestCount() const { return int(m_requests.size()); }
    // Ids of requests whose client went away before their reply ended.
    QList<int> abandoned() const { return m_abandoned; }
    void clearRecords();

    // State shared by the routes of one route set, made on first use.
    template <typename T> T& part() {
        auto& slot = m_parts[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    static constexpr const char* sessionCookie = "__Host-quorb";
    static constexpr const char* signinCookie = "__Host-quorb-signin";

Q_SIGNALS:
    void requestReceived(const quorb::standin::Request& request);

private:
    friend class Connection;
    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        Handler handler;
        Access access = Access::session;
    };
    struct Script {
        QByteArray method;
        QString path;
        Reply reply;
        int times = 1;
    };

    void accept();
    int nextRequestId() { return ++m_lastId; }
    void dispatch(Exchange& exchange);
    void noteAbandoned(int id) { m_abandoned.append(id); }

    QSslServer* m_server = nullptr;
    QString m_error;
    QList<Route> m_routes;
    QList<Script> m_scripts;
    QHash<QByteArray, QString> m_sessions;
    QList<Request> m_requests;
    QList<int> m_abandoned;
    int m_lastId = 0;
    std::map<std::type_index, std::shared_ptr<void>> m_parts;
};

} // namespace quorb::standin
