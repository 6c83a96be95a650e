#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace quorb {

// A short text in a face of its own (the "›" that leads a line to type or to quote), drawn on
// the first baseline of text in `textFont` that starts at the same top, or `top` pixels lower.
// It is as tall as that baseline plus one pixel, like BaselineDot: a face with a taller line
// (fixed-width faces differ from machine to machine) never makes the line it leads taller.
// Its glyphs are expected to sit on the baseline; anything below it is cut.
class BaselineGlyph : public QWidget {
    Q_OBJECT
public:
    BaselineGlyph(QString text, const QFont& font, const QColor& color, const QFont& textFont,
                  int top = 0, QWidget* parent = nullptr);
    // A word rather than a mark ("queued" beside a line of words): as tall as a line of
    // `textFont` from the same top, so that its letters show whole as far below the baseline as
    // that font's own reach; still never taller than the line it stands in.
    static BaselineGlyph* word(QString text, const QFont& font, const QColor& color,
                               const QFont& textFont, QWidget* parent = nullptr);

    void setColor(const QColor& color);

    const QString& text() const { return m_text; }
    // Where the baseline lies, from the widget's top.
    qreal baseline() const { return m_baseline; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    qreal m_baseline;
};

} // namespace quorb
