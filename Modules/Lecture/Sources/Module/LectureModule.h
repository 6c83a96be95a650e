#pragma once

#include "QuorbModule.h"

#include <QPointer>

namespace quorb::lecture {

class LectureController;

// Lecture in the shell's module registry: listed for admins and for accounts whose apps
// contain "lecture"; its root view is the Lecture screen over the application's controller.
class LectureModule : public QuorbModule {
public:
    LectureModule()
        : QuorbModule(QStringLiteral("lecture"), QStringLiteral("Lecture"),
                      QStringLiteral("waveform")) {}

    bool available(const Account& account) const override;
    QWidget* root(const ModuleContext& context, QWidget* parent) const override;

    // The application's controller, handed over once it exists; without one the screen says
    // Lecture is not running.
    void setController(LectureController* controller) const;

    // The Lecture module among the shell's modules, if any.
    static const LectureModule* find(const QList<const QuorbModule*>& modules);

private:
    mutable QPointer<LectureController> m_controller;
};

} // namespace quorb::lecture
