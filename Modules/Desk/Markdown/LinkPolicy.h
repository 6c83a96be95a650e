#pragma once

#include <QString>
#include <QUrl>

namespace quorb::desk {

// Links in message text come from the service and other people: only web and mail links may be
// opened; file:, custom handlers and anything else do nothing.
bool isOpenableLink(const QUrl& url);
bool isOpenableLink(const QString& href);

} // namespace quorb::desk
