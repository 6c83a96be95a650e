#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quorb {

// A window beside the main window (settings, Lecture's windows) closes with Escape and Ctrl+W,
// as such windows do on Linux desktops, and gives the keyboard back to the window it was opened
// over when it closes, however it closes: a desktop without a window manager hands it to none.
class CloseKeys : public QObject {
    Q_OBJECT
public:
    // Owned by `window`.
    static CloseKeys* install(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CloseKeys(QWidget* window);

    QWidget* m_window;
    QPointer<QWidget> m_opener;
    // Closed while it had the keyboard.
    bool m_giveBack = false;
};

} // namespace quorb
