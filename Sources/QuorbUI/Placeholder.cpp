#include "Placeholder.h"
#include "TextPaint.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorb {

QWidget* makePlaceholder(const QString& title, const QStringList& lines, const Theme& theme,
                         QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(8);
    layout->addStretch(1);
    for (qsizetype i = -1; i < lines.size(); ++i) {
        const QString& text = i < 0 ? title : lines[i];
        if (text.isEmpty())
            continue;
        const QFont& font = i < 0 ? theme.head : theme.label;
        const QColor& color = i < 0 ? theme.ink : theme.inkSoft;
        auto* label = new QLabel(text, view);
        paintText(label, font, color);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return view;
}

} // namespace quorb
