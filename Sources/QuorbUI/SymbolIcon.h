#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace quorb {

// A symbol of `SymbolImage` drawn `glyph` px high in its own colour, centred in the widget;
// optionally turned. It only shows: clicks go to what lies beneath.
class SymbolIcon : public QWidget {
public:
    SymbolIcon(QString name, qreal glyph, QColor color, QWidget* parent = nullptr);

    void setAngle(qreal degrees);
    qreal angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_glyph;
    QColor m_color;
    qreal m_angle = 0;
};

} // namespace quorb
