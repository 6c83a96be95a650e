/*
 * Decides, before the application object exists, whether Qt should be asked for X11, and builds
 * the argument list that carries the request. StartArguments runs choose() on the environment, the
 * arguments and the Lecture switch, then puts the answer into the list. The constructor for the
 * real process also records whether a start with Lecture on would differ, which
 * restartShowsIsland() reads later.
 */
#include "IslandPlatform.h"

#include "ModuleController.h"
#include "Preferences.h"

#include <QGuiApplication>

namespace quorb::lecture::IslandPlatform {

namespace {

// What the application's start arguments found: a start with Lecture on would pick XWayland.
bool& restartPicksX11() {
    static bool value = false;
    return value;
}

bool storedLectureOn() {
    // Read before the single-instance check: a second launch must touch no file, so no store.
    const QVariant on = Preferences::peek(LectureController::onKey);
    // A value stored as another type, such as the text "true", counts as off.
    return on.typeId() == QMetaType::Bool && on.toBool();
}

QByteArray processEnvironment(const char* name) {
    return qgetenv(name);
}

} // namespace

std::optional<QByteArray> choose(const std::function<QByteArray(const char*)>& environment,
                                 const QStringList& arguments, bool lectureOn) {
    if (!lectureOn || !environment("QT_QPA_PLATFORM").isEmpty())
        return std::nullopt;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform=")) ||
            argument.startsWith(QLatin1String("--platform=")))
            return std::nullopt;
    }
    const bool wayland = !environment("WAYLAND_DISPLAY").isEmpty() ||
                         environment("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    if (!wayland || environment("DISPLAY").isEmpty())
        return std::nullopt;
    return QByteArrayLiteral("xcb;wayland");
}

StartArguments::StartArguments(int argc, char** argv)
    : StartArguments(argc, argv, &processEnvironment, storedLectureOn()) {
    // Only a run that did not ask for X11 itself can gain from a restart.
    restartPicksX11() = !m_platform && m_x11WithLectureOn;
}

StartArguments::StartArguments(int argc, char** argv,
                               const std::function<QByteArray(const char*)>& environment,
                               bool lectureOn) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    m_platform = choose(environment, arguments, lectureOn);
    m_x11WithLectureOn =
        lectureOn ? m_platform.has_value() : choose(environment, arguments, true).has_value();
    // With X11 chosen, "quorb --x" becomes "quorb -platform xcb;wayland --x", and the count goes
    // from 2 to 4.
    for (int i = 0; i < argc; ++i) {
        m_arguments.emplace_back(argv[i]);
        if (i == 0 && m_platform) {
            m_arguments.emplace_back("-platform");
            m_arguments.push_back(*m_platform);
        }
    }
    // data() detaches each array, so the pointers lead to writable bytes that are not shared with
    // m_platform.
    for (QByteArray& argument : m_arguments)
        m_pointers.push_back(argument.data());
    m_argc = int(m_arguments.size());
    // The closing null follows C's rule for argv and is not counted in m_argc.
    m_pointers.push_back(nullptr);
}

bool restartShowsIsland() {
    return restartPicksX11() && QGuiApplication::platformName() != QLatin1String("xcb");
}

} // namespace quorb::lecture::IslandPlatform
