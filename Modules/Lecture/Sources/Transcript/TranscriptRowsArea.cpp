#include "TranscriptRowsArea.h"

#include "BrandTheme.h"
#include "LecturePalette.h"
#include "TranscriptFeed.h"
#include "TranscriptRowView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quorb::lecture {

TranscriptRowsArea::TranscriptRowsArea(TranscriptFeed& feed, const BrandTheme& theme,
                                       const TranscriptActions* actions, QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_theme(theme)
    , m_actions(actions)
    , m_scroll(new QScrollArea(this)) {
    const BrandManifest::Colors& colors = theme.manifest().colors;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);

    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(24, 16, 24, 16);
    m_column->setSpacing(14);

    m_empty = new QLabel(m_content);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setFont(theme.nsFont(15, 100, 100));
    LecturePalette::setTextColor(m_empty, BrandTheme::color(colors.quiet));
    m_column->addWidget(m_empty);

    m_partial = new QLabel(m_content);
    m_partial->setTextFormat(Qt::PlainText);
    m_partial->setWordWrap(true);
    m_partial->setFont(theme.nsFont(15, 300, 100));
    LecturePalette::setTextColor(m_partial, BrandTheme::color(colors.quiet));
    m_column->addWidget(m_partial);

    // The end: what a new row or new words bring to the bottom edge.
    auto* end = new QWidget(m_content);
    end->setFixedHeight(1);
    m_column->addWidget(end);
    m_column->addStretch(1);
    m_scroll->setWidget(m_content);

    connect(&feed, &TranscriptFeed::rowsReset, this, [this] {
        rebuild();
        scrollToEnd();
    });
    connect(&feed, &TranscriptFeed::rowAppended, this, [this](qint64 index) {
        addRow(index);
        updateEmpty();
        scrollToEnd();
    });
    connect(&feed, &TranscriptFeed::rowChanged, this, &TranscriptRowsArea::rebind);
    connect(&feed, &TranscriptFeed::canLabelChanged, this, &TranscriptRowsArea::rebindAll);
    connect(&feed, &TranscriptFeed::listeningChanged, this, &TranscriptRowsArea::updateEmpty);
    connect(&feed.live(), &TranscriptFeed::Live::partialChanged, this, [this] {
        updatePartial();
        scrollToEnd();
    });
    // The range grows once the new content is laid out; the end follows it within the turn.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_endWanted)
            verticalScrollBar()->setValue(maximum);
    });
    rebuild();
}

QScrollBar* TranscriptRowsArea::verticalScrollBar() const {
    return m_scroll->verticalScrollBar();
}

QString TranscriptRowsArea::waitingText() {
    return QStringLiteral("Waiting for speech…");
}

QString TranscriptRowsArea::idleText() {
    return QStringLiteral("Press Listen in the system tray to start.");
}

TranscriptRowView* TranscriptRowsArea::rowView(qint64 id) const {
    if (id < 0 || id >= qint64(m_rows.size()))
        return nullptr;
    return m_rows[size_t(id)];
}

void TranscriptRowsArea::rebuild() {
    for (TranscriptRowView* view : m_rows)
        delete view;
    m_rows.clear();
    for (qint64 i = 0; i < qint64(m_feed.rows().size()); ++i)
        addRow(i);
    updateEmpty();
    updatePartial();
}

void TranscriptRowsArea::addRow(qint64 index) {
    if (index != qint64(m_rows.size()) || index >= qint64(m_feed.rows().size()))
        return;
    auto* view = new TranscriptRowView(m_theme, m_actions, m_content);
    view->bind(m_feed.rows()[size_t(index)], m_feed.canLabel());
    // After the empty line and the rows before it.
    m_column->insertWidget(int(index) + 1, view);
    // Now rather than in the next turn of the event loop, so the end can be reached at once.
    view->show();
    m_rows.push_back(view);
}

void TranscriptRowsArea::rebind(qint64 index) {
    if (TranscriptRowView* view = rowView(index); view && index < qint64(m_feed.rows().size()))
        view->bind(m_feed.rows()[size_t(index)], m_feed.canLabel());
}

void TranscriptRowsArea::rebindAll() {
    for (qint64 i = 0; i < qint64(m_rows.size()); ++i)
        rebind(i);
}

void TranscriptRowsArea::updateEmpty() {
    m_empty->setVisible(m_feed.rows().empty());
    m_empty->setText(m_feed.listening() ? waitingText() : idleText());
}

void TranscriptRowsArea::updatePartial() {
    const QString& partial = m_feed.live().partial();
    m_partial->setText(partial);
    // Takes no room while nothing is being heard.
    m_partial->setVisible(!partial.isEmpty());
}

void TranscriptRowsArea::scrollToEnd() {
    // Lay the new content out now and size it, so the bar's range is the new one.
    QCoreApplication::sendPostedEvents(m_content, QEvent::LayoutRequest);
    m_column->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &request);
    m_endWanted = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    QTimer::singleShot(0, this, [this] {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        m_endWanted = false;
    });
}

} // namespace quorb::lecture
