#include "AppModel.h"
#include "Paths.h"
#include "QuitPath.h"
#include "QuorbApplication.h"
#include "SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorb"));
    QApplication::setDesktopFileName(QString::fromLatin1(quorb::Paths::bundleIdentifier));

    quorb::QuorbApplication application;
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

    application.willFinishLaunching();
    application.didFinishLaunching();
    application.model().start();
    return app.exec();
}
