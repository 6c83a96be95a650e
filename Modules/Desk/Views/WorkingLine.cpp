/*
 * Draws a one-line status whose glyph and elapsed seconds are worked out afresh from the clock on
 * each tick, so a late or missed tick leaves no error behind. setWorking() replaces the label and
 * the accessible name, then calls tick() for the rest. restart() picks the timer's pace from the
 * motion setting and runs it if the line is visible; showing the line goes through restart(), and
 * hiding it stops the timer.
 */
#include "WorkingLine.h"

#include "DeskFonts.h"
#include "DeskRow.h"
#include "OneLineLabel.h"
#include "ReduceMotion.h"
#include "TextPaint.h"
#include "Theme.h"
#include "WallClock.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace quorb::desk {

namespace {

// 1 January 2001 in seconds since 1970: the glyph cycle counts from there.
constexpr double referenceDate = 978307200;
// Equal to the 120 ms timer interval, so a tick moves on by about one glyph; the ten glyphs take
// 1.2 s.
constexpr double glyphStep = 0.12;

} // namespace

QString WorkingLine::glyphAt(double time, bool reduceMotion) {
    if (reduceMotion)
        return QStringLiteral("✻");
    // 0.3 s after the reference date is step 2, "✳". Before that date steps are negative and %
    // keeps the sign: step -1 gives -1, then 9 once count is added, a valid index.
    const auto step = qint64(std::floor((time - referenceDate) / glyphStep));
    const auto count = qint64(glyphs.size());
    return QString::fromUtf8(glyphs[size_t(((step % count) + count) % count)]);
}

WorkingLine::WorkingLine(const std::optional<DeskWorking>& working, const Theme& theme,
                         ReduceMotion* motion, QWidget* parent)
    : QWidget(parent)
    , m_working(working)
    , m_theme(theme)
    , m_motion(motion ? motion : &ReduceMotion::shared())
    , m_clock(WallClock::now) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_glyph = new QLabel;
    paintText(m_glyph, deskSystem(14, QFont::DemiBold), theme.speaker(QStringLiteral("Claude")));
    m_glyph->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the label from shifting as the glyph changes.
    m_glyph->setFixedWidth(14);
    row->addWidget(m_glyph, 0, Qt::AlignVCenter);
    m_label = new OneLineLabel(deskMono(12.5), theme.ink, Qt::ElideMiddle);
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_hint = new QLabel;
    paintText(m_hint, deskMono(11.5), theme.inkSoft);
    m_hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Qt's default coarse timer may be off by 5 %, which is 6 ms at this pace.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WorkingLine::tick);
    if (m_motion)
        connect(m_motion, &ReduceMotion::changed, this, [this] { restart(); });
    // Ends in tick(), which writes to the glyph and hint labels and calls m_clock, so all of these
    // must exist by now.
    setWorking(working);
    restart();
}

void WorkingLine::setWorking(const std::optional<DeskWorking>& working) {
    m_working = working;
    const std::optional<QString> label = m_working ? m_working->label : std::nullopt;
    m_label->setFullText(label.value_or(QStringLiteral("Working")) + QStringLiteral("…"));
    setAccessibleName(QStringLiteral("Claude is working: ") +
                      label.value_or(QStringLiteral("working")));
    tick();
}

void WorkingLine::setClock(Clock clock) {
    m_clock = std::move(clock);
    tick();
}

QString WorkingLine::glyph() const {
    return m_glyph->text();
}

QString WorkingLine::labelText() const {
    return m_label->fullText();
}

QString WorkingLine::hintText() const {
    return m_hint->text();
}

bool WorkingLine::reduced() const {
    // Once the watched object is gone, the QPointer is null and the line uses full motion.
    return m_motion && m_motion->isOn();
}

void WorkingLine::tick() {
    const double now = m_clock();
    m_glyph->setText(glyphAt(now, reduced()));
    QString hint;
    if (m_working && m_working->since) {
        // A start ahead of the clock shows 0; one no 64-bit count of seconds reaches (a "since"
        // of -1e300) shows no seconds.
        if (const std::optional<qint64> elapsed =
                wholeSeconds(std::max(0.0, now - *m_working->since)))
            hint = QString::number(*elapsed) + QStringLiteral("s · ");
    }
    hint += QStringLiteral("esc to interrupt");
    // The hint changes about once a second while ticks come about eight times as often, so most
    // ticks leave the label alone.
    if (hint != m_hint->text())
        m_hint->setText(hint);
}

void WorkingLine::restart() {
    m_timer.setInterval(reduced() ? 1000 : 120);
    // A hidden line only stores the new interval; showEvent() comes back here to start the timer.
    if (isVisible())
        m_timer.start();
    // Draws at once instead of waiting for the first timeout, a full second under reduced motion.
    tick();
}

void WorkingLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restart();
}

void WorkingLine::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace quorb::desk
