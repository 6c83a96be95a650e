/*
 * Draws the island at the top centre of its widget and turns mouse, wheel, keyboard and drop
 * events into callbacks. Each `changed` of the model leads to modelChanged, which measures the
 * text, derives a target look and animates from the look on screen to it. Painting, hit tests, the
 * window mask and the input field all follow that animated look, `shown_`, so they agree during a
 * transition. The line under the answer has its own animation, started when the answer becomes
 * final.
 */
#include "NotchView.h"

#include "Announcer.h"
#include "BrandTheme.h"
#include "DiagnosticLog.h"
#include "NotchLayout.h"
#include "NotchModel.h"
#include "SymbolImage.h"
#include "UserCharacters.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPauseAnimation>
#include <QSequentialAnimationGroup>
#include <QTextLayout>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorb::lecture {

namespace {

// NotchLayout::contentHeight uses the same distances as plain numbers; if they differ, the
// computed height drifts away from the measured one.
constexpr double horizontalPadding = 26;
constexpr double bottomPadding = 16;
constexpr double spacing = 8;

// The question field: Escape abandons the question.
class QuestionField : public QLineEdit {
public:
    std::function<void()> onEscape;
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Without a handler, Escape takes QLineEdit's usual path.
        if (event->key() == Qt::Key_Escape && onEscape) {
            onEscape();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

double lineHeightOf(const QFont& font) {
    const QFontMetricsF m(font);
    return std::ceil(m.ascent() + m.descent() + m.leading());
}

// Lays `text` out in at most `maxLines` lines of `width`; the last one ends in "…" when text
// is left over. Returns the height; draws when a painter is given.
double drawLines(QPainter* painter, const QString& text, const QFont& font, double width,
                 int maxLines, QPointF origin, const QColor& color) {
    QString laid = text;
    // QTextLayout breaks lines at the separator, not at '\n'. One character replaces one, so
    // positions in the layout are also positions in `text`.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double lineHeight = lineHeightOf(font);
    const QFontMetricsF metrics(font);
    layout.beginLayout();
    int count = 0;
    // The whole text is laid out, even past maxLines, because the count decides whether the last
    // shown line must be elided.
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Lines sit at a fixed pitch instead of their natural heights, so that the drawn text
        // fills exactly the height returned.
        line.setPosition(QPointF(0, count * lineHeight));
        ++count;
    }
    layout.endLayout();
    const int shown = std::max(1, std::min(count, maxLines));
    if (painter) {
        painter->setPen(color);
        painter->setFont(font);
        for (int i = 0; i < std::min(count, maxLines); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (i == maxLines - 1 && count > maxLines) {
                // Takes everything from this line's start onwards, so the elision has more text
                // than fits and ends in the ellipsis. Of nine lines with a limit of six, the sixth
                // is drawn from the text of lines six to nine.
                QString rest = text.mid(line.textStart());
                rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
                const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
                painter->drawText(
                    QPointF(origin.x(), origin.y() + i * lineHeight + metrics.ascent()), elided);
            } else {
                line.draw(painter, origin);
            }
        }
    }
    return lineHeight * shown;
}

} // namespace

// Builds the animations, the field and the button, then connects the model. The model is kept by
// reference and must outlive the view.
NotchView::NotchView(NotchModel& model, const BrandTheme& theme, std::function<bool()> reduceMotion,
                     QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , theme_(theme)
    , reduceMotion_(std::move(reduceMotion))
    , animation_(new QVariantAnimation(this))
    , lineGroup_(new QSequentialAnimationGroup(this))
    , lineAnimation_(new QVariantAnimation(this)) {
    // Moves without a pressed button must arrive too, because onPointer is called from them.
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    clock_.start();

    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // The opening curve runs past 1, and the look goes with it: from 220 to 440 wide, t = 1.02
        // gives 444.4. Opacity can pass 1 as well, which is why paintEvent clamps it.
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        shown_ = {mix(from_.width, target_.width), mix(from_.height, target_.height),
                  mix(from_.flare, target_.flare), mix(from_.radius, target_.radius),
                  mix(from_.opacity, target_.opacity)};
        layoutField();
        updateMask();
        update();
    });
    // The pause has to be added before the line's animation, since the group plays its members in
    // order.
    linePause_ = lineGroup_->addPause(0);
    lineGroup_->addAnimation(lineAnimation_);
    lineAnimation_->setStartValue(0.0);
    lineAnimation_->setEndValue(1.0);
    connect(lineAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        lineProgress_ = v.toDouble();
        update();
    });

    const auto& colors = theme_.manifest().colors;
    auto* field = new QuestionField(this);
    field->onEscape = [this] {
        if (onCancel)
            onCancel();
    };
    field_ = field;
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Ask"));
    field_->setFont(theme_.nsFont(15, 560, 100));
    field_->setAccessibleName(QStringLiteral("Ask"));
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, BrandTheme::color(colors.ice));
    palette.setColor(QPalette::PlaceholderText, BrandTheme::color(colors.quiet));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    field_->setPalette(palette);
    field_->setAttribute(Qt::WA_TranslucentBackground);
    // The field cannot take the focus by a click or Tab until a focus request in the input phase
    // allows it.
    field_->setFocusPolicy(Qt::NoFocus);
    field_->hide();
    // textEdited reports only the user's typing, so the setText below does not echo back into the
    // model.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setInputText(text); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmit)
            onSubmit();
    });

    send_ = new QToolButton(this);
    send_->setAutoRaise(true);
    send_->setIcon(SymbolImage::icon(QStringLiteral("arrow.up.circle.fill"),
                                     BrandTheme::color(colors.ice),
                                     BrandTheme::color(colors.quiet)));
    send_->setIconSize(QSize(20, 20));
    send_->setFocusPolicy(Qt::NoFocus);
    send_->setAccessibleName(QStringLiteral("Ask"));
    send_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    send_->hide();
    connect(send_, &QToolButton::clicked, this, [this] {
        if (onSubmit)
            onSubmit();
    });

    connect(&model_, &NotchModel::changed, this, &NotchView::modelChanged);
    connect(&model_, &NotchModel::inputTextChanged, this, [this](const QString& text) {
        // Setting an equal text would throw the cursor to the end while the user types in the
        // middle.
        if (field_->text() != text)
            field_->setText(text);
    });
    connect(&model_, &NotchModel::answerArrivalChanged, this,
            [this] { setLineDrawn(false, false); });
    announcer_ = new Announcer(this);
    connect(&model_, &NotchModel::answerFinalChanged, this, [this](bool final) {
        setLineDrawn(final, final);
        // A student who cannot see the island hears the answer once it is whole.
        if (final)
            announcer_->announce(spokenAnswer());
    });
    // The phase must already be `input` when the request comes; a request in another phase is
    // dropped, not kept for later.
    connect(&model_, &NotchModel::focusRequested, this, [this] {
        if (model_.phase() == IslandPhase::input) {
            field_->setFocusPolicy(Qt::StrongFocus);
            field_->setFocus(Qt::OtherFocusReason);
        }
    });

    // Starting at the target keeps the first pass from growing the island out of nothing.
    shown_ = target_ = targetLook();
    modelChanged();
}

