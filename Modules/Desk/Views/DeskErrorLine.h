#pragma once

#include <QString>
#include <QWidget>

namespace quorb {
class Theme;
}

namespace quorb::desk {

class ClampedText;

// The model's last failure, over the bottom-left corner of the conversation: at most two lines
// on a rounded plate of the ground colour.
class DeskErrorLine : public QWidget {
    Q_OBJECT
public:
    explicit DeskErrorLine(const Theme& theme, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Empty hides the line.
    void setText(const QString& text);
    // The lines shown at the current width.
    QStringList lines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const Theme& m_theme;
    QString m_text;
    ClampedText* m_label = nullptr;
};

} // namespace quorb::desk
