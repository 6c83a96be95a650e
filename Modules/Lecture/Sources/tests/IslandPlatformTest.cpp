// The platform the application asks Qt for, so that the island shows on a Wayland session.
#include "IslandPlatform.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorb::lecture;

// Tries the choice by itself, mostly by changing one condition of the first row. A platform is
// named only when the environment tells of Wayland, an X display is there too, Lecture is on, and
// neither the environment nor the arguments already name one.
TEST(IslandPlatform, XWaylandIsChosenOnlyWhereItIsNeededAndNothingElseDecided) {
    using Env = QMap<QByteArray, QByteArray>;
    const Env gnomeWayland{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}};
    const struct {
        const char* name;
        Env env;
        QStringList arguments;
        bool lectureOn;
        // No value leaves the decision to Qt. Qt tries a list with semicolons in order, so wayland
        // remains if xcb cannot start.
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
        // A variable missing from the map comes back as an empty array, so choose sees unset and
        // empty alike here.
        const auto environment = [&](const char* name) { return c.env.value(name); };
        EXPECT_EQ(IslandPlatform::choose(environment, c.arguments, c.lectureOn), c.platform);
    }
}

TEST(IslandPlatform, TheChoiceGoesToTheApplicationObjectAsItsArguments) {
    using Env = QMap<QByteArray, QByteArray>;
    const Env wayland{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}};
    const Env x11{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}};
    const struct {
        const char* name;
        Env env;
        QList<QByteArray> arguments;
        bool lectureOn;
        QList<QByteArray> started;
        // This is independent of lectureOn: in the second row Lecture is off and the arguments
        // stay as they were, yet the answer is true, because the same start with Lecture on would
        // add the platform.
        bool x11WithLectureOn;
    } cases[] = {
        {"Lecture on",
         wayland,
         {"quorb", "--mock"},
         true,
         {"quorb", "-platform", "xcb;wayland", "--mock"},
         true},
        {"Lecture off: a start with it on would pick X11",
         wayland,
         {"quorb"},
         false,
         {"quorb"},
         true},
        {"an X11 session", x11, {"quorb"}, false, {"quorb"}, false},
        {"the user's own platform",
         wayland,
         {"quorb", "-platform", "wayland"},
         true,
         {"quorb", "-platform", "wayland"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // argv needs writable characters, so the row's arguments are copied. The pointers lead
        // into these arrays, which therefore have to stay alive and unchanged while start is in
        // use.
        QList<QByteArray> given = c.arguments;
        std::vector<char*> argv;
        for (QByteArray& argument : given)
            argv.push_back(argument.data());
        IslandPlatform::StartArguments start(
            int(argv.size()), argv.data(), [&](const char* name) { return c.env.value(name); },
            c.lectureOn);
        QList<QByteArray> started;
        for (int i = 0; i < start.argc(); ++i)
            started << QByteArray(start.argv()[i]);
        EXPECT_EQ(started, c.started);
        // As with the argv of main, a null pointer must follow the last argument, also when two
        // were put in after the program's name.
        EXPECT_EQ(start.argv()[start.argc()], nullptr);
        EXPECT_EQ(start.x11WithLectureOn(), c.x11WithLectureOn);
    }
}

// Quorb's start on a Wayland session with XWayland and Lecture on: the application runs on X11,
// while neither a child it starts nor a tool (whose environment starts from Quorb's) is told
// to, and the application's own arguments do not carry the choice to a relaunch.
TEST(IslandPlatform, ChildrenDoNotInheritTheChoice) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    ASSERT_FALSE(xvfb.isEmpty()) << "Xvfb is part of the setup";
    QProcess server;
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor, here standard output. No fixed number can then clash with a display already in
    // use.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10'000));
    QByteArray display;
    // The number may arrive in pieces, and the line feed marks its end. The loop also ends when
    // nothing comes for ten seconds or the server stops.
    while (!display.contains('\n') && server.waitForReadyRead(10'000))
        display += server.readAllStandardOutput();
    display = display.trimmed();
    ASSERT_FALSE(display.isEmpty()) << server.readAllStandardError().toStdString();

    // Lecture switched on, in a configuration folder of the child's own.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString folder = config.filePath(QString::fromLatin1(quorb::Paths::productFolder));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile preferences(folder + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
    preferences.write(R"({"quorb.lecture.on": true})");
    // Closing writes the text out, so the child finds the whole file when it starts.
    preferences.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform set for the test run itself would count as the user's own choice and keep the
    // application from making one.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // A value here is enough to make the session look like Wayland, while DISPLAY leads to the
    // server started above: the output "99\n" becomes ":99".
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("quorb-test-none"));
    environment.insert(QStringLiteral("DISPLAY"),
                       QStringLiteral(":") + QString::fromLatin1(display));
    QProcess quorb;
    quorb.setProcessEnvironment(environment);
    quorb.start(QStringLiteral(QUORB_LECTURE_PLATFORM_FIXTURE), {QStringLiteral("--mock")});
    // The result is kept and asserted only after the server has been stopped, since a failed
    // ASSERT leaves the test at once.
    const bool finished = quorb.waitForFinished(60'000);
    const QString seen = QString::fromLocal8Bit(quorb.readAllStandardOutput());
    server.terminate();
    server.waitForFinished(5'000);
    ASSERT_TRUE(finished) << seen.toStdString();
    // The first line shows that the application did run on X11, the second that its own arguments
    // lack the added platform. The last two show that a child and a tool each find none set.
    EXPECT_EQ(seen.split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"platform xcb", "arguments --mock", "child (none)", "tool (none)"}))
        << QString::fromLocal8Bit(quorb.readAllStandardError()).toStdString();
}
