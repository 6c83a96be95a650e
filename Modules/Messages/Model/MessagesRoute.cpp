/*
 * Holds the conversation waiting to be opened and signals only real changes, so reopening a link
 * still pending emits nothing.
 */
#include "MessagesRoute.h"

#include "Inbox.h"

namespace quorb::messages {

void MessagesRoute::setPending(std::optional<QString> pending) {
    if (pending == m_pending)
        return;
    m_pending = std::move(pending);
    Q_EMIT pendingChanged();
}

void MessagesRoute::open(const QUrl& url) {
    setPending(Inbox::conversation(url).value_or(QString()));
}

} // namespace quorb::messages
