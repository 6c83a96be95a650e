#pragma once

#include "DeskDrafts.h"
#include "DeskSkills.h"
#include "ModuleContext.h"
#include "ModuleSignIn.h"
#include "QuorbModule.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>

namespace quorb {
class ReduceMotion;
}

namespace quorb::desk {

class DeskAPI;
class DeskCache;

// Desk during one sign-in: the skills catalogue, the unsent compose texts and the page cache
// the conversation writes through, the offline sample service of a mock session, the sidebar's
// sessions section and its footer's tips and usage meter. Made by `DeskModule` when a Desk account
// signs in; everything it holds goes with it at sign-out, so the next account never sees the
// previous one's skills or drafts.
class DeskSignIn : public ModuleSignIn {
    Q_OBJECT
public:
    // `cache` is the module's page cache and must outlive the object.
    DeskSignIn(ModuleContext context, SignInServices services, DeskCache& cache,
               QObject* parent = nullptr);

    const ModuleContext& context() const { return m_context; }
    DeskSkills& skills() { return m_skills; }
    DeskCache& pageCache() const { return m_cache; }
    // Unsent compose text (and a queued message's edit) per speaker name, so that a draft
    // survives the Desk screen being rebuilt while the user stays signed in.
    DeskDrafts& drafts() { return m_drafts; }
    // The sample Desk service of a mock session, made at sign-in, so that leaving Desk and
    // coming back finds the conversation as the user left it, as a live service would keep it;
    // none for a live session.
    const std::shared_ptr<DeskAPI>& sample() const { return m_sample; }

    // The tips strip, then the usage meter.
    QList<QWidget*> footer(QWidget* parent) override;
    // The agent sessions.
    SidebarSection* sidebar(QWidget* parent) override;

private:
    ModuleContext m_context;
    SignInServices m_services;
    DeskCache& m_cache;
    DeskSkills m_skills;
    DeskDrafts m_drafts;
    std::shared_ptr<DeskAPI> m_sample;
};

} // namespace quorb::desk
