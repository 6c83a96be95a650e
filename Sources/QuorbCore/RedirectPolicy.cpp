/*
 * Decides by plain comparison with a service origin, the current one when the caller gives none;
 * `allows` checks the method, then leaves the target to `trusts`.
 */
#include "RedirectPolicy.h"

namespace quorb::RedirectPolicy {

bool trusts(const QUrl& url, const ServiceOrigin& origin) {
    if (url.isEmpty() || !url.isValid() || origin.host.isEmpty())
        return false;
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host();
    if (host.isEmpty() || host != origin.host)
        return false;
    // A link without a port counts as 443, so it fails against an origin on 8443, where only an
    // explicit :8443 passes.
    return url.port(443) == origin.port;
}

bool trusts(const QUrl& url) {
    return trusts(url, ServiceOrigin::current());
}

bool allows(const QString& method, const QUrl& to, const ServiceOrigin& origin) {
    if (to.isEmpty())
        return false;
    const QString verb = method.isEmpty() ? QStringLiteral("GET") : method.toUpper();
    if (verb != QLatin1String("GET"))
        return false;
    return trusts(to, origin);
}

bool allows(const QString& method, const QUrl& to) {
    return allows(method, to, ServiceOrigin::current());
}

} // namespace quorb::RedirectPolicy
