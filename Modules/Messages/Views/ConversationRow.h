#pragma once

#include "Accessibility.h"
#include "PlainButton.h"
#include "SConversation.h"
#include "SPerson.h"
#include "Theme.h"

#include <QString>

#include <optional>

class QLabel;

namespace quorb {
class ElidedLabel;
}

namespace quorb::messages {

class PresenceDot;

// A conversation in the list column: presence dot, name, a one-line preview of the last message
// and the unread count. Open, it sits on a raised surface with an accent bar at its edge, and
// reads as the selected item to a screen reader.
class ConversationRow : public PlainButton, public AccessibleItem {
    Q_OBJECT
public:
    // The peer's display name, else the former peer's, else "Former friend".
    static QString name(const SConversation& c);
    // "No messages yet", "Deleted", or "You: " for my own last message followed by the first
    // non-empty line of its own words (a reply's quote left out).
    static QString preview(const SConversation& c, const std::optional<QString>& mySubject);
    // The count on the row's face: "99+" from 100 on.
    static QString unreadFace(qint64 unread);
    // The accessible name: name, preview and the full unread count.
    static QString spoken(const QString& name, const QString& preview, qint64 unread);

    ConversationRow(const Theme& theme, QWidget* parent = nullptr);

    void set(const SConversation& c, const std::optional<QString>& mySubject, const QString& status,
             bool open);

    bool isOpen() const { return m_open; }
    ElidedLabel* nameLabel() const { return m_name; }
    QLabel* previewLabel() const { return m_preview; }
    QLabel* unreadLabel() const { return m_unread; }
    PresenceDot* dot() const { return m_dot; }

    bool itemSelected() const override { return m_open; }
    void activateItem() override { click(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    bool m_open = false;
    PresenceDot* m_dot;
    ElidedLabel* m_name;
    QLabel* m_preview;
    QLabel* m_unread;
};

} // namespace quorb::messages
