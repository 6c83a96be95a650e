/*
 * Decides which accounts see Lecture and builds its screen: find() picks the module out of the
 * shell's list, setController() stores the controller, and root() reads it.
 */
#include "LectureModule.h"

#include "LectureView.h"
#include "ModuleController.h"
#include "Placeholder.h"
#include "Theme.h"

namespace quorb::lecture {

bool LectureModule::available(const Account& account) const {
    if (account.flags.value(QStringLiteral("admin"), false))
        return true;
    return account.apps.contains(id());
}

QWidget* LectureModule::root(const ModuleContext& context, QWidget* parent) const {
    // The QPointer also turns null once the controller is destroyed.
    if (!m_controller) {
        // Only a shell without the Lecture controller gets here.
        return makePlaceholder(title(), {QStringLiteral("Lecture is not running in this build.")},
                               context.theme(), parent);
    }
    return new LectureView(*m_controller, context.theme(), parent);
}

// Const because find() yields a const module, hence the mutable pointer. Call it before root(): a
// placeholder already returned is not replaced.
void LectureModule::setController(LectureController* controller) const {
    m_controller = controller;
}

const LectureModule* LectureModule::find(const QList<const QuorbModule*>& modules) {
    for (const QuorbModule* module : modules) {
        if (const auto* lecture = dynamic_cast<const LectureModule*>(module))
            return lecture;
    }
    return nullptr;
}

} // namespace quorb::lecture
