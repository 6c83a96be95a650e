#include "AppModel.h"
#include "ArchivoFonts.h"
#include "HeapPolicy.h"
#include "IslandPlatform.h"
#include "Paths.h"
#include "QuitPath.h"
#include "QuorbApplication.h"
#include "RootView.h"
#include "SettingsView.h"
#include "SingleInstance.h"
#include "Theme.h"
#include "Updater.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QImage>
#include <QImageReader>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A start that is not the one instance: it asks the running one to come forward, or says why it
// ends. Only a core application object exists here: the display is never reached, and nothing
// (not even Qt's fallback runtime folder) is made. -1 when the one that held the lock has ended
// meanwhile, and this process holds it now.
int handOver(int argc, char** argv, quorb::SingleInstance& instance,
             quorb::SingleInstance::Lock lock) {
    using HandOver = quorb::SingleInstance::HandOver;
    QCoreApplication core(argc, argv);
    // With the lock held, its holder may be starting and take the name in a moment, or quitting
    // and free the lock once its quit is over, however long that may take; a lock that cannot be
    // had at all leaves only an instance that answers already.
    const bool held = lock == quorb::SingleInstance::Lock::held;
    auto asked = instance.handOver(5000, held ? quorb::QuitPath::longestMs : 0);
    switch (QCoro::waitFor(asked)) {
    case HandOver::answered:
        return 0;
    case HandOver::lockTaken:
        return -1;
    case HandOver::unanswered:
        break;
    }
    if (held)
        std::fputs("quorb is already running for this user, and it did not answer the "
                   "request to show its window. This start ends here; quit the running "
                   "quorb (or end its process) to start a new one.\n",
                   stderr);
    else
        std::fprintf(stderr,
                     "quorb cannot take its single-instance lock %s. No running quorb "
                     "answered, so this start ends here rather than run beside another.\n",
                     qPrintable(instance.lockError()));
    return 1;
}

// This process's name as the kernel keeps it (the executable file's name, cut to 15 bytes).
const char* comm() {
    static char name[17] = {};
    if (::prctl(PR_GET_NAME, name) != 0)
        name[0] = 0;
    return name;
}

} // namespace

int main(int argc, char** argv) {
    quorb::HeapPolicy::apply();
    // A start that waited for a quitting quorb goes on as a new image of /proc/self/exe, which
    // the kernel names "exe": it takes its own name back, for ps, top and pkill.
    if (argc > 0 && std::strcmp(comm(), "exe") == 0) {
        const char* slash = std::strrchr(argv[0], '/');
        ::prctl(PR_SET_NAME, slash ? slash + 1 : argv[0]);
    }
    // One instance per user, decided before anything else: a second launch brings the running
    // one forward and ends before it makes anything (no preferences, outboxes, Lecture files or
    // runtime folders of its own), and a start that cannot take the lock never runs.
    quorb::SingleInstance instance(QString::fromLatin1(quorb::Paths::bundleIdentifier));
    if (const auto lock = instance.lock(); lock != quorb::SingleInstance::Lock::taken) {
        const std::vector<char*> arguments(argv, argv + argc + 1);
        if (const int ended = handOver(argc, argv, instance, lock); ended >= 0)
            return ended;
        // The running one quit while this start waited for it. The first application object,
        // and the bus connection made under it, are gone: the run starts afresh as a new image
        // of this program, which takes the lock again (its descriptor closes on exec).
        ::execv("/proc/self/exe", arguments.data());
        std::fprintf(stderr, "quorb cannot start afresh: %s\n", std::strerror(errno));
        return 1;
    }

    // On Wayland, Lecture's island needs XWayland: chosen before the application object exists,
    // and given to it alone.
    quorb::lecture::IslandPlatform::StartArguments start(argc, argv);
    // fontconfig reads its configuration while the application object connects to the display;
    // the font files register on the same worker once that object exists. The theme's first
    // use waits for them.
    std::promise<void> appMade;
    std::thread fonts([made = appMade.get_future()] {
        quorb::ArchivoFonts::readSystemConfiguration();
        made.wait();
        quorb::ArchivoFonts::shared();
    });
    QApplication app(start.argc(), start.argv());
    appMade.set_value();
    QApplication::setApplicationName(QStringLiteral("quorb"));
    QApplication::setDesktopFileName(QString::fromLatin1(quorb::Paths::bundleIdentifier));
    // Meanwhile, off the main thread as well, each on its own worker so neither waits for the
    // other: the session bus connection, which the notifier and the single-instance check wait
    // for, and the image plug-ins. Any icon read from a file loads every plug-in first (a reader
    // asks each whether it reads the format), and the main window's menu bar reads one when it is
    // made, a few milliseconds from now: started first, the loading is mostly done by then.
    std::thread images([] {
        QBuffer png;
        png.open(QIODevice::ReadWrite);
        QImage(1, 1, QImage::Format_ARGB32).save(&png, "PNG");
        png.seek(0);
        QImageReader::imageFormat(&png);
    });
    std::thread bus([] { QDBusConnection::sessionBus(); });
    // They end long before the application object goes; it waits for them all the same.
    struct Join {
        std::thread& fonts;
        std::thread& images;
        std::thread& bus;
        ~Join() {
            fonts.join();
            images.join();
            bus.join();
        }
    } join{fonts, images, bus};

    quorb::QuorbApplication application;
    application.quitPath().handleTerminationSignal();
    // Taken once SIGTERM finds the quit path: whoever sees the name may end the process.
    QObject::connect(&instance, &quorb::SingleInstance::activated, &application,
                     &quorb::QuorbApplication::showMain);
    // A quitting instance shows no window: from the quit request (or the SIGTERM that makes it)
    // on it answers a new start that it is going, and gives its name up; the new start then
    // waits for the lock, which goes last, once the files it guards are written.
    quorb::QuitPath& quit = application.quitPath();
    instance.listen([&quit] { return quit.quitting(); });
    QObject::connect(&quit, &quorb::QuitPath::quitRequested, &instance,
                     &quorb::SingleInstance::stopListening);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance,
                     &quorb::SingleInstance::stopListening);

    // The root view starts the application model when it is first shown.
    auto* root =
        new quorb::RootView(application.model(), application.menuBar(), quorb::Theme::standard());
    root->modules = application.modules();
    if (quorb::Updater* updater = application.updater())
        root->checkForUpdates = [updater] { updater->checkForUpdates(); };
    QObject::connect(&application, &quorb::QuorbApplication::openSocial, root,
                     &quorb::RootView::openSocial);
    root->setSidebarAction(application.sidebarAction());
    application.setMainContent(root);
    // Nothing of the settings shows in the first frame: made on the window's first showing.
    application.setSettingsContent([&application]() -> QWidget* {
        return new quorb::SettingsView(application.model(), application.menuBar(),
                                       quorb::Theme::standard());
    });

    application.willFinishLaunching();
    application.didFinishLaunching();
    return app.exec();
}
