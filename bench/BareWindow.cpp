// The start-up baseline: a bare Qt Widgets program that shows one 960 x 820 window; with --text,
// the same window with one line of text in the system font, the least any window with text
// pays (the font configuration, a font engine, shaping and drawing glyphs).

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(960, 820);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Sign in with your account."), &window), 0,
                          Qt::AlignCenter);
    }
    window.show();
    return app.exec();
}
