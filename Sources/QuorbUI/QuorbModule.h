#pragma once

#include "Account.h"
#include "ContinuousClock.h"
#include "ModuleContext.h"
#include "ModuleSignIn.h"

#include <QString>

#include <memory>

class QWidget;

namespace quorb {

class ReduceMotion;

// What the shell hands a module's sign-in besides the context: the pace of its polls and
// rotations and the reduce-motion setting (none: the desktop's). Tests pass their own.
struct SignInServices {
    SleepFn sleep = ContinuousClock::sleeper();
    ReduceMotion* motion = nullptr;
};

// A feature module as the shell sees it: its sidebar row, who may use it, its root view and its
// life across sign-ins. Making a module has no side effects; the shell makes its modules once.
class QuorbModule {
public:
    QuorbModule(QString id, QString title, QString symbol)
        : id_(std::move(id))
        , title_(std::move(title))
        , symbol_(std::move(symbol)) {}
    virtual ~QuorbModule() = default;

    // Also the sidebar row's selection tag. Distinct between modules.
    const QString& id() const { return id_; }
    const QString& title() const { return title_; }
    // A symbol name of `SymbolImage`, the sidebar row's icon.
    const QString& symbol() const { return symbol_; }

    // The app id an account must hold for the default availability; by default `id()`.
    virtual QString requiresApp() const { return id_; }
    // By default: the account's apps contain `requiresApp()`, compared exactly.
    virtual bool available(const Account& account) const {
        return account.apps.contains(requiresApp());
    }
    // The view that fills the shell's detail column while the module is selected.
    virtual QWidget* root(const ModuleContext& context, QWidget* parent) const = 0;

    // The width below which a column of running text stops reading well.
    static constexpr int readingWidth = 320;
    // The least width of the detail column at which the module's screen reads well: its fixed
    // columns and a column of running text. Where the window leaves less beside the sidebar, the
    // shell folds the sidebar away.
    virtual int leastDetailWidth() const { return readingWidth; }

    // The module's life for one sign-in of an account it is available to (see `ModuleSignIn`);
    // none when it keeps nothing per sign-in. The shell deletes it at sign-out.
    virtual std::unique_ptr<ModuleSignIn> signIn(const ModuleContext& context,
                                                 const SignInServices& services) const {
        Q_UNUSED(context);
        Q_UNUSED(services);
        return nullptr;
    }
    // The module's sign-out effects: forgets what it keeps on disk for the account (caches,
    // outboxes). Runs at every assignment of the signed-out phase, for every module in registry
    // order, also when no one was signed in: a run that starts signed out clears what an
    // earlier run left. Never fails visibly.
    virtual void signedOut() const {}

private:
    QString id_;
    QString title_;
    QString symbol_;
};

} // namespace quorb
