/*
 * Each proposed redirect goes through RedirectPolicy: an allowed one is answered with
 * redirectAllowed(), while the first refused one has its reply copied and then aborted.
 */
#include "RedirectGuard.h"

#include "RedirectPolicy.h"

#include <QNetworkReply>

namespace quorb {

RedirectGuard* RedirectGuard::watch(QNetworkReply* reply, const QByteArray& method,
                                    const ServiceOrigin& origin) {
    return new RedirectGuard(reply, method, origin);
}

RedirectGuard::RedirectGuard(QNetworkReply* reply, QByteArray method, ServiceOrigin origin)
    : QObject(reply)
    , m_reply(reply)
    , m_method(std::move(method))
    , m_origin(std::move(origin))
    , m_url(reply->url()) {
    connect(reply, &QNetworkReply::redirected, this, &RedirectGuard::onRedirected);
}

void RedirectGuard::onRedirected(const QUrl& to) {
    if (m_refused)
        return;
    if (RedirectPolicy::allows(QString::fromLatin1(m_method), to, m_origin)) {
        m_url = to;
        Q_EMIT m_reply->redirectAllowed();
        return;
    }
    // Set, like the copies below, before abort(), which closes the reply and emits finished() at
    // once: handlers of that signal already find the refusal and its details.
    m_refused = true;
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_headers = m_reply->rawHeaderPairs();
    m_body = m_reply->readAll();
    m_reply->abort();
}

} // namespace quorb
