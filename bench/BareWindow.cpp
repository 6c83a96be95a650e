// The start-up baseline: a bare Qt Widgets program that shows one 960 x 820 window.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(960, 820);
    window.show();
    return app.exec();
}
