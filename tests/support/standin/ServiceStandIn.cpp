/*
 * Serves HTTPS on the loopback address and answers from tables that tests can fill. The
 * constructor installs the route sets, start() opens the listener, and accept() makes a Connection
 * for each socket. dispatch() takes one exchange through fixed stages: record it, find its user,
 * check a POST's origin, try the scripts, then the routes. Sessions are a map from token to user,
 * which the cookie of each request is looked up in.
 */
#include "ServiceStandIn.h"

#include "StandInCertificate.h"
#include "StandInConnection.h"
#include "StandInRouteSets.h"

#include <QRandomGenerator>
#include <QSslServer>
#include <QSslSocket>

namespace quorb::standin {

namespace {
// Drops one leading slash, so that "/account/api/me" and "account/api/me" name the same path for
// routes, scripts and lookups in the records.
QString normalised(const QString& path) {
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}
} // namespace

ServiceStandIn::ServiceStandIn(QObject* parent)
    : QObject(parent) {
    installRouteSets(*this);
}

ServiceStandIn::~ServiceStandIn() = default;

bool ServiceStandIn::start(quint16 port) {
    return start(port, StandInCertificate::shared());
}

bool ServiceStandIn::start(quint16 port, const StandInCertificate& certificate) {
    if (!certificate.isValid()) {
        m_error = certificate.error;
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate.certificate);
    configuration.setPrivateKey(certificate.key);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    m_server = new QSslServer(this);
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &ServiceStandIn::accept);
    // With port 0 the system picks a free port; port() then reads the real one back from the
    // server, so URLs are right only after this call.
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 ServiceStandIn::port() const {
    return m_server ? m_server->serverPort() : 0;
}

QString ServiceStandIn::hostAndPort() const {
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QString ServiceStandIn::origin() const {
    return QStringLiteral("https://") + hostAndPort();
}

QUrl ServiceStandIn::url(const QString& path) const {
    return QUrl(origin() + QLatin1Char('/') + normalised(path));
}

void ServiceStandIn::accept() {
    // Takes every waiting connection, since several may be queued by the time the signal is
    // handled.
    while (m_server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server->nextPendingConnection());
        if (socket)
            new Connection(socket, this);
    }
}

void ServiceStandIn::addRoute(const QByteArray& method, const QString& path, Handler handler,
                              Access access) {
    Route route;
    route.method = method;
    route.path = normalised(path);
    if (route.path.endsWith(QLatin1Char('*'))) {
        route.prefix = true;
        route.path.chop(1);
    }
    route.handler = std::move(handler);
    route.access = access;
    for (Route& existing : m_routes) {
        if (existing.method == route.method && existing.path == route.path &&
            existing.prefix == route.prefix) {
            existing = std::move(route);
            return;
        }
    }
    m_routes.append(std::move(route));
}

void ServiceStandIn::script(const QByteArray& method, const QString& path, Reply reply, int times) {
    // A stored zero would never run out, because dispatch() counts down only from values above
    // zero.
    if (times == 0)
        return;
    m_scripts.append({method, normalised(path), std::move(reply), times});
}

void ServiceStandIn::clearScripts() {
    m_scripts.clear();
}

QByteArray ServiceStandIn::createSession(const QString& user) {
    QByteArray token;
    // Four 32-bit numbers of eight hex digits each make 32 characters. The padding keeps the
    // length fixed: 0x1f becomes "0000001f".
    for (int i = 0; i < 4; ++i)
        token +=
            QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
    m_sessions.insert(token, user);
    return token;
}

void ServiceStandIn::endSession(const QByteArray& token) {
    m_sessions.remove(token);
}

// A missing cookie and a token that is unknown or already ended give the same empty result.
std::optional<QString> ServiceStandIn::userFor(const Request& request) const {
    const auto token = request.cookie(sessionCookie);
    if (!token)
        return std::nullopt;
    const auto it = m_sessions.constFind(*token);
    if (it == m_sessions.constEnd())
        return std::nullopt;
    return it.value();
}

QList<Request> ServiceStandIn::requests(const QString& path) const {
    const QString wanted = normalised(path);
    QList<Request> result;
    for (const Request& r : m_requests)
        if (r.path == wanted)
            result.append(r);
    return result;
}

std::optional<Request> ServiceStandIn::lastRequest(const QString& path) const {
    const QString wanted = normalised(path);
    // Searches from the newest request backwards; an empty path accepts the first one seen, which
    // is the latest of all.
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it)
        if (wanted.isEmpty() || it->path == wanted)
            return *it;
    return std::nullopt;
}

void ServiceStandIn::clearRecords() {
    m_requests.clear();
    m_abandoned.clear();
}

void ServiceStandIn::dispatch(Exchange& exchange) {
    const Request& request = exchange.request();
    // Recorded before any check, so requests that are refused below show up in requests() too.
    m_requests.append(request);
    exchange.setUser(userFor(request));
    Q_EMIT requestReceived(request);

    // The service refuses every POST that does not come from its own pages or client.
    if (request.method == "POST" && (request.header("Origin") != origin().toUtf8() ||
                                     request.header("X-Quorb-Request") != "1")) {
        exchange.respond(Reply::error(403, QStringLiteral("bad_origin"),
                                      QStringLiteral("This request didn't come from Quorb.")));
        return;
    }

    // Scripts are tried in the order they were added, and the first match answers. One with
    // `times` 2 serves two requests, then a later script for the same method and path takes its
    // turn; a negative count never runs out and hides those behind it.
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        Script& script = m_scripts[i];
        if (script.method != request.method || script.path != request.path)
            continue;
        // The reply is copied first because removeAt() below destroys the script that `script`
        // refers to.
        Reply reply = script.reply;
        if (script.times > 0 && --script.times == 0)
            m_scripts.removeAt(i);
        exchange.respond(std::move(reply));
        return;
    }

    // An exact route beats any prefix, and among prefixes the longest wins, whatever the order of
    // the table. For "files/a/b", "files/a/" with 8 characters beats "files/" with 6.
    const Route* best = nullptr;
    for (const Route& route : m_routes) {
        if (route.method != request.method)
            continue;
        const bool matches =
            route.prefix ? request.path.startsWith(route.path) : request.path == route.path;
        if (matches && (!best || (!route.prefix && best->prefix) ||
                        (route.prefix == best->prefix && route.path.size() > best->path.size())))
            best = &route;
    }
    if (!best) {
        exchange.respond(
            Reply::error(404, QStringLiteral("not_found"), QStringLiteral("Nothing is here.")));
        return;
    }
    // Checked only once a route is found: an unknown path gives 404 even without a session.
    if (best->access == Access::session && !exchange.user()) {
        exchange.respond(Reply::error(401, QStringLiteral("not_signed_in"),
                                      QStringLiteral("Sign in to continue.")));
        return;
    }
    const Handler handler = best->handler; // a handler may change the route table
    handler(exchange);
}

} // namespace quorb::standin
