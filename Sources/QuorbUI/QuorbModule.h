#pragma once

#include "Account.h"
#include "ModuleContext.h"

#include <QString>

class QWidget;

namespace quorb {

// A feature module as the shell sees it: its sidebar row, who may use it and its root view.
// Making a module has no side effects; the shell makes its modules once.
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

private:
    QString id_;
    QString title_;
    QString symbol_;
};

} // namespace quorb
