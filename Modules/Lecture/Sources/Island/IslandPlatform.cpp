#include "IslandPlatform.h"

#include "ModuleController.h"
#include "Preferences.h"

namespace quorb::lecture::IslandPlatform {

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

void applyAtStart(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Read before the single-instance check: a second launch must touch no file, so no store.
    const QVariant on = Preferences::peek(LectureController::onKey);
    const bool lectureOn = on.typeId() == QMetaType::Bool && on.toBool();
    if (const auto platform =
            choose([](const char* name) { return qgetenv(name); }, arguments, lectureOn))
        qputenv("QT_QPA_PLATFORM", *platform);
}

} // namespace quorb::lecture::IslandPlatform
