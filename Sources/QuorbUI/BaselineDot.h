#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quorb {

// A filled circle whose bottom edge sits 1 px below the baseline of text in `textFont` that
// starts at the same top: the widget is as tall as that text's ascent plus one.
class BaselineDot : public QWidget {
public:
    BaselineDot(int diameter, const QFont& textFont, QWidget* parent = nullptr);

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    QColor m_color;
};

} // namespace quorb
