#pragma once

#include <QObject>

namespace quorb {

// Whether the application is the one the user is working in (one of its windows has the
// focus), and the moment it becomes so. Follows the GUI application when there is one; tests
// drive it with setActive.
class ApplicationActivity : public QObject {
    Q_OBJECT
public:
    explicit ApplicationActivity(QObject* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void becameActive();

private:
    bool m_active = false;
};

} // namespace quorb
