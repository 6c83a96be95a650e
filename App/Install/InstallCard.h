#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quorb {

class Theme;

// The card the install overlay shows for the move offer and for a ready update: a title over an
// accent bar, a wrapping text, and buttons at the trailing edge, on a raised rounded surface.
class InstallCard : public QWidget {
    Q_OBJECT
public:
    InstallCard(const Theme& theme, const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setText(const QString& text);
    QString text() const;
    // Appends a button in the shared primary or quiet style.
    QPushButton* addButton(const QString& label, bool primary);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Theme& m_theme;
    QLabel* m_title;
    QLabel* m_text;
    QHBoxLayout* m_buttons;
};

} // namespace quorb
