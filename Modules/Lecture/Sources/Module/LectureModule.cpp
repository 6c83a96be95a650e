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
    Q_UNUSED(context);
    LectureController* lecture = LectureController::shared();
    if (!lecture) {
        // Only a shell without the Lecture controller gets here.
        return makePlaceholder(title(), {QStringLiteral("Lecture is not running in this build.")},
                               Theme::standard(), parent);
    }
    return new LectureView(*lecture, Theme::standard(), parent);
}

} // namespace quorb::lecture
