#pragma once

#include "Theme.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quorb {
class Status;
} // namespace quorb

namespace quorb::lecture {

class LectureController;

// The Lecture module's page in the main window: whether Lecture can run, its switch, the
// hand-over from the standalone application and, while Lecture runs, the listening state and
// the main lecture actions. It keeps no state: every change the controller announces rebuilds
// what it shows, or, when only the running part's texts changed, updates them in place.
class LectureView : public QWidget {
    Q_OBJECT
public:
    LectureView(LectureController& lecture, const Theme& theme, QWidget* parent = nullptr);

    // The toolbar's status text: "quitting", "listening", "microphone lost", "ready",
    // "no microphone", "not running" or "off".
    QString toolbarStatus() const;
    // The log line written each time the screen is shown.
    QString screenLine() const;
    // The lecture menu the "More" button opens, built afresh each time it opens.
    QMenu* lectureMenu() const { return m_lectureMenu; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // What the content shows, less the texts that change in place: another shape rebuilds it.
    QString shapeShown() const;
    // The running part's texts and its Listen or Stop, in place.
    void refreshRunning();
    // The island's problem and the detail line: shown while they have a text.
    void showLines();
    void showListening(QPushButton* listen);
    void buildState(QVBoxLayout* column);
    void buildRunning(QVBoxLayout* column);
    // The place of the content's control that has the focus, when one has it ("listen" for
    // Listen and Stop, else the control's name); empty when the focus is elsewhere.
    QString focusedSlot();
    // Gives the focus to the new content's control in `slot`, else to its primary button.
    void handFocus(const QString& slot);
    static QString slotOf(const QWidget* widget);
    QLabel* note(const QString& text, QWidget* parent) const;
    // A button of the screen's look; `made` when given, else a new one.
    QPushButton* button(const QString& title, bool primary, QWidget* parent,
                        QPushButton* made = nullptr) const;
    void logFrame();

    QPointer<LectureController> m_lecture;
    Theme m_theme;
    Status* m_status = nullptr;
    QPushButton* m_switch = nullptr;
    QString m_shape;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_detailLabel;
    QPointer<QLabel> m_islandLabel;
    QPointer<QPushButton> m_listen;
    QTimer* m_tick = nullptr;
    // Kept apart from the content, which is rebuilt at every change while the menu may be open.
    QMenu* m_lectureMenu = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QRect m_loggedFrame;
    // The place whose control the focus waits for while it is disabled.
    QString m_parkedSlot;
    static constexpr const char* focusSlotProperty = "quorbFocusSlot";
    static constexpr const char* primaryProperty = "quorbPrimary";
};

} // namespace quorb::lecture
