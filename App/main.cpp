#include "AppModel.h"
#include "ArchivoFonts.h"
#include "Paths.h"
#include "QuitPath.h"
#include "QuorbApplication.h"
#include "RootView.h"
#include "SettingsView.h"
#include "SingleInstance.h"
#include "Theme.h"
#include "Updater.h"

#include <QApplication>
#include <QPointer>

#include <thread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorb"));
    QApplication::setDesktopFileName(QString::fromLatin1(quorb::Paths::bundleIdentifier));

    // The font files register on a worker while the application object is made; the theme's
    // first use waits for them there.
    std::thread fonts([] { quorb::ArchivoFonts::shared(); });
    quorb::QuorbApplication application;
    fonts.join();
    application.quitPath().handleTerminationSignal();

    // A second launch brings the running application forward instead of starting another.
    quorb::SingleInstance instance(QString::fromLatin1(quorb::Paths::bundleIdentifier));
    if (!instance.claim()) {
        auto handOver = instance.handOver();
        if (QCoro::waitFor(handOver))
            return 0;
    }
    QObject::connect(&instance, &quorb::SingleInstance::activated, &application,
                     &quorb::QuorbApplication::showMain);

    // The root view starts the application model when it is first shown.
    auto* root =
        new quorb::RootView(application.model(), application.menuBar(), quorb::Theme::standard());
    if (quorb::Updater* updater = application.updater())
        root->checkForUpdates = [updater] { updater->checkForUpdates(); };
    QObject::connect(&application, &quorb::QuorbApplication::openSocial, root,
                     &quorb::RootView::openSocial);
    application.toggleSidebar = [root = QPointer<quorb::RootView>(root)] {
        if (root)
            root->toggleSidebar();
    };
    application.setMainContent(root);
    application.setSettingsContent(new quorb::SettingsView(
        application.model(), application.menuBar(), quorb::Theme::standard()));

    application.willFinishLaunching();
    application.didFinishLaunching();
    return app.exec();
}
