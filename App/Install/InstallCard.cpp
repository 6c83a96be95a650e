/*
 * Builds a card from a title, an accent bar, wrapped text and a button row, and paints its rounded
 * surface itself. The row starts empty; addButton() fills it and returns the button for the caller
 * to connect. The theme is kept by reference and read at each paint, so it must outlive the card.
 */
#include "InstallCard.h"

#include "QButtonStyle.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb {

namespace {

constexpr int cardWidth = 320;
constexpr int padding = 18;
constexpr qreal radius = 12;

QLabel* label(const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

} // namespace

InstallCard::InstallCard(const Theme& theme, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_title(label(theme.head, theme.ink, this))
    , m_text(label(theme.small, theme.inkSoft, this))
    , m_buttons(new QHBoxLayout) {
    setFixedWidth(cardWidth);
    m_title->setText(title);
    m_text->setWordWrap(true);

    auto* bar = new QWidget(this);
    bar->setFixedSize(40, 2);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, theme.accent);
    bar->setPalette(barPalette);

    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setSpacing(8);
    // The stretch comes first, so buttons added later gather at the trailing edge in the order
    // they were added.
    m_buttons->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(m_title);
    column->addSpacing(8);
    column->addWidget(bar);
    column->addSpacing(12);
    column->addWidget(m_text);
    column->addSpacing(16);
    column->addLayout(m_buttons);
    // The layout fixes the card at its size hint, so the text gets the inner width, 320 - 2 * 18 =
    // 284, to wrap at and to bring the hint back to 320.
    m_text->setFixedWidth(cardWidth - 2 * padding);
}

void InstallCard::setTitle(const QString& title) {
    m_title->setText(title);
}

void InstallCard::setText(const QString& text) {
    m_text->setText(text);
    adjustSize();
}

QString InstallCard::text() const {
    return m_text->text();
}

QPushButton* InstallCard::addButton(const QString& label, bool primary) {
    auto* button = new QPushButton(label, this);
    QButtonStyle::apply(button, primary ? QButtonStyle::Kind::primary : QButtonStyle::Kind::quiet);
    // Push buttons in a dialog are auto-default, so Return could press one; callers choose the
    // default with setDefault().
    button->setAutoDefault(false);
    m_buttons->addWidget(button);
    return button;
}

void InstallCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    painter.fillPath(shape, m_theme.raised);
    // A 1-pixel stroke inside the edge.
    painter.setPen(QPen(m_theme.edge, 1));
    painter.setBrush(Qt::NoBrush);
    // With the half-pixel inset the radius drops from 12 to 11.5, which keeps the stroke's corners
    // concentric with the fill.
    painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace quorb