// Stops a running draw first, then either jumps to the end state or starts again from 0. Taking
// the line away is immediate; when the theme returns no animation, a drawn line appears whole.
void NotchView::setLineDrawn(bool drawn, bool animated) {
    lineDrawn_ = drawn;
    lineGroup_->stop();
    const auto& motion = theme_.manifest().motion;
    const auto animation =
        animated ? theme_.animation(motion.glide, motion.drawMs, motion.beatMs) : std::nullopt;
    if (!drawn || !animation) {
        lineProgress_ = drawn ? 1 : 0;
        update();
        return;
    }
    lineProgress_ = 0;
    lineAnimation_->setEasingCurve(animation->curve);
    lineAnimation_->setDuration(animation->durationMs);
    linePause_->setDuration(animation->delayMs);
    lineGroup_->start();
    update();
}

// In the expanded phase the larger of the measured and the model's height wins, so text is not cut
// off by a low estimate: 150 computed and 163 measured give 163. measure() must have run before.
NotchView::Look NotchView::targetLook() const {
    const IslandPhase phase = model_.phase();
    const IslandShape shape = IslandShape::forPhase(phase, model_.hasNotch());
    QSizeF size = model_.islandSize();
    if (phase == IslandPhase::expanded)
        size.setHeight(std::max(measuredHeight_, size.height()));
    return {size.width(), size.height(), shape.flare, shape.bottomRadius,
            phase == IslandPhase::idle ? 0.0 : 1.0};
}

