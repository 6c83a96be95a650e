#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorb::messages {

// How the shell hands the conversation of a clicked social notification to the Messages screen.
// One exists for the program's life, owned by the application. Main thread.
class MessagesRoute : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The conversation waiting to be opened: an id, "" for a link that names none, or nothing.
    const std::optional<QString>& pending() const { return m_pending; }
    void setPending(std::optional<QString> pending);

    // Sets `pending` to the link's "conversation" query item, or "" when it has none.
    void open(const QUrl& url);

Q_SIGNALS:
    void pendingChanged();

private:
    std::optional<QString> m_pending;
};

} // namespace quorb::messages
