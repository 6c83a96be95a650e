/*
 * Shows one tool step as two rows: dot, name and label above, a drawn elbow and the result below.
 * The constructor builds the widgets once without their texts, and apply fills them from the
 * stored tool, both then and whenever setTool brings a different one. Colours follow the tool's
 * state, with the elbow and the result sharing theirs.
 */
#include "ToolLine.h"

#include "DeskFonts.h"
#include "DeskRow.h"
#include "OneLineLabel.h"
#include "TextPaint.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>

namespace quorb::desk {

namespace {

// The "  ⎿  " that leads a result line, drawn rather than set: few fixed-pitch fonts have the
// glyph, and the one the font database falls back to draws it at a fraction of the line's
// height and off the character grid. Five cells of the line's font wide; the glyph fills the
// middle cell from the top of the line down to the baseline.
class Elbow : public QWidget {
public:
    Elbow(const QFont& font, QColor color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(std::move(color)) {
        setFont(font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setColor(const QColor& color) {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Rounded up so that the drawing is not cut: cells 6.9 wide give 34.5, so 35 pixels.
        return {qCeil(5 * metrics.horizontalAdvance(QLatin1Char(' '))), qCeil(metrics.height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QFontMetricsF metrics(font());
        const qreal cell = metrics.horizontalAdvance(QLatin1Char(' '));
        // The line's text is centred in its height, as the result label beside it centres its.
        const qreal top = (height() - metrics.height()) / 2;
        const qreal baseline = top + metrics.ascent();
        // The half pixel puts a line one pixel wide on the middle of a pixel instead of across
        // two. With cells 7 wide, the stroke stands at 16.5 and its foot runs to 21.5, within the
        // middle cell of 14 to 21 and its edge.
        const qreal x = std::round(2 * cell + cell * 0.3) + 0.5;
        const qreal bottom = std::round(baseline) - 0.5;
        QPainter painter(this);
        painter.setPen(QPen(m_color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawPolyline(QPolygonF({QPointF(x, std::round(top) + 0.5), QPointF(x, bottom),
                                        QPointF(std::round(3 * cell) + 0.5, bottom)}));
    }

private:
    QColor m_color;
};

} // namespace

ToolLine::ToolLine(const DeskTool& tool, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_theme(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    auto* first = new QHBoxLayout;
    first->setSpacing(7);
    m_dot = new QLabel(QStringLiteral("⏺"));
    paintText(m_dot, deskSystem(10), theme.inkSoft);
    m_dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    first->addWidget(m_dot, 0, Qt::AlignVCenter);

    auto* title = new QHBoxLayout;
    title->setSpacing(0);
    m_name = new QLabel;
    paintText(m_name, deskMono(12.5, QFont::DemiBold), theme.ink);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QColor soft = theme.ink;
    soft.setAlphaF(soft.alphaF() * 0.85f);
    m_label = new OneLineLabel(deskMono(12.5), soft, Qt::ElideMiddle);
    // The label takes what room the name leaves and elides in the middle; with its width hint
    // ignored, a long label cannot widen the row.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title->addWidget(m_name);
    title->addWidget(m_label, 1);
    first->addLayout(title, 1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(0);
    m_elbow = new Elbow(deskMono(11.5), theme.inkSoft);
    m_result = new OneLineLabel(deskMono(11.5), theme.inkSoft, Qt::ElideRight);
    m_result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    second->addWidget(m_elbow, 0, Qt::AlignVCenter);
    second->addWidget(m_result, 1);
    column->addLayout(second);
    apply();
}

void ToolLine::setTool(const DeskTool& tool) {
    if (tool == m_tool)
        return;
    m_tool = tool;
    apply();
}

// Running is soft, an error or a stop has the accent, and any other state gets the lead's own
// colour. In resultColor a stopped tool stays soft, since only an error colours the result.
QColor ToolLine::dotColor() const {
    if (m_tool.state == QLatin1StringView("running"))
        return m_theme.inkSoft;
    if (m_tool.state == QLatin1StringView("error") || m_tool.state == QLatin1StringView("stopped"))
        return m_theme.accentText;
    return m_theme.speaker(QStringLiteral("Claude"));
}

QColor ToolLine::resultColor() const {
    return m_tool.state == QLatin1StringView("error") ? m_theme.accentText : m_theme.inkSoft;
}

// Reads the full label, not the elided text on screen.
QString ToolLine::title() const {
    return m_name->text() + m_label->fullText();
}

QString ToolLine::result() const {
    return QStringLiteral("  ⎿  ") + m_result->fullText();
}

void ToolLine::apply() {
    // Changes a copy of the label's palette, so its other colours stay.
    QPalette pal = m_dot->palette();
    pal.setColor(QPalette::WindowText, dotColor());
    m_dot->setPalette(pal);
    m_name->setText(m_tool.name);
    m_label->setFullText(QLatin1Char('(') + m_tool.label + QLatin1Char(')'));
    m_result->setFullText(toolSummary(m_tool));
    m_result->setColor(resultColor());
    // Elbow is local to this file, so the header can hold it only as a QWidget; the constructor
    // puts nothing else there.
    static_cast<Elbow*>(m_elbow)->setColor(resultColor());
    // A tool without details shows its whole label, which the row may have elided.
    setToolTip(plainToolTip(m_tool.detail.value_or(m_tool.label)));
}

} // namespace quorb::desk
