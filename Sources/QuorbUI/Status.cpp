/*
 * Draws a dot and an elided label, and drives the dot's fade from one endlessly looping animation.
 * A change of activity, of the reduced-motion setting or of visibility to shown goes through
 * restartPulse, which stops the animation and decides afresh whether it may run; hiding only stops
 * it. While it runs, each value becomes dotOpacity_, which paintEvent reads. The constructor
 * starts nothing: the first show does.
 */
#include "Status.h"

#include "ReduceMotion.h"
#include "Theme.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace quorb {

namespace {

constexpr int dotSize = 6;
constexpr int dotSpacing = 6;
constexpr int halfPeriodMs = 800;
constexpr qreal pulsedOpacity = 0.35;

// Ease in and out as a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

Status::Status(const QString& label, bool active, QWidget* parent, ReduceMotion* motion)
    : QWidget(parent)
    , label_(label)
    , active_(active)
    , motion_(motion ? motion : &ReduceMotion::shared())
    , pulse_(new QVariantAnimation(this)) {
    setFont(Theme::standard().small);
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // One animation runs both ways: 0 to 1 fades out, 1 to 2 fades back in.
    pulse_->setStartValue(0.0);
    // Both ends of the loop give phase 0, so the jump from 2 back to 0 is not seen.
    pulse_->setEndValue(2.0);
    pulse_->setDuration(2 * halfPeriodMs);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        static const QEasingCurve curve = easeInOut();
        const qreal t = value.toReal();
        // The way back mirrors the way out: t = 1.5 reads the curve at 0.5, just as t = 0.5 does.
        // At t = 1 the phase is 1 and the opacity 1 - 0.65 = 0.35.
        const qreal phase = curve.valueForProgress(t <= 1 ? t : 2 - t);
        dotOpacity_ = 1 - (1 - pulsedOpacity) * phase;
        update();
    });
    connect(motion_, &ReduceMotion::changed, this, [this] { restartPulse(); });
}

void Status::setLabel(const QString& label) {
    if (label == label_)
        return;
    label_ = label;
    setAccessibleName(label_);
    // The size hint depends on the label, so the surrounding layout has to ask for it again.
    updateGeometry();
    update();
}

void Status::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    restartPulse();
}

bool Status::isPulsing() const {
    return pulse_->state() == QAbstractAnimation::Running;
}

void Status::restartPulse() {
    pulse_->stop();
    // Stopping leaves the opacity wherever the fade had come to; without this a dot that no longer
    // pulses would stay half faded.
    dotOpacity_ = 1;
    // A ReduceMotion that has been destroyed leaves motion_ null, which counts as motion allowed.
    if (active_ && isVisible() && !(motion_ && motion_->isOn()))
        pulse_->start();
    update();
}

void Status::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restartPulse();
}

void Status::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pulse_->stop();
}

QSize Status::sizeHint() const {
    // Rounded up: a label's advance is fractional, and a width rounded down cuts its last
    // letters.
    const QFontMetricsF metrics(font());
    return {dotSize + dotSpacing + int(std::ceil(metrics.horizontalAdvance(label_))),
            std::max(dotSize, int(std::ceil(metrics.height())))};
}

void Status::paintEvent(QPaintEvent*) {
    const Theme& t = Theme::standard();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor dot = active_ ? t.ink : t.inkSoft;
    if (!active_)
        dot.setAlphaF(0.7f);
    p.setOpacity(active_ ? dotOpacity_ : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(0, (height() - dotSize) / 2.0, dotSize, dotSize));
    p.setOpacity(1);
    p.setPen(active_ ? t.ink : t.inkSoft);
    p.setFont(font());
    const QRectF text(dotSize + dotSpacing, 0, width() - dotSize - dotSpacing, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font()).elidedText(label_, Qt::ElideRight, text.width()));
}

} // namespace quorb
