#pragma once

#include "QuorbModule.h"

namespace quorb::lecture {

// Lecture in the shell's module registry: listed for admins and for accounts whose apps
// contain "lecture"; its root view is the Lecture screen over the application's controller.
class LectureModule : public QuorbModule {
public:
    LectureModule()
        : QuorbModule(QStringLiteral("lecture"), QStringLiteral("Lecture"),
                      QStringLiteral("waveform")) {}

    bool available(const Account& account) const override;
    QWidget* root(const ModuleContext& context, QWidget* parent) const override;
};

} // namespace quorb::lecture
