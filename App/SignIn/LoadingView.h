#pragma once

#include "Theme.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorb {

class AppModel;

// The screen of the loading phase: a spinner and a caption, and from the first failed fetch
// on, the latest error with a way to sign out.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    LoadingView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_model;
    QLabel* m_error;
    QPushButton* m_signOut;
};

} // namespace quorb
