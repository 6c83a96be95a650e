#pragma once

#include "QuorbModule.h"

namespace quorb {

// Desk as the shell hosts it: for accounts whose apps contain "desk".
class DeskModule : public QuorbModule {
public:
    DeskModule()
        : QuorbModule(QStringLiteral("desk"), QStringLiteral("Desk"),
                      QStringLiteral("bubble.left.and.text.bubble.right")) {}

    QWidget* root(const ModuleContext& context, QWidget* parent) const override;
};

} // namespace quorb