// Runs after each announced change, whichever field it was, and so brings everything into line
// again from the model's current values.
void NotchView::modelChanged() {
    const bool input = model_.phase() == IslandPhase::input;
    field_->setVisible(input);
    send_->setVisible(input);
    // Leaving the input phase gives up the keyboard focus and closes the field to it until the
    // next request.
    if (!input) {
        field_->clearFocus();
        field_->setFocusPolicy(Qt::NoFocus);
    }
    const bool empty = UserCharacters::trimmed(model_.inputText()).isEmpty();
    send_->setEnabled(!empty);

    // Before targetLook, which reads the height measured here.
    if (model_.phase() == IslandPhase::expanded)
        measure();

    const Look target = targetLook();
    // Compared with the last target, not with the look on screen: a change that leaves the size
    // alone lets a running animation go on undisturbed.
    if (target != target_) {
        using Motion = NotchModel::Motion;
        const Motion motion = model_.motion();
        // Starting from the current look lets a transition that is interrupted halfway turn round
        // without a jump.
        from_ = shown_;
        target_ = target;
        animation_->stop();
        if (motion == Motion::none) {
            shown_ = target_;
        } else if (motion == Motion::growing) {
            animation_->setDuration(160);
            animation_->setEasingCurve(QEasingCurve::OutCubic);
            animation_->start();
        } else if (motion == Motion::opening) {
            // A lively spring (response 0.34 s, damping 0.74): a small overshoot.
            QEasingCurve curve(QEasingCurve::OutBack);
            curve.setOvershoot(0.9);
            animation_->setDuration(340);
            animation_->setEasingCurve(curve);
            animation_->start();
        } else {
            // A nearly critically damped spring (response 0.26 s, damping 0.95).
            animation_->setDuration(260);
            animation_->setEasingCurve(QEasingCurve::OutCubic);
            animation_->start();
        }
    }
    layoutField();
    updateMask();
    syncAccessibleName();
    update();
}

// Brings both animations to their end at once. The looks are also assigned directly, so the result
// holds when nothing was running.
void NotchView::finishAnimations() {
    if (animation_->state() == QAbstractAnimation::Running)
        animation_->setCurrentTime(animation_->duration());
    animation_->stop();
    shown_ = target_;
    lineGroup_->stop();
    lineProgress_ = lineDrawn_ ? 1 : 0;
    layoutField();
    updateMask();
    update();
}

// The outline is in the view's coordinates but is set on the window, so the view must sit at the
// window's top left corner.
void NotchView::updateMask() {
    QWidget* panel = window();
    if (!shapeWindow || !shapeWindow()) {
        // Clears only a mask set here, and only once.
        if (masked_)
            panel->clearMask();
        masked_ = false;
        return;
    }
    QRegion region;
    if (shown_.opacity > 0)
        region = QRegion(outline().toFillPolygon().toPolygon());
    // An empty mask would be no mask at all: keep one transparent pixel.
    if (region.isEmpty())
        region = QRegion(width() / 2, 0, 1, 1);
    // Called on each animation step; an unchanged region is not sent to the window again.
    if (!masked_ || panel->mask() != region)
        panel->setMask(region);
    masked_ = true;
}

// Centred across the widget and fixed to its top edge: 440 wide in a widget of 640 starts at x =
// 100.
QRectF NotchView::islandFrame() const {
    return {(width() - shown_.width) / 2, 0, shown_.width, shown_.height};
}

QPainterPath NotchView::outline() const {
    return IslandShape{shown_.flare, shown_.radius}.path(islandFrame());
}

// An idle island without a notch has no height and thus no outline. A strip 3 high along the top
// edge stands in for it, so the pointer can still find the island.
bool NotchView::hits(QPointF point) const {
    return model_.phase() != IslandPhase::idle || model_.hasNotch()
               ? outline().contains(point)
               : islandFrame().adjusted(0, 0, 0, 3).contains(point);
}

