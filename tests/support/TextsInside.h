#pragma once

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorb::test {

// Every label and button of `root`, `root` itself included, lies inside `within`, and every label
// shows its text whole or cut within its own width: none has characters where it does not paint.
inline void expectTextsInside(const QWidget& within, const QWidget& root) {
    const QRect bounds = within.rect();
    QList<const QWidget*> parts{&root};
    for (const QWidget* part : root.findChildren<QWidget*>())
        parts.append(part);
    for (const QWidget* part : std::as_const(parts)) {
        if (!part->isVisibleTo(&within) || part->width() <= 1)
            continue;
        const auto* label = qobject_cast<const QLabel*>(part);
        const auto* button = qobject_cast<const QAbstractButton*>(part);
        if (!label && !button)
            continue;
        const QRect at(part->mapTo(&within, QPoint(0, 0)), part->size());
        EXPECT_TRUE(bounds.contains(at))
            << (label ? label->text() : button->text()).toStdString() << " at " << at.x() << ","
            << at.y() << " " << at.width() << "x" << at.height();
        if (!label || label->text().isEmpty())
            continue;
        if (label->wordWrap()) {
            const QRect lines =
                QFontMetrics(label->font())
                    .boundingRect(label->contentsRect(), Qt::TextWordWrap, label->text());
            EXPECT_LE(lines.width(), label->contentsRect().width()) << label->text().toStdString();
            EXPECT_LE(label->heightForWidth(label->width()), label->height())
                << label->text().toStdString();
        } else {
            EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()),
                      label->contentsRect().width() + 0.5)
                << label->text().toStdString();
        }
    }
}

} // namespace quorb::test
