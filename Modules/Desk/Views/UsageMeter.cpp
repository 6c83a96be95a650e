/*
 * Shows how much of a weekly allowance is used and keeps that reading current while the widget is
 * shown. Showing it starts the read() coroutine, which fetches a reading, hands it to setUsage()
 * and sleeps before the next; hiding or destroying it cancels that loop through the token in
 * m_reading. refresh() turns m_usage into the percentage, bar, caption and accessible name by way
 * of the static functions, which depend on no widget state.
 */
#include "UsageMeter.h"
#include "DeskRow.h"
#include "TextPaint.h"
#include "WallClock.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace quorb::desk {

namespace {

// Whether `x` is a whole number that a 64-bit integer holds.
bool fitsInt64(double x) {
    // The limits lie just inside 2^63, about 9.223e18, because converting a double beyond the
    // range of qint64 is undefined. Callers round or truncate first.
    return std::isfinite(x) && x >= -9.2e18 && x <= 9.2e18;
}

// The track and its fill, two capsules 4 px high.
class UsageBar : public QWidget {
public:
    UsageBar(const Theme& theme, QWidget* parent)
        : QWidget(parent)
        , m_theme(theme) {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void set(double fraction, QColor fill) {
        m_fraction = fraction;
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track(rect());
        const qreal radius = track.height() / 2;
        QColor trackColor = m_theme.inkSoft;
        trackColor.setAlphaF(0.22f);
        p.setBrush(trackColor);
        p.drawRoundedRect(track, radius, radius);
        const qreal width = track.width() * m_fraction;
        if (width <= 0)
            return;
        p.setBrush(m_fill);
        // A fill narrower than the bar's height gets half its own width as horizontal radius: 1 %
        // of a 200 px track is 2 px wide, so the radius is 1 rather than 2.
        p.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()),
                          std::min(radius, width / 2), radius);
    }

private:
    Theme m_theme;
    double m_fraction = 0;
    QColor m_fill;
};

} // namespace

UsageMeter::UsageMeter(QuorbSession& session, const Theme& theme, SleepFn sleep, QWidget* parent)
    : QWidget(parent)
    , m_session(&session)
    , m_api(DeskAPI::forSession(session))
    , m_theme(theme)
    , m_sleep(std::move(sleep)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Weekly usage"), this);
    paintText(title, m_theme.meta, m_theme.inkSoft);
    m_percent = new QLabel(this);
    paintText(m_percent, m_theme.meta, m_theme.ink);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_percent);
    layout->addLayout(header);

    m_bar = new UsageBar(m_theme, this);
    layout->addWidget(m_bar);

    m_caption = new QLabel(this);
    paintText(m_caption, m_theme.meta, m_theme.inkSoft);
    m_caption->setWordWrap(true);
    // Caps the wrapped caption at two lines of text.
    m_caption->setMaximumHeight(2 * QFontMetrics(m_theme.meta).lineSpacing());
    layout->addWidget(m_caption);

    refresh();
}

UsageMeter::~UsageMeter() {
    stop();
}

void UsageMeter::setUsage(std::optional<DeskUsage> usage) {
    m_usage = std::move(usage);
    refresh();
}

// The number is not limited to 100: 104.2 reads "104%" beside a full bar. Since warns() looks at
// the unrounded value, 89.6 reads "90%" but keeps the ink colour.
QString UsageMeter::percentText(const std::optional<DeskUsage>& usage) {
    if (!usage)
        return QStringLiteral("–");
    const double rounded = std::round(usage->used); // halves away from zero
    if (!fitsInt64(rounded))
        return QStringLiteral("–");
    return QString::number(qint64(rounded)) + QLatin1Char('%');
}

double UsageMeter::fraction(const std::optional<DeskUsage>& usage) {
    // NaN needs its own test, as std::clamp would pass it through to the bar's width.
    if (!usage || std::isnan(usage->used))
        return 0;
    return std::clamp(usage->used / 100, 0.0, 1.0);
}

bool UsageMeter::warns(const std::optional<DeskUsage>& usage) {
    return usage && usage->used >= 90;
}

QString UsageMeter::caption(const DeskUsage& usage, double now, const QLocale& locale,
                            const QTimeZone& zone) {
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Drops the seconds together with the separator before them, so "HH:mm:ss" becomes "HH:mm".
    time.remove(QRegularExpression(QStringLiteral("[:.]?ss?")));
    const QDateTime resets = localTime(usage.resets, zone);
    QString text = QStringLiteral("Resets ") +
                   locale.toString(resets, QStringLiteral("ddd ") + time.trimmed());
    if (usage.stale && usage.at) {
        // Whole minutes, cut down: 150 s gives 2. An age of 30 s, or a reading time ahead of the
        // clock, stays at the initial count of 1.
        const double minutes = std::trunc((now - *usage.at) / 60);
        qint64 count = 1;
        if (minutes > 1)
            count = fitsInt64(minutes) ? qint64(minutes) : std::numeric_limits<qint64>::max();
        text += QStringLiteral(", updated ") + QString::number(count) + QStringLiteral(" min ago");
    }
    return text;
}

QString UsageMeter::percentLabel() const {
    return m_percent->text();
}

QString UsageMeter::captionLabel() const {
    return m_caption->text();
}

QColor UsageMeter::fillColor() const {
    return warns(m_usage) ? m_theme.accent : m_theme.ink;
}

void UsageMeter::refresh() {
    m_percent->setText(percentText(m_usage));
    static_cast<UsageBar*>(m_bar)->set(fraction(m_usage), fillColor());
    m_caption->setText(m_usage ? caption(*m_usage, WallClock::now())
                               : QStringLiteral("No reading yet"));
    // Built from the label texts, so it has to come after both are set.
    setAccessibleName(QStringLiteral("Weekly usage ") + m_percent->text() + QStringLiteral(", ") +
                      m_caption->text());
}

void UsageMeter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a window is minimised or restored;
    // they neither start nor stop the loop. A set m_reading means a loop was already started for
    // this showing.
    if (event->spontaneous() || m_reading)
        return;
    CancelToken cancel;
    m_reading = cancel;
    read(cancel);
}

void UsageMeter::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stop();
}

void UsageMeter::stop() {
    if (m_reading)
        m_reading->cancel();
    // Without the reset, showEvent() would take the cancelled loop for a running one and start no
    // other.
    m_reading.reset();
}

QCoro::Task<void> UsageMeter::read(CancelToken cancel) {
    QPointer<UsageMeter> self(this);
    // A copy in the coroutine's own frame, usable even if the meter is destroyed while the loop is
    // suspended.
    const SleepFn sleep = m_sleep;
    while (!cancel.isCancelled()) {
        try {
            if (!self->m_session)
                break;
            const std::shared_ptr<DeskAPI> api = self->m_api;
            DeskUsage reading = co_await api->usage(cancel);
            // The meter may have been destroyed or hidden during the request; a late reading is
            // then dropped.
            if (!self || cancel.isCancelled())
                break;
            self->setUsage(reading);
        } catch (...) {
            // Keeps the last reading.
            if (!self)
                break;
        }
        try {
            // Reached after a failed reading too, so a retry waits the full interval. An exception
            // from the sleep ends the loop.
            co_await sleep(interval, cancel);
        } catch (...) {
            break;
        }
        // The next round dereferences self before it suspends again.
        if (!self)
            break;
    }
}

} // namespace quorb::desk
