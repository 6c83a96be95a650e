/*
 * Shows an activity's steps as a column of lines under an optional fold button. A new activity
 * goes through rebuild(), which first creates or deletes the button and then refreshes its text
 * and the lines; opening or closing does just the last two. Both of those read m_fold, so the
 * button has to be settled before they run.
 */
#include "ActivityView.h"

#include "DeskFonts.h"
#include "DeskRow.h"
#include "PlainButton.h"
#include "SymbolIcon.h"
#include "TextPaint.h"
#include "Theme.h"
#include "ToolLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorb::desk {

namespace {

// Must stay above foldedSteps, or the fold would have nothing to hide.
constexpr qsizetype foldFrom = 5;
constexpr qsizetype foldedSteps = 3;

} // namespace

ActivityView::ActivityView(const DeskActivity& activity, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_activity(activity)
    , m_theme(theme) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(3);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    rebuild();
}

void ActivityView::setActivity(const DeskActivity& activity) {
    if (activity == m_activity)
        return;
    m_activity = activity;
    rebuild();
}

void ActivityView::setOpen(bool open) {
    if (open == m_open)
        return;
    m_open = open;
    // The button stays: this may run inside its own click.
    updateFold();
    rebuildLines();
    emit folded();
}

QString ActivityView::foldText() const {
    return m_foldLabel ? m_foldLabel->text() : QString();
}

void ActivityView::rebuild() {
    const qsizetype n = m_activity.tools.size();
    const bool foldable = n >= foldFrom;
    // Set on the view itself, so the summary can be read out even when there is no button.
    setAccessibleName(activitySummary(m_activity));
    if (foldable && !m_fold) {
        m_fold = new PlainButton(this);
        m_fold->setCursor(Qt::PointingHandCursor);
        auto* label = new QHBoxLayout(m_fold);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(6);
        m_chevron = new SymbolIcon(QStringLiteral("chevron.right"), 9, m_theme.inkSoft);
        m_chevron->setFixedSize(10, 10);
        label->addWidget(m_chevron, 0, Qt::AlignVCenter);
        m_foldLabel = ViewText::label(QString(), deskMono(11.5), m_theme.inkSoft);
        PlainButton::showOnly(m_foldLabel);
        PlainButton::showOnly(m_chevron);
        label->addWidget(m_foldLabel, 0, Qt::AlignVCenter);
        label->addStretch(1);
        m_fold->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(m_fold, &QAbstractButton::clicked, this, [this] { setOpen(!m_open); });
        // Lines of an earlier activity may already stand in the column, so the button is put in at
        // the top.
        m_column->insertWidget(0, m_fold);
    } else if (!foldable && m_fold) {
        // The chevron and the label are the button's children and die with it, so their pointers
        // are cleared too.
        delete m_fold;
        m_fold = nullptr;
        m_chevron = nullptr;
        m_foldLabel = nullptr;
    }
    updateFold();
    rebuildLines();
}

void ActivityView::updateFold() {
    if (!m_fold)
        return;
    const QString summary = activitySummary(m_activity);
    m_fold->setToolTip(m_open ? QStringLiteral("Fold") : QStringLiteral("Show every step"));
    m_fold->setAccessibleName(summary);
    // Turned a quarter, the right-pointing chevron points down.
    m_chevron->setAngle(m_open ? 90 : 0);
    QString text = summary;
    // Counts what is hidden: the steps the activity reports beyond its list plus those folded
    // away. With 4 more and 8 tools that is 4 + 8 - 3 = 9.
    if (!m_open)
        text += QStringLiteral(" · ") +
                QString::number(m_activity.more + m_activity.tools.size() - foldedSteps) +
                QStringLiteral(" more");
    m_foldLabel->setText(text);
}

void ActivityView::rebuildLines() {
    // Deleting a line also takes it out of the column's layout.
    qDeleteAll(m_lines);
    m_lines.clear();
    const qsizetype n = m_activity.tools.size();
    // Folded, 8 steps start at index 5 and show the last three. Without a button all are shown
    // even though m_open is false, which also keeps short lists from starting below 0.
    const qsizetype from = m_fold && !m_open ? n - foldedSteps : 0;
    for (qsizetype i = from; i < n; ++i) {
        auto* line = new ToolLine(m_activity.tools[i], m_theme, this);
        m_lines.append(line);
        m_column->addWidget(line);
    }
    updateGeometry();
}

} // namespace quorb::desk
