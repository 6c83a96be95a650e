/*
 * Sets labels, backgrounds, tooltips and titles so that foreign text shows literally instead of
 * being read as markup or mnemonics.
 */
#include "TextPaint.h"

#include <QLabel>
#include <QPalette>
#include <QTextDocument>

namespace quorb {

void paintText(QLabel* label, const QFont& font, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Inside a button a label would take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
}

namespace ViewText {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    paintText(label, font, color);
    label->setWordWrap(wrap);
    return label;
}

void fill(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // An ordinary child widget does not paint its Window colour unless this is on.
    widget->setAutoFillBackground(true);
}

} // namespace ViewText

QString plainToolTip(const QString& text) {
    // Empty text stays empty, which Qt takes as no tooltip; wrapping it in markup would lose that.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString plainTitle(QString text) {
    // "A & B" becomes "A && B", drawn with one ampersand. Apply it once only: a second pass would
    // double them again.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace quorb
