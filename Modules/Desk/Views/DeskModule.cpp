/*
 * Connects Desk to the shell: it builds the screen for a context and the sign-in object, and hands
 * the screen what both share. The hooks are const, so the pointers they set are mutable. `root`
 * reads those pointers once, so the notifier, the activity flag and the sign-in have to be set
 * before it to reach that screen.
 */
#include "DeskModule.h"

#include "ComposeActivity.h"
#include "DeskCache.h"
#include "DeskSignIn.h"
#include "DeskView.h"
#include "Notifier.h"

#include <QPointer>

namespace quorb::desk {

DeskModule::DeskModule()
    : QuorbModule(QStringLiteral("desk"), QStringLiteral("Desk"),
                  QStringLiteral("bubble.left.and.text.bubble.right"))
    , m_cache(std::make_unique<DeskCache>()) {}

DeskModule::~DeskModule() = default;

QWidget* DeskModule::root(const ModuleContext& context, QWidget* parent) const {
    DeskView::Services services;
    services.cache = m_cache.get();
    services.notifier = m_notifier;
    services.activity = m_activity;
    // Without a living sign-in the screen gets no skills, drafts or sample from here.
    if (m_signIn) {
        services.skills = &m_signIn->skills();
        services.drafts = &m_signIn->drafts();
        services.api = m_signIn->sample();
    }
    return new DeskView(context, std::move(services), parent);
}

void DeskModule::setNotifier(Notifier* notifier) const {
    m_notifier = notifier;
}

void DeskModule::setComposeActivity(ComposeActivity* activity) const {
    m_activity = activity;
}

const DeskModule* DeskModule::find(const QList<const QuorbModule*>& modules) {
    for (const QuorbModule* module : modules) {
        if (const auto* desk = dynamic_cast<const DeskModule*>(module))
            return desk;
    }
    return nullptr;
}

std::unique_ptr<ModuleSignIn> DeskModule::signIn(const ModuleContext& context,
                                                 const SignInServices& services) const {
    auto signIn = std::make_unique<DeskSignIn>(context, services, *m_cache);
    // The caller owns the sign-in; the module only watches it through a `QPointer`, which turns
    // null when the object is destroyed.
    m_signIn = signIn.get();
    return signIn;
}

void DeskModule::signedOut() const {
    m_cache->clearAll();
}

} // namespace quorb::desk
