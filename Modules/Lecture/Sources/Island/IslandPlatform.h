#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorb::lecture {

// The island follows the pointer and drags of every application through the X server, which a
// Wayland session offers only through XWayland. So that it shows with no setting from the user,
// the application asks Qt for X11 when it starts on Wayland with Lecture switched on.
namespace IslandPlatform {

// The platform to ask Qt for, or nothing to leave Qt's own choice: "xcb;wayland" (X11 first,
// Wayland where X11 fails) on a Wayland session that has XWayland (DISPLAY is set), with
// Lecture on, when neither the environment nor the command line names a platform.
std::optional<QByteArray> choose(const std::function<QByteArray(const char*)>& environment,
                                 const QStringList& arguments, bool lectureOn);

// The arguments the application object is made with: the program's own, with "-platform" and
// the chosen platform after the program's name. The choice stays inside this process: the
// environment, which the tools, xdg-open and a relaunched Quorb inherit, is left as it is, and
// Qt takes the two arguments out of the ones the application reads.
class StartArguments {
public:
    // With this process's environment and the Lecture switch as stored. Made before the
    // application object exists.
    StartArguments(int argc, char** argv);
    StartArguments(int argc, char** argv, const std::function<QByteArray(const char*)>& environment,
                   bool lectureOn);
    StartArguments(const StartArguments&) = delete;
    StartArguments& operator=(const StartArguments&) = delete;

    // For the application object, which keeps both for its life.
    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }
    // What `choose` gave; nothing when the arguments are the program's own.
    const std::optional<QByteArray>& platform() const { return m_platform; }
    // Whether a start with Lecture switched on would ask for XWayland here.
    bool x11WithLectureOn() const { return m_x11WithLectureOn; }

private:
    std::vector<QByteArray> m_arguments;
    std::vector<char*> m_pointers;
    int m_argc = 0;
    std::optional<QByteArray> m_platform;
    bool m_x11WithLectureOn = false;
};

// Whether quitting and starting Quorb again would show the island, which cannot show in this
// run: Lecture was off when it started, so it did not start on XWayland, as a start with Lecture
// on would. False until the application's start arguments were made.
bool restartShowsIsland();

} // namespace IslandPlatform

} // namespace quorb::lecture
