#pragma once

#include "ServiceOrigin.h"

#include <QString>
#include <QUrl>

namespace quorb {

// Which links belong to the service, and which redirects may be followed. The session cookie
// must never travel anywhere else. Pure functions; an empty or invalid URL counts as none.
namespace RedirectPolicy {

// HTTPS, the service's host exactly, and the service's port (443 when the link gives none).
bool trusts(const QUrl& url, const ServiceOrigin& origin);
bool trusts(const QUrl& url);

// Only GET (any case; none counts as GET) is redirected, and only to a trusted link.
bool allows(const QString& method, const QUrl& to, const ServiceOrigin& origin);
bool allows(const QString& method, const QUrl& to);

} // namespace RedirectPolicy

} // namespace quorb
