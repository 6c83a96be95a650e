#pragma once

#include "Accessibility.h"
#include "CLI/AnswerEngine.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorb::lecture {

class BrandTheme;

// The Lecture settings window: the answer engine, its model, the summary model, the tool path
// and live speaker detection, in the brand's colours and fonts. Settings are written only by
// Save; closing the window drops the edits. The window is kept, and `present()` shows it again.
class LectureSettingsWindow : public QWidget, public AccessibleWindow {
    Q_OBJECT
public:
    // `theme`: the shared brand theme unless given.
    explicit LectureSettingsWindow(BrandTheme* theme = nullptr);

    // Shows the window, filled from the stored settings, centred and in front.
    void present();

    // The engine the popup shows; the first one when nothing is selected.
    AnswerEngine selectedEngine() const;

    QComboBox* enginePopup() const { return enginePopup_; }
    QLineEdit* modelField() const { return modelField_; }
    QLineEdit* summaryField() const { return summaryField_; }
    QLineEdit* pathField() const { return pathField_; }
    QLabel* pathStatus() const { return pathStatus_; }
    QCheckBox* speakerCheckbox() const { return speakerCheckbox_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* openFolderButton() const { return openFolderButton_; }

    // The texts of the status line.
    static QString savedText();
    static QString missingToolText(AnswerEngine engine);
    static QString pathPlaceholder();

    void engineChanged();
    void save();
    void openFolder();

private:
    void buildUI();
    QWidget* row(const QString& title, QWidget* control);
    void loadEngineFields();
    void setStatus(const QString& text);
    void fitHeight();

    BrandTheme& theme_;
    QComboBox* enginePopup_ = nullptr;
    QLineEdit* modelField_ = nullptr;
    QLineEdit* summaryField_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QLabel* pathStatus_ = nullptr;
    QCheckBox* speakerCheckbox_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QString statusText_;
};

} // namespace quorb::lecture
