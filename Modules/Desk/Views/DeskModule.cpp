#include "DeskModule.h"

#include "DeskCache.h"
#include "DeskSignIn.h"
#include "Placeholder.h"

namespace quorb::desk {

DeskModule::DeskModule()
    : QuorbModule(QStringLiteral("desk"), QStringLiteral("Desk"),
                  QStringLiteral("bubble.left.and.text.bubble.right"))
    , m_cache(std::make_unique<DeskCache>()) {}

DeskModule::~DeskModule() = default;

QWidget* DeskModule::root(const ModuleContext& context, QWidget* parent) const {
    // The conversation screen is not part of this build yet.
    return makePlaceholder(title(),
                           {QStringLiteral("The Desk screen is not part of this build yet.")},
                           context.theme(), parent);
}

std::unique_ptr<ModuleSignIn> DeskModule::signIn(const ModuleContext& context,
                                                 const SignInServices& services) const {
    return std::make_unique<DeskSignIn>(context, services, *m_cache);
}

void DeskModule::signedOut() const {
    m_cache->clearAll();
}

} // namespace quorb::desk
