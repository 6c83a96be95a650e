#pragma once

#include "QuorbModule.h"

#include <QPointer>

#include <memory>

namespace quorb {
class ComposeActivity;
class Notifier;
} // namespace quorb

namespace quorb::desk {

class DeskCache;
class DeskSignIn;

// Desk as the shell hosts it: for accounts whose apps contain "desk". It owns the page cache
// for the program's life; each sign-in gets a `DeskSignIn`.
class DeskModule : public QuorbModule {
public:
    DeskModule();
    ~DeskModule() override;

    QWidget* root(const ModuleContext& context, QWidget* parent) const override;
    std::unique_ptr<ModuleSignIn> signIn(const ModuleContext& context,
                                         const SignInServices& services) const override;
    // Deletes every user's cached pages.
    void signedOut() const override;

    DeskCache& pageCache() const { return *m_cache; }

    // Where the screens post notifications for the lead's new messages: the application's
    // notifier, handed over once it exists.
    void setNotifier(Notifier* notifier) const;
    // The application's flag for unsent drafts, raised by the screens' compose bars.
    void setComposeActivity(ComposeActivity* activity) const;

    // The Desk module among the shell's modules, if any.
    static const DeskModule* find(const QList<const QuorbModule*>& modules);

private:
    std::unique_ptr<DeskCache> m_cache;
    // The sign-in whose skills and drafts the screens use.
    mutable QPointer<DeskSignIn> m_signIn;
    mutable QPointer<Notifier> m_notifier;
    mutable QPointer<ComposeActivity> m_activity;
};

} // namespace quorb::desk
