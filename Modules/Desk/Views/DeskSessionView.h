#pragma once

#include "DeskSession.h"
#include "ModuleContext.h"

class QWidget;

namespace quorb::desk {

// The read-only view of one agent session's conversation, for the shell's detail column.
QWidget* deskSessionView(const DeskSession& session, const ModuleContext& context, QWidget* parent);

} // namespace quorb::desk
