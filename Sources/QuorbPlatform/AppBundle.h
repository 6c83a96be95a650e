#pragma once

#include <QString>

namespace quorb {

// Where the running application lives. An installed application is a self-contained folder
// whose name ends in ".app" (the executable in its bin/ folder); run from anywhere else (the
// build tree, a plain prefix) it is not an application bundle.
namespace AppBundle {

// The folder that holds the application for an executable in `executableFolder`: the parent
// of a "bin" folder, else the executable's own folder.
QString locate(const QString& executableFolder);
// Whether `folder` is an application bundle: its name has the extension "app".
bool isBundle(const QString& folder);

// The running application's folder.
QString current();

} // namespace AppBundle

} // namespace quorb