// Adds up the same steps as paintExpanded, with drawLines measuring instead of painting. Without a
// notch or a question, a 20 high answer and a stripe of 2 give 14 + 20 + 8 + 2 + 16 = 60. A change
// to one method needs the same change in the other.
double NotchView::expandedHeight(double width) const {
    const auto& types = theme_.manifest().types;
    const double textWidth = std::max(width - 2 * horizontalPadding, 80.0);
    const double top = model_.hasNotch() ? model_.notchHeight() + 6 : 14;
    double height = top;
    if (!model_.question().isEmpty())
        height += drawLines(nullptr, NotchLayout::questionText(model_.question(), model_.askedBy()),
                            theme_.font(types.question), textWidth, 3, {}, {}) +
                  spacing;
    const QString answer = model_.answer().isEmpty() ? QStringLiteral("…") : model_.answer();
    height += drawLines(nullptr, answer,
                        theme_.font(model_.dimmed() ? types.studentAnswer : types.answer),
                        textWidth, 6, {}, {});
    height += spacing + theme_.manifest().motion.stripeThickness + bottomPadding;
    return height;
}

void NotchView::measure() {
    const double h = expandedHeight(model_.expandedWidth());
    // Differences up to 1 come from rounding and are not logged.
    if (std::abs(h - measuredHeight_) > 1 && model_.phase() == IslandPhase::expanded) {
        DiagnosticLog::append(QStringLiteral("Widgets measured content %1 pt (computed %2)")
                                  .arg(h, 0, 'f', 1)
                                  .arg(model_.contentHeight(), 0, 'f', 1),
                              DiagnosticLog::notchLog);
    }
    measuredHeight_ = h;
    model_.setPillHeight(h);
}

// Runs on each animation step, so the row moves with the island. With a flare of 6 and a width of
// 440, the inset is 26 and the row 388; the button takes 24 and the gap 10, which leaves 354 for
// the field.
void NotchView::layoutField() {
    if (model_.phase() != IslandPhase::input)
        return;
    const QRectF island = islandFrame();
    const double top = model_.hasNotch() ? model_.notchHeight() : 0;
    const double inset = shown_.flare + 20;
    const QRectF row(island.left() + inset, island.top() + top, island.width() - 2 * inset, 46);
    const int button = 24;
    send_->setGeometry(
        QRectF(row.right() - button, row.center().y() - button / 2.0, button, button).toRect());
    const double fieldHeight = QFontMetricsF(field_->font()).height() + 6;
    // Early in an opening the island can be narrower than the button and the gap; the width then
    // stays at 0 instead of turning negative.
    field_->setGeometry(QRectF(row.left(), row.center().y() - fieldHeight / 2,
                               std::max(0.0, row.width() - button - 10), fieldHeight)
                            .toRect());
}

