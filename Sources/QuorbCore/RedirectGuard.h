#pragma once

#include "ServiceOrigin.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

class QNetworkReply;

namespace quorb {

// Applies the redirect policy to every redirect one reply proposes. The reply's request must
// use Qt's user-verified redirect policy. An allowed redirect is followed; at a refused one the
// reply is stopped before anything is sent to the new address, and the redirect reply itself
// (kept here) counts as the final reply.
class RedirectGuard : public QObject {
    Q_OBJECT
public:
    // Watches `reply` (the guard becomes its child). `method` is the method of the original
    // request; empty counts as GET.
    static RedirectGuard* watch(QNetworkReply* reply, const QByteArray& method,
                                const ServiceOrigin& origin);

    bool refused() const { return m_refused; }
    // The address that answered last: at a refusal, the one that sent the redirect.
    const QUrl& url() const { return m_url; }
    // The refused redirect reply: its status and headers. Qt hands over no body of a redirect
    // reply, so `body()` is empty unless some arrived before the redirect was announced.
    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    const QByteArray& body() const { return m_body; }

private:
    RedirectGuard(QNetworkReply* reply, QByteArray method, ServiceOrigin origin);
    void onRedirected(const QUrl& to);

    QNetworkReply* m_reply;
    QByteArray m_method;
    ServiceOrigin m_origin;
    QUrl m_url;
    bool m_refused = false;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
};

} // namespace quorb
