#pragma once

#include "DeskMessage.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace quorb::desk {

// What the Desk compose bar holds, kept per speaker name for one sign-in, so that it outlives
// the Desk screen being rebuilt: the text in the field and, while a queued message is being
// edited, that message and the user's own draft put aside for the edit. Never written to disk.
// Main thread only.
class DeskDrafts : public QObject {
    Q_OBJECT
public:
    struct Draft {
        QString text;
        // The queued message the text replaces when sent.
        std::optional<DeskMessage> editing;
        // The user's own draft while `editing` is set.
        std::optional<QString> stashed;

        friend bool operator==(const Draft&, const Draft&) = default;
    };

    using QObject::QObject;

    Draft value(const QString& me) const { return m_drafts.value(me); }
    // Nothing kept for anyone.
    bool isEmpty() const { return m_drafts.isEmpty(); }
    // What a compose bar holds now.
    void insert(const QString& me, const Draft& draft);
    // A send that failed after its compose bar went away: its text comes back, in front of what
    // was kept since. The text of a failed edit comes back as that edit, the rest put aside.
    // `restored` tells a compose bar shown meanwhile to take the draft again.
    void sendFailed(const QString& me, const QString& text,
                    const std::optional<DeskMessage>& editing);

Q_SIGNALS:
    void restored(const QString& me);

private:
    QHash<QString, Draft> m_drafts;
};

} // namespace quorb::desk
