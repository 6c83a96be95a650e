// The platform the application asks Qt for, so that the island shows on a Wayland session.
#include "IslandPlatform.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace quorb::lecture;

TEST(IslandPlatform, XWaylandIsChosenOnlyWhereItIsNeededAndNothingElseDecided) {
    using Env = QMap<QByteArray, QByteArray>;
    const Env gnomeWayland{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}};
    const struct {
        const char* name;
        Env env;
        QStringList arguments;
        bool lectureOn;
        std::optional<QByteArray> platform;
    } cases[] = {
        {"Wayland with XWayland, Lecture on", gnomeWayland, {}, true, "xcb;wayland"},
        {"told by the session type",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}},
         {},
         true,
         "xcb;wayland"},
        {"Lecture off", gnomeWayland, {}, false, std::nullopt},
        {"no XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true, std::nullopt},
        {"an X11 session",
         {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}},
         {},
         true,
         std::nullopt},
        {"the user's own choice",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
         {},
         true,
         std::nullopt},
        {"a platform on the command line",
         gnomeWayland,
         {"-platform", "wayland"},
         true,
         std::nullopt},
        {"--platform= on the command line",
         gnomeWayland,
         {"--platform=offscreen"},
         true,
         std::nullopt},
        {"other arguments", gnomeWayland, {"--mock"}, true, "xcb;wayland"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto environment = [&](const char* name) { return c.env.value(name); };
        EXPECT_EQ(IslandPlatform::choose(environment, c.arguments, c.lectureOn), c.platform);
    }
}
