#pragma once

#include "Theme.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace quorb {

class AppModel;
class MenuBar;

// The settings window's content: the keep-running switch, who is signed in, whether the
// application talks to the service or runs offline, and Sign Out. On a desktop without a tray
// the switch is off and says why: closing the window quits there.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, MenuBar& menuBar, const Theme& theme, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void keepRunningChanged(bool keepRunning);
    // The switch and its note as the desktop and the stored preference have them now.
    void showKeepRunning();
    void showAccount();
    // Where the focus rests when the window opens: the switch, else the window itself.
    QWidget* harmless() const;

    AppModel& m_model;
    MenuBar& m_menuBar;
    Theme m_theme;
    QCheckBox* m_keepRunning;
    QLabel* m_keepRunningNote;
    QWidget* m_account = nullptr;
    QVBoxLayout* m_stack;
};

} // namespace quorb
