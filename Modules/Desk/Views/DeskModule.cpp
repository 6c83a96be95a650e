#include "DeskModule.h"

#include "Placeholder.h"

namespace quorb {

QWidget* DeskModule::root(const ModuleContext& context, QWidget* parent) const {
    // The conversation screen is not part of this build yet.
    return makePlaceholder(title(),
                           {QStringLiteral("The Desk screen is not part of this build yet.")},
                           context.theme(), parent);
}

} // namespace quorb
