#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace quorb::desk {

// Plain text wrapped to the width and cut after `maxLines` lines, the last one ending in "…"
// when text was left out. A long text is kept only as far as its lines can show it.
class ClampedText : public QWidget {
public:
    ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The lines shown at `width`.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
};

} // namespace quorb::desk
