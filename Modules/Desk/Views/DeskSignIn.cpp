/*
 * Builds the parts of Desk that belong to one sign-in and hands the sidebar its widgets. The tips
 * strip draws on the skills catalogue held here, while the sessions section gets its own copy of
 * the context.
 */
#include "DeskSignIn.h"

#include "DeskSessionsSection.h"
#include "DeskTips.h"
#include "DeskView.h"
#include "MockDeskAPI.h"
#include "QuorbSession.h"
#include "UsageMeter.h"

namespace quorb::desk {

DeskSignIn::DeskSignIn(ModuleContext context, SignInServices services, DeskCache& cache,
                       QObject* parent)
    : ModuleSignIn(parent)
    , m_context(std::move(context))
    , m_services(std::move(services))
    , m_cache(cache) {
    // `services` has been moved from by now, so the sleep function comes from `m_services`. A live
    // session leaves `m_sample` null.
    if (m_context.session()->isMock())
        m_sample = std::make_shared<MockDeskAPI>(DeskView::sampleCount, m_services.sleep);
}

QList<QWidget*> DeskSignIn::footer(QWidget* parent) {
    QuorbSession& session = *m_context.session();
    return {new DeskTips(session, &m_skills, m_context.theme(), m_services.sleep, parent,
                         m_services.motion),
            new UsageMeter(session, m_context.theme(), m_services.sleep, parent)};
}

SidebarSection* DeskSignIn::sidebar(QWidget* parent) {
    // Its own sessions list, which the section keeps: a section may outlive this object.
    return new DeskSessionsSection(m_context, m_services.sleep, parent);
}

} // namespace quorb::desk
