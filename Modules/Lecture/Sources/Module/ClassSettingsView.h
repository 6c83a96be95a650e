#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace quorb::lecture {
struct ClassSlot;
} // namespace quorb::lecture

namespace quorb::lecture {

class BrandTheme;
class ClassDraft;

// The class settings screen for one draft: name, student-question mode, class times, notes and
// remembered lectures, then Cancel and Save. Every edit goes into the draft; the buttons only
// call their actions.
class ClassSettingsView : public QWidget {
    Q_OBJECT
public:
    ClassSettingsView(ClassDraft& draft, std::function<void()> onSave,
                      std::function<void()> onCancel, const BrandTheme& theme,
                      QWidget* parent = nullptr);

    ClassDraft& draft() const { return m_draft; }
    // Shown above the buttons when Save could not write; empty hides it.
    void setError(const QString& text);
    QString error() const;

    // The day buttons, Monday first: the weekday number, the letter shown, the name heard.
    struct DayButton {
        int weekday;
        QString letter;
        QString name;
    };
    static const QList<DayButton>& dayButtons();
    // The time a picker shows for minutes of the day: hours capped at 23.
    static QTime pickerTime(int minutes);

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* notesEditor() const { return m_notes; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addTimeButton() const { return m_addTime; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* section(const QString& title, const QString& help, QWidget* content);
    QWidget* modePicker();
    QWidget* slotRow(qsizetype index);
    QWidget* lectureRow(const QUuid& id, const QDateTime& date, const QString& keyPoints);
    void rebuildSlots();
    // Which days the row of the slot at `index` shows chosen.
    void showDays(qsizetype index);
    void showDays(QWidget* row, const ClassSlot& slot);
    void rebuildLectures();
    QLabel* label(const QString& text, double size, double weight, const QColor& color);

    ClassDraft& m_draft;
    std::function<void()> m_onSave;
    std::function<void()> m_onCancel;
    const BrandTheme& m_theme;
    QColor m_ice;
    QColor m_quiet;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_addTime = nullptr;
    QLabel* m_error = nullptr;
    QVBoxLayout* m_slotList = nullptr;
    QVBoxLayout* m_lectures = nullptr;
};

} // namespace quorb::lecture
