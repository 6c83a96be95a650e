#pragma once

#include <QString>

namespace quorb::desk {

// What to do with a message waiting in the lead's queue.
enum class QueuedAction {
    remove, // withdraw it
    edit,   // replace its text
    now,    // send it to the lead at once
};

inline QString rawValue(QueuedAction action) {
    switch (action) {
    case QueuedAction::remove:
        return QStringLiteral("remove");
    case QueuedAction::edit:
        return QStringLiteral("edit");
    case QueuedAction::now:
        return QStringLiteral("now");
    }
    return {};
}

} // namespace quorb::desk
