#include "DeskModule.h"

#include "ComposeActivity.h"
#include "DeskCache.h"
#include "DeskSignIn.h"
#include "DeskView.h"
#include "Notifier.h"

#include <QPointer>

namespace quorb::desk {

namespace {
QPointer<Notifier>& notifierSlot() {
    static QPointer<Notifier> notifier;
    return notifier;
}
QPointer<ComposeActivity>& activitySlot() {
    static QPointer<ComposeActivity> activity;
    return activity;
}
} // namespace

DeskModule::DeskModule()
    : QuorbModule(QStringLiteral("desk"), QStringLiteral("Desk"),
                  QStringLiteral("bubble.left.and.text.bubble.right"))
    , m_cache(std::make_unique<DeskCache>()) {}

DeskModule::~DeskModule() = default;

QWidget* DeskModule::root(const ModuleContext& context, QWidget* parent) const {
    DeskView::Services services;
    services.cache = m_cache.get();
    services.notifier = notifierSlot();
    services.activity = activitySlot();
    if (m_signIn) {
        services.skills = &m_signIn->skills();
        services.drafts = &m_signIn->drafts();
    }
    return new DeskView(context, std::move(services), parent);
}

void DeskModule::setNotifier(Notifier* notifier) {
    notifierSlot() = notifier;
}

void DeskModule::setComposeActivity(ComposeActivity* activity) {
    activitySlot() = activity;
}

std::unique_ptr<ModuleSignIn> DeskModule::signIn(const ModuleContext& context,
                                                 const SignInServices& services) const {
    auto signIn = std::make_unique<DeskSignIn>(context, services, *m_cache);
    m_signIn = signIn.get();
    return signIn;
}

void DeskModule::signedOut() const {
    m_cache->clearAll();
}

} // namespace quorb::desk
