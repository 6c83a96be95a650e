#include "Install.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorb"));

    quorb::Install install;
    install.launch();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorb"));
    window.setMinimumSize(640, 480);
    window.resize(960, 820);
    window.show();
    return app.exec();
}
