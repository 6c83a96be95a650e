/*
 * Accepts a link by its scheme plus a non-empty target, refusing invalid URLs.
 */
#include "LinkPolicy.h"

namespace quorb::desk {

bool isOpenableLink(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mail address sits in the path, not the host.
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isOpenableLink(const QString& href) {
    return isOpenableLink(QUrl(href, QUrl::TolerantMode));
}

} // namespace quorb::desk
