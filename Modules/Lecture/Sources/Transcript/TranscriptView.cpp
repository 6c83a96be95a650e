/*
 * Stacks a header of four labels, a thin rule and the scrolling rows, and keeps the labels in step
 * with the feed. The feed's signals lead to two slots: one rewrites the title, notice and island
 * text, the other the status line. Neither slot takes data from the signal; both read the feed
 * again, so they can be called at any time and in any order. The status line also depends on the
 * time passing, which no signal reports, so a timer calls its slot as well.
 */
#include "TranscriptView.h"

#include "AppSettings.h"
#include "BrandTheme.h"
#include "LecturePalette.h"
#include "TranscriptFeed.h"
#include "TranscriptRowsArea.h"
#include "TranscriptStatus.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace quorb::lecture {

// An empty `now` or `engine` is replaced here, so the slots can call both members without testing
// them.
TranscriptView::TranscriptView(TranscriptFeed& feed, TranscriptActions actions,
                               const BrandTheme& theme, Clock now, EngineReader engine,
                               QWidget* parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_actions(std::move(actions))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_engine(engine ? std::move(engine) : EngineReader([] { return AppSettings::engine(); })) {
    const BrandManifest::Colors& colors = theme.manifest().colors;
    const QColor ice = BrandTheme::color(colors.ice);
    const QColor quiet = BrandTheme::color(colors.quiet);
    setMinimumSize(420, 360);

    auto* stack = new QVBoxLayout(this);
    // No margins here, so the rule and the rows reach the window's edges; the header layout brings
    // its own.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 20, 24, 12);
    header->setSpacing(4);
    m_title = new QLabel(this);
    // Plain text, as a label left to itself would guess the format and could render a class name
    // that contains tags as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(theme.nsFont(24, 760, 100));
    LecturePalette::setTextColor(m_title, ice);
    header->addWidget(m_title);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(theme.nsFont(13, 420, 100));
    LecturePalette::setTextColor(m_status, quiet);
    header->addWidget(m_status);
    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFont(theme.nsFont(13, 560, 100));
    LecturePalette::setTextColor(m_notice, ice);
    header->addWidget(m_notice);
    // Where the desktop cannot show the island, its question and answer show here.
    m_island = new QLabel(this);
    m_island->setTextFormat(Qt::PlainText);
    m_island->setWordWrap(true);
    m_island->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_island->setFont(theme.nsFont(15, 560, 100));
    LecturePalette::setTextColor(m_island, ice);
    header->addWidget(m_island);
    stack->addLayout(header);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QColor ruleColor = quiet;
    ruleColor.setAlphaF(0.35f);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, ruleColor);
    rule->setPalette(rulePalette);
    stack->addWidget(rule);

    // The rows get the address of the member, not of the parameter, which has been moved from and
    // ends with this constructor.
    m_rows = new TranscriptRowsArea(feed, theme, &m_actions, this);
    // The stretch of 1 gives the rows the height left over when the window grows.
    stack->addWidget(m_rows, 1);

    // Started when first shown, then once a second for as long as the view lives.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TranscriptView::refreshStatus);

    connect(&feed, &TranscriptFeed::classNameChanged, this, &TranscriptView::refreshHeader);
    connect(&feed, &TranscriptFeed::noticeChanged, this, &TranscriptView::refreshHeader);
    connect(&feed, &TranscriptFeed::islandTextChanged, this, &TranscriptView::refreshHeader);
    connect(&feed, &TranscriptFeed::listeningChanged, this, &TranscriptView::refreshStatus);
    connect(&feed, &TranscriptFeed::askingChanged, this, &TranscriptView::refreshStatus);
    connect(&feed.live(), &TranscriptFeed::Live::lastHeardAtChanged, this,
            &TranscriptView::refreshStatus);
    // The signals tell only of later changes, so the first texts are set by hand.
    refreshHeader();
    refreshStatus();
}

// Serves three signals, so it rewrites all three texts whichever one changed. An empty notice or
// island label is hidden, not just cleared, so that it takes no room in the header.
void TranscriptView::refreshHeader() {
    const QString& name = m_feed.className();
    m_title->setText(name.isEmpty() ? QStringLiteral("Transcript") : name);
    m_notice->setText(m_feed.notice());
    m_notice->setVisible(!m_feed.notice().isEmpty());
    m_island->setText(m_feed.islandText());
    m_island->setVisible(!m_feed.islandText().isEmpty());
}

void TranscriptView::refreshStatus() {
    // The engine setting is read at each redraw, as it may change while the window is open.
    const AnswerEngine engine = m_feed.asking() ? m_engine() : AnswerEngine::claudeCLI;
    // The engine matters to the text only while asking, so otherwise a fixed value is passed and
    // the setting is not read.
    m_status->setText(TranscriptStatus::text(m_feed.listening(), m_feed.live().lastHeardAt(),
                                             m_feed.asking(), engine, m_now()));
}

// The first show refreshes at once, as the text may date from construction and the timer's first
// tick is a second away. Later shows find the timer active and change nothing.
void TranscriptView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_timer->isActive()) {
        refreshStatus();
        m_timer->start();
    }
}

} // namespace quorb::lecture