// A peek message goes before the drag hint, and the drag hint before the swipe hint. Phases
// without a case clear both texts, so no old question stays readable.
void NotchView::syncAccessibleName() {
    QString name;
    QString description;
    const bool dragging = model_.dropping() || model_.dropTargeted();
    switch (model_.phase()) {
    case IslandPhase::peek:
        name = !model_.peekMessage().isEmpty() ? model_.peekMessage()
               : dragging                      ? QStringLiteral("Drop to ask")
                                               : QStringLiteral("Swipe down to ask");
        break;
    case IslandPhase::expanded:
        name = NotchLayout::questionText(model_.question(), model_.askedBy());
        // The answer, as far as it has come.
        description = model_.answer();
        break;
    default:
        break;
    }
    // Set only when different, so that assistive technology is not told of a change on each
    // redraw.
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

// An empty question is left out together with its line break.
QString NotchView::spokenAnswer() const {
    const QString question = NotchLayout::questionText(model_.question(), model_.askedBy());
    if (question.isEmpty())
        return model_.answer();
    return question + QLatin1Char('\n') + model_.answer();
}

// MARK: drawing

void NotchView::paintEvent(QPaintEvent*) {
    if (shown_.width <= 0 || shown_.height <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF island = islandFrame();
    const QPainterPath path = outline();
    // Black lets the island merge with the camera housing; without a notch it takes the theme's
    // colour.
    QColor fill = model_.hasNotch() ? QColor(Qt::black)
                                    : BrandTheme::color(theme_.manifest().colors.obsidian);
    fill.setAlphaF(float(std::clamp(shown_.opacity, 0.0, 1.0)));
    painter.fillPath(path, fill);
    if (shown_.opacity <= 0)
        return;
    // The content follows the model's phase at once while the outline is still moving, so the clip
    // keeps text and symbols inside the island.
    painter.setClipPath(path);
    switch (model_.phase()) {
    case IslandPhase::idle:
    case IslandPhase::input:
        break;
    case IslandPhase::peek:
        paintPeek(painter, island);
        break;
    case IslandPhase::compact:
        paintCompact(painter, island);
        break;
    case IslandPhase::expanded:
        paintExpanded(painter, island);
        break;
    }
}

// Shows one of three things in a strip below the notch: the message, an arrow while something is
// dragged, or a chevron. The chevron gets a red bar beside it when the model holds an answer.
void NotchView::paintPeek(QPainter& painter, const QRectF& island) {
    const auto& colors = theme_.manifest().colors;
    const double top = model_.hasNotch() ? model_.notchHeight() : 0;
    const QRectF strip(island.left(), island.top() + top, island.width(), 24);
    const bool dragging = model_.dropping() || model_.dropTargeted();
    if (!model_.peekMessage().isEmpty()) {
        const QFont font = theme_.nsFont(12, 420, 100);
        painter.setFont(font);
        painter.setPen(BrandTheme::color(colors.quiet));
        const QString line = QFontMetricsF(font).elidedText(
            QString(model_.peekMessage()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
            Qt::ElideRight, strip.width() - 16);
        painter.drawText(strip, Qt::AlignCenter, line);
        return;
    }
    const bool bar = !model_.answer().isEmpty() && !dragging;
    const double symbol = dragging ? 14 : 15;
    // Bar, gap and symbol are centred as one row: 10 + 8 + 15 = 33, so it starts 16.5 left of the
    // centre, and the symbol follows 18 further on.
    const double rowWidth = (bar ? 10 + 8 : 0) + symbol;
    double x = strip.center().x() - rowWidth / 2;
    if (bar) {
        painter.fillRect(QRectF(x, strip.center().y() - 1, 10, 2), BrandTheme::color(colors.red));
        x += 18;
    }
    const QRectF box(x, strip.center().y() - symbol / 2, symbol, symbol);
    if (dragging)
        SymbolImage::paint(painter, box, QStringLiteral("arrow.down"),
                           BrandTheme::color(colors.ice));
    else
        SymbolImage::paint(painter, box, QStringLiteral("chevron.compact.down"),
                           BrandTheme::color(colors.quiet));
}

// Places the bar and the symbol in the middle of the two side slots, with the notch as the gap
// between them. For a notch of 180 by 32 each centre lies 90 + 41.6 = 131.6 from the island's
// centre; without a notch it is 20.
void NotchView::paintCompact(QPainter& painter, const QRectF& island) {
    const auto& colors = theme_.manifest().colors;
    const bool notch = model_.hasNotch();
    const double side = notch ? NotchLayout::sideSlot(model_.notchHeight()) : 40;
    const double rowHeight = notch ? model_.notchHeight() : 28;
    const double gap = notch ? model_.notchWidth() : 0;
    const double rowWidth = 2 * side + gap;
    const double left = island.center().x() - rowWidth / 2;
    const double mid = island.top() + rowHeight / 2;
    painter.fillRect(QRectF(left + side / 2 - 7, mid - 1, 14, 2), BrandTheme::color(colors.red));
    const QRectF symbol(left + side + gap + side / 2 - 6, mid - 6, 12, 12);
    SymbolImage::paint(painter, symbol, QStringLiteral("text.bubble"),
                       BrandTheme::color(colors.quiet));
}

// Laid out for the model's full width, not the animated one. The text therefore keeps its line
// breaks while the island opens, and the clip uncovers it.
void NotchView::paintExpanded(QPainter& painter, const QRectF& island) {
    const auto& manifest = theme_.manifest();
    const auto& types = manifest.types;
    const double width = model_.expandedWidth();
    const double textWidth = std::max(width - 2 * horizontalPadding, 80.0);
    const double left = island.center().x() - width / 2 + horizontalPadding;
    double y = island.top() + (model_.hasNotch() ? model_.notchHeight() + 6 : 14);
    if (!model_.question().isEmpty()) {
        y += drawLines(&painter, NotchLayout::questionText(model_.question(), model_.askedBy()),
                       theme_.font(types.question), textWidth, 3, QPointF(left, y),
                       BrandTheme::color(manifest.colors.quiet)) +
             spacing;
    }
    const QString answer = model_.answer().isEmpty() ? QStringLiteral("…") : model_.answer();
    y += drawLines(&painter, answer,
                   theme_.font(model_.dimmed() ? types.studentAnswer : types.answer), textWidth, 6,
                   QPointF(left, y), BrandTheme::color(manifest.colors.ice)) +
         spacing;
    // `stripeFraction` sets the finished length, and lineProgress_ the part of it drawn so far.
    const double lineWidth = (width - 2 * horizontalPadding) * manifest.motion.stripeFraction;
    if (lineProgress_ > 0)
        painter.fillRect(
            QRectF(left, y, lineWidth * lineProgress_, manifest.motion.stripeThickness),
            BrandTheme::color(manifest.colors.red));
}

// MARK: gestures

void NotchView::mousePressEvent(QMouseEvent* event) {
    // Presses outside the outline are ignored and start no gesture, so the later release finds no
    // press_ and does nothing.
    if (event->button() != Qt::LeftButton || !hits(event->position())) {
        event->ignore();
        return;
    }
    press_ = event->position();
    dragging_ = false;
}

void NotchView::mouseMoveEvent(QMouseEvent* event) {
    // Once set, this stays until the release: moving back to the start does not turn a drag into a
    // tap again.
    if (press_ && !dragging_ &&
        QLineF(*press_, event->position()).length() >= NotchSwipe::minimumDragDistance)
        dragging_ = true;
    if (onPointer)
        onPointer();
}

// A drag of at least 8 that ends 18 or less above or below its start is neither a tap nor a swipe;
// 12 downwards, for example, calls nothing.
void NotchView::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton)
        return;
    const QPointF start = *press_;
    const bool dragged = dragging_;
    // Cleared before the callbacks run, so they find the gesture finished.
    press_.reset();
    dragging_ = false;
    if (dragged) {
        if (const auto up = NotchSwipe::dragEnded(event->position().y() - start.y()); up && onSwipe)
            onSwipe(*up);
    } else if (onTap) {
        onTap();
    }
}

void NotchView::wheelEvent(QWheelEvent* event) {
    event->accept();
    ScrollSwipe::Event e;
    switch (event->phase()) {
    case Qt::ScrollBegin:
        e.phase = ScrollSwipe::Phase::began;
        break;
    case Qt::ScrollUpdate:
        e.phase = ScrollSwipe::Phase::changed;
        break;
    case Qt::ScrollEnd:
        e.phase = ScrollSwipe::Phase::ended;
        break;
    case Qt::ScrollMomentum:
        e.phase = ScrollSwipe::Phase::momentum;
        break;
    default:
        e.phase = ScrollSwipe::Phase::none;
        break;
    }
    // Devices that report no pixel deltas count as a wheel, where an angle of 120 is one notch and
    // gives 1.0.
    e.precise = !event->pixelDelta().isNull();
    e.deltaY = e.precise ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    e.inverted = event->inverted();
    // The view's own running clock, not the event's timestamp; only the distances between events
    // matter to feed().
    e.ms = clock_.elapsed();
    if (const auto up = scroll_.feed(e); up && onSwipe)
        onSwipe(*up);
}

void NotchView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onPointer)
        onPointer();
}

