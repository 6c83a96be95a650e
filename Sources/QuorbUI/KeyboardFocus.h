#pragma once

#include <QObject>

class QWidget;

namespace quorb {

// Whether the user is working the application from the keyboard now. Focus rings show only
// then: a key press or a focus moved by Tab or a shortcut turns it on, a click turns it off, and
// a focus that moves for no reason of its own (a window's activation, a menu that closed, a
// replaced control handing on) keeps what the last of those said. Each window's
// Qt::WA_KeyboardFocusChange follows it, so Qt's own styles draw their focus frames by it too.
class KeyboardFocus : public QObject {
    Q_OBJECT
public:
    // The one instance; `install` makes it follow the user's input.
    static KeyboardFocus& instance();
    // Watches the application's input; once, later calls do nothing.
    static void install();

    bool isOn() const { return m_on; }
    void setOn(bool on);

signals:
    void changed(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyboardFocus(QObject* parent);
    static void mark(QWidget* window, bool on);

    bool m_on = false;
};

} // namespace quorb
