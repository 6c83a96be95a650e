#include "DeskSessionView.h"

#include "Placeholder.h"

namespace quorb::desk {

QWidget* deskSessionView(const DeskSession& session, const ModuleContext& context,
                         QWidget* parent) {
    // The session's conversation is not shown in this build yet: its name and task only.
    return makePlaceholder(session.name,
                           {session.task.value_or(QString()),
                            QStringLiteral("Its conversation is not shown in this build yet.")},
                           context.theme(), parent);
}

} // namespace quorb::desk