void NotchView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (onPointer)
        onPointer();
}

// Looks at the offered formats and does not read the data, which is left to the drop.
bool NotchView::acceptsMime(const QMimeData* mime) const {
    if (!mime)
        return false;
    if (mime->hasUrls() || mime->hasText() || mime->hasImage())
        return true;
    for (const QString& format : mime->formats()) {
        if (NotchDropReader::types().contains(format) || format.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

void NotchView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsMime(event->mimeData())) {
        event->ignore();
        return;
    }
    // Accepted everywhere so moves keep arriving; only the outline takes the drop.
    event->acceptProposedAction();
    model_.setDropTargeted(hits(event->position()));
}

// An ignored move refuses the drop at this spot only; the next move inside the outline accepts it
// again.
void NotchView::dragMoveEvent(QDragMoveEvent* event) {
    const bool inside = hits(event->position());
    model_.setDropTargeted(inside);
    if (inside)
        event->acceptProposedAction();
    else
        event->ignore();
}

void NotchView::dragLeaveEvent(QDragLeaveEvent*) {
    model_.setDropTargeted(false);
}

void NotchView::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to be taken back here, before
    // any early return.
    model_.setDropTargeted(false);
    if (!hits(event->position()) || !event->mimeData() || !onDrop) {
        event->ignore();
        return;
    }
    // The handler's answer decides whether the drag's source is told that the drop was taken.
    const bool accepted = onDrop(NotchDropReader::items(*event->mimeData()));
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace quorb::lecture
