#pragma once

#include <QWidget>

namespace quorb::lecture {

// The island's window: frameless, above everything, off the task bar, and never focused
// except while a question is typed (`allowKey`).
class NotchPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotchPanel(QWidget* parent = nullptr);

    bool allowKey() const { return allowKey_; }
    void setAllowKey(bool allow);

signals:
    // The panel lost the keyboard focus it had.
    void resignedKey();

protected:
    bool event(QEvent* event) override;

private:
    bool allowKey_ = false;
};

} // namespace quorb::lecture
