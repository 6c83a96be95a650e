#pragma once

#include "Account.h"
#include "Theme.h"

#include <functional>

namespace quorb {

class QuorbSession;

// What the shell hands a module's root view. Copies share the session object, which the
// application owns for the program's life.
class ModuleContext {
public:
    ModuleContext(QuorbSession* session, Account account, Theme theme,
                  std::function<void()> signedOut)
        : session_(session)
        , account_(std::move(account))
        , theme_(std::move(theme))
        , signedOut_(std::move(signedOut)) {}

    QuorbSession* session() const { return session_; }
    const Account& account() const { return account_; }
    const Theme& theme() const { return theme_; }
    // Signs the user out of the whole application; call it when a service call fails with
    // `QuorbError::notSignedIn()`.
    const std::function<void()>& signedOut() const { return signedOut_; }

private:
    QuorbSession* session_;
    Account account_;
    Theme theme_;
    std::function<void()> signedOut_;
};

} // namespace quorb
