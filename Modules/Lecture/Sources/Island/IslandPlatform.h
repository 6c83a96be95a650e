#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorb::lecture {

// The island follows the pointer and drags of every application through the X server, which a
// Wayland session offers only through XWayland. So that it shows with no setting from the user,
// the application asks Qt for X11 when it starts on Wayland with Lecture switched on.
namespace IslandPlatform {

// The value for QT_QPA_PLATFORM, or nothing to leave Qt's own choice: "xcb;wayland" (X11 first,
// Wayland where X11 fails) on a Wayland session that has XWayland (DISPLAY is set), with
// Lecture on, when neither the environment nor the command line names a platform.
std::optional<QByteArray> choose(const std::function<QByteArray(const char*)>& environment,
                                 const QStringList& arguments, bool lectureOn);

// Applies `choose` to this process with its environment, its arguments and the Lecture switch
// as stored. Called before the application object exists.
void applyAtStart(int argc, char** argv);

} // namespace IslandPlatform

} // namespace quorb::lecture
