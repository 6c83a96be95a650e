#pragma once

#include <QWidget>

namespace quorb {

// Tells screen readers of a change away from the keyboard's focus (a new answer on the island)
// without taking the focus: an element of the notification kind, with the message as its name,
// that shows anew for each message. AT-SPI screen readers speak a notification as it shows and
// keep it with the desktop's notifications; Qt 6.4 offers no announcement of its own. It takes no
// room and draws nothing.
class Announcer : public QWidget {
    Q_OBJECT
public:
    explicit Announcer(QWidget* parent);

    // Announces `text` (an empty one is not).
    void announce(const QString& text);
    const QString& lastAnnounced() const { return m_last; }

private:
    QString m_last;
};

} // namespace quorb
