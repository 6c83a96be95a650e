#pragma once

#include "QuorbError.h"
#include "QuorbSession.h"
#include "ServiceOrigin.h"
#include "SessionStore.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quorb {

// The session that talks to the service over HTTPS. It keeps the session cookie itself (no
// cookie jar, no cache), sends it with every request, adds the origin and request header the
// service demands of POST requests, takes changed cookies from the service's own replies only,
// and maps error replies to `QuorbError`.
class LiveSession : public QuorbSession {
    Q_OBJECT
public:
    // Transfer time-outs: a transfer that moves no data for this long fails.
    struct Timeouts {
        int manager = 40'000;
        int request = 60'000; // get, post, the account calls and event streams
        int upload = 120'000;
    };

    explicit LiveSession(SessionStore store = SessionStore(),
                         ServiceOrigin origin = ServiceOrigin::current(),
                         QObject* parent = nullptr);
    LiveSession(SessionStore store, ServiceOrigin origin, Timeouts timeouts,
                QObject* parent = nullptr);
    ~LiveSession() override;

    bool isMock() const override { return false; }
    // The stored token is read in the background from the start: the secret store may take
    // its time (an unlock prompt), and nothing on the interface thread waits for it.
    QCoro::Task<void> ready() override;
    bool hasSession() const override { return m_token.has_value(); }
    QCoro::Task<LoginResult> login(QString username, QString password) override;
    QCoro::Task<SigninState> signinStatus() override;
    QCoro::Task<Account> account() override;
    void logout() override;

    // "https://host[:port]": the service's origin, also sent as the Origin header.
    QString base() const { return m_origin.base(); }
    const ServiceOrigin& origin() const { return m_origin; }

    // Whether `value` may stand in a Cookie header as it is (the cookie-octets of RFC 6265:
    // printable ASCII without white space, '"', ',', ';' and '\'). Anything else is no token.
    static bool isCookieValue(const QByteArray& value);

Q_SIGNALS:
    // The stored token has been read.
    void restored();

protected:
    QCoro::Task<QByteArray> getImpl(QString path, QueryItems query, CancelToken cancel) override;
    QCoro::Task<QByteArray> postImpl(QString path, QJsonObject body, CancelToken cancel) override;
    LineStream linesImpl(QString path, QueryItems query) override;
    QCoro::Task<QByteArray> uploadImpl(QString path, QueryItems query, QByteArray data,
                                       CancelToken cancel) override;

private:
    QCoro::Task<void> restore();

    struct Reply {
        int status = 0;
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };

    // The request for `method` `path`; throws `server("Bad address.")`. With `oldToken` it
    // carries that session cookie alone.
    QNetworkRequest request(const QByteArray& method, const QString& path, const QueryItems& query,
                            const std::optional<QString>& oldToken = std::nullopt) const;
    // Sends and waits for the whole reply; transport failures and cancellation throw.
    QCoro::Task<Reply> send(QNetworkRequest request, QByteArray method, QByteArray body,
                            CancelToken cancel);
    // The pieces of a body as one, joined on a worker when they are many bytes.
    static QCoro::Task<QByteArray> joined(QList<QByteArray> pieces);
    // The exchange of get, post, upload and the account calls: cookies, then the status.
    QCoro::Task<QByteArray> exchange(QNetworkRequest request, QByteArray method, QByteArray body,
                                     CancelToken cancel);

    void takeCookies(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers);
    QuorbError failure(int status, const QByteArray& body) const;

    SessionStore m_store;
    ServiceOrigin m_origin;
    Timeouts m_timeouts;
    QNetworkAccessManager* m_manager;
    std::optional<QString> m_token;       // value of "__Host-quorb"
    std::optional<QString> m_signinToken; // value of "__Host-quorb-signin", memory only
    // Advanced by every sign-out: replies to requests started before it take no cookies.
    quint64 m_epoch = 0;
    bool m_restoring = false;
};

} // namespace quorb
