#include "ToolLine.h"

#include "DeskFonts.h"
#include "DeskRow.h"
#include "OneLineLabel.h"
#include "TextPaint.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorb::desk {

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
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title->addWidget(m_name);
    title->addWidget(m_label, 1);
    first->addLayout(title, 1);
    column->addLayout(first);

    m_result = new OneLineLabel(deskMono(11.5), theme.inkSoft, Qt::ElideRight);
    m_result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(m_result);
    apply();
}

void ToolLine::setTool(const DeskTool& tool) {
    if (tool == m_tool)
        return;
    m_tool = tool;
    apply();
}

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

QString ToolLine::title() const {
    return m_name->text() + m_label->fullText();
}

QString ToolLine::result() const {
    return m_result->fullText();
}

void ToolLine::apply() {
    QPalette pal = m_dot->palette();
    pal.setColor(QPalette::WindowText, dotColor());
    m_dot->setPalette(pal);
    m_name->setText(m_tool.name);
    m_label->setFullText(QLatin1Char('(') + m_tool.label + QLatin1Char(')'));
    m_result->setFullText(QStringLiteral("  ⎿  ") + toolSummary(m_tool));
    m_result->setColor(resultColor());
    setToolTip(plainToolTip(m_tool.detail.value_or(m_tool.label)));
}

} // namespace quorb::desk
