#pragma once

#include "Theme.h"

#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace quorb {

class AppModel;
class MenuBar;

// The settings window's content: the keep-running switch, who is signed in, whether the
// application talks to the service or runs offline, and Sign Out.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, MenuBar& menuBar, const Theme& theme, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void keepRunningChanged(bool keepRunning);
    void showAccount();

    AppModel& m_model;
    MenuBar& m_menuBar;
    Theme m_theme;
    QCheckBox* m_keepRunning;
    QWidget* m_account = nullptr;
    QVBoxLayout* m_stack;
};

} // namespace quorb
