#pragma once

#include "QuorbModule.h"

#include <memory>

namespace quorb::desk {

class DeskCache;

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

private:
    std::unique_ptr<DeskCache> m_cache;
};

} // namespace quorb::desk
