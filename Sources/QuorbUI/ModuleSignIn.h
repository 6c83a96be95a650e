#pragma once

#include <QList>
#include <QObject>

class QWidget;

namespace quorb {

class SidebarSection;

// A module's life during one sign-in. When the user signs in, the shell asks each module the
// account may use for one (`QuorbModule::signIn`), made from the same `ModuleContext` the
// module's views get; at sign-out the shell deletes it. It owns what the module keeps for that
// account while signed in (catalogues, drafts, polls and other work in flight), so none of it
// outlives the sign-in, and it may hand the shell the sidebar pieces the shell hosts for the
// module. What the module keeps on disk per account is forgotten by `QuorbModule::signedOut`.
//
// Main thread only. Its sidebar pieces live in the shell's widgets and may outlive the object by
// a turn of the event loop: they must not rely on it.
class ModuleSignIn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Pieces of the sidebar's footer, above the account button, top to bottom; asked once, when
    // the shell builds its sidebar. The shell takes ownership. None by default.
    virtual QList<QWidget*> footer(QWidget* parent) {
        Q_UNUSED(parent);
        return {};
    }
    // The module's section of the sidebar list, below the module rows; asked once, when the
    // shell builds its sidebar. The shell takes ownership. None by default.
    virtual SidebarSection* sidebar(QWidget* parent) {
        Q_UNUSED(parent);
        return nullptr;
    }
};

} // namespace quorb
