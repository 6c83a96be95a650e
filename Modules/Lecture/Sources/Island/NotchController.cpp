/*
 * Runs the island as a state machine whose phase, texts and sizes live in the model that the view
 * draws. Three sources drive it: calls that bring questions, answers and notices, the view's
 * callbacks for gestures, typing and drops, and track(), which compares the pointer with the
 * island to settle hover, drag target and mouse region. Each phase change goes through setPhase(),
 * which also picks the animation and the size. Delayed steps are scheduler tasks kept in members,
 * so that a newer event can cancel or replace them. The geometry has to be configured before a
 * phase is set or the panel shown.
 */
#include "NotchController.h"

#include "BrandTheme.h"
#include "DesktopNotchEnvironment.h"
#include "DiagnosticLog.h"
#include "NotchLayout.h"
#include "NotchModel.h"
#include "NotchPanel.h"
#include "NotchView.h"
#include "ReduceMotion.h"
#include "UserCharacters.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quorb::lecture {

namespace {

// The panel keeps this size in all phases; the island changes size inside it, and the input region
// limits where the panel takes the mouse. configureGeometry() caps the expanded width at the same
// 640, so the two have to change together.
constexpr int panelWidth = 640;
constexpr int panelHeight = 320;
// Without a camera housing the idle island has no height: this strip at the screen's top edge
// still lets the pointer reach it.
constexpr double idleStrip = 3;

const BrandTheme& themeFrom(const NotchController::Options& options) {
    return options.theme ? *options.theme : BrandTheme::shared();
}

// A measure as Swift prints a floating-point number: shortest form, at least one decimal.
QString decimal(double value) {
    // 37 becomes "37.0" and 37.5 stays as it is. A number printed with an exponent is left alone,
    // since ".0" after the exponent would spoil it.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// Cuts the fraction off rather than rounding: 199.9 gives "199".
QString whole(double value) {
    return QString::number(qint64(std::trunc(value)));
}

} // namespace

NotchController::NotchController(QObject* parent)
    : NotchController(Options(), parent) {}

NotchController::NotchController(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , theme_(themeFrom(options_))
    , model_(new NotchModel(this))
    , panel_(std::make_unique<NotchPanel>()) {
    // The environment, scheduler and drop reader are filled in first, because the rest of the
    // class calls them without a check. The argument has been moved from by now, so only options_
    // may be read.
    if (!options_.environment)
        options_.environment = std::make_shared<DesktopNotchEnvironment>();
    if (!options_.scheduler)
        options_.scheduler = NotchScheduler::qt();
    if (!options_.readDrop)
        options_.readDrop = &NotchDropReader::read;

    view_ = new NotchView(
        *model_, theme_, [this] { return reduceMotion(); }, panel_.get());
    view_->setGeometry(0, 0, panelWidth, panelHeight);
    QPointer<NotchController> self = this;
    view_->onTap = [self] {
        if (self)
            self->tapped();
    };
    view_->onSwipe = [self](bool up) {
        if (self)
            self->swiped(up);
    };
    view_->onDrop = [self](QList<NotchDropReader::DropItem> items) {
        return self ? self->dropped(std::move(items)) : false;
    };
    view_->onSubmit = [self] {
        if (self)
            self->submitInput();
    };
    view_->onCancel = [self] {
        if (self)
            self->cancelInput();
    };
    view_->shapeWindow = [self] { return self && self->options_.environment->needsShapedPanel(); };
    view_->onPointer = [self] {
        if (self)
            self->track();
    };
    connect(panel_.get(), &NotchPanel::resignedKey, this, &NotchController::resignedKey);

    // Without an application object there are no screens to watch, and the geometry comes from the
    // environment alone.
    if (qGuiApp) {
        auto watch = [this](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, &NotchController::screensChanged);
        };
        for (QScreen* screen : QGuiApplication::screens())
            watch(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
            watch(screen);
            screensChanged();
        });
        // Queued, so that the screens are read after Qt has dealt with the removal and not in the
        // middle of its signal.
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &NotchController::screensChanged,
                Qt::QueuedConnection);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
                &NotchController::screensChanged);
    }

    // Comes before the first setPhase(), which works out the island's size from the notch measures
    // in the model.
    if (const auto screen = targetScreen(options_.environment->screens()))
        configureGeometry(*screen);
    setPhase(IslandPhase::idle, false);
    if (options_.show)
        setShown(true);
}

// The QPointer guards in the callbacks do not help here: a QPointer turns null only in ~QObject,
// after this body has run and the members are gone. Everything that could call back is therefore
// cut off by hand before the panel is destroyed.
NotchController::~NotchController() {
    // Timers first: none may fire into a half-destroyed controller.
    holdTask_.reset();
    compactTask_.reset();
    hoverTask_.reset();
    dropEndTask_.reset();
    fallbackTimer_.reset();
    peekTasks_.clear();
    // The panel goes while the controller is whole: nothing it reports on its way reaches us.
    options_.environment->setPointerActivity(nullptr);
    disconnect(panel_.get(), nullptr, this, nullptr);
    view_->onTap = {};
    view_->onSwipe = {};
    view_->onDrop = {};
    view_->onSubmit = {};
    view_->onCancel = {};
    view_->onPointer = {};
    view_->shapeWindow = {};
    panel_.reset();
}

bool NotchController::reduceMotion() const {
    if (options_.reduceMotion)
        return options_.reduceMotion();
    return ReduceMotion::shared().isOn();
}

// MARK: showing

bool NotchController::canShow() const {
    return options_.environment->available();
}

void NotchController::setShown(bool shown) {
    if (shown == isShown())
        return;
    // The panel is hidden last, because hide() may hand the keyboard back, and releaseKeyboard()
    // shows the panel again on its way.
    if (!shown) {
        hide();
        options_.environment->setPointerActivity(nullptr);
        fallbackTimer_.reset();
        panel_->hide();
        return;
    }
    if (!options_.environment->available())
        return;
    const auto screen = targetScreen(options_.environment->screens());
    if (!screen)
        return;
    configureGeometry(*screen);
    if (notice_.isEmpty()) {
        setPhase(IslandPhase::idle, false);
    } else {
        model_->setPeekMessage(notice_);
        setPhase(IslandPhase::peek, false);
    }
    panel_->setGeometry(panelFrame_);
    // Forces the native window into being, so that the panel has a window handle for the
    // environment calls below before it is first shown.
    panel_->winId();
    options_.environment->preparePanel(panel_.get());
    // The panel starts without taking the mouse; the first track() that finds the pointer on the
    // island turns it on.
    applyMouseRegion(false, false);
    view_->finishAnimations(); // also cuts the panel to the island where it must be
    panel_->show();
    panel_->raise();
    options_.environment->preparePanel(panel_.get());
    startTracking();
}

void NotchController::startTracking() {
    // Pointer events over the panel arrive through the view's onPointer, those elsewhere from
    // the desktop where it reports them; the timer polls for the rest.
    QPointer<NotchController> self = this;
    options_.environment->setPointerActivity([self] {
        if (self && self->isShown())
            self->track();
    });
    fallbackTimer_ = options_.scheduler->every(200, [self] {
        if (self)
            self->track();
    });
}

// Tries a notch first, then a built-in panel, then the primary screen, then whichever comes first;
// among equals the earlier in the list wins. A laptop with an external primary screen thus shows
// the island on its own panel. Gives nothing only for an empty list.
std::optional<NotchEnvironment::Screen>
NotchController::targetScreen(const QList<NotchEnvironment::Screen>& screens) {
    for (const auto& s : screens) {
        if (s.topInset > 0)
            return s;
    }
    for (const auto& s : screens) {
        if (s.builtIn)
            return s;
    }
    for (const auto& s : screens) {
        if (s.primary)
            return s;
    }
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

void NotchController::configureGeometry(const NotchEnvironment::Screen& screen) {
    currentScreen_ = screen;
    // A top inset alone is not enough: both side areas must be known, as the notch width is what
    // they leave over. On a screen 1512 wide with 656 on each side the notch is 200 wide, and the
    // expanded width is max(420, 360) = 420. A notch 300 wide would give 460.
    const bool notch =
        screen.topInset > 0 && screen.auxiliaryLeft >= 0 && screen.auxiliaryRight >= 0;
    if (notch) {
        model_->setHasNotch(true);
        model_->setNotchHeight(screen.topInset);
        const double width =
            std::max(0.0, screen.frame.width() - screen.auxiliaryLeft - screen.auxiliaryRight);
        model_->setNotchWidth(width);
        model_->setExpandedWidth(std::min(640.0, std::max(420.0, width + 160)));
    } else {
        model_->setHasNotch(false);
        model_->setNotchHeight(0);
        model_->setNotchWidth(0);
        model_->setExpandedWidth(400);
    }
    panelFrame_ = QRect(int(std::lround(screen.frame.center().x() - panelWidth / 2.0)),
                        int(std::lround(screen.frame.top())), panelWidth, panelHeight);
    if (panel_->geometry() != panelFrame_)
        panel_->setGeometry(panelFrame_);
}

void NotchController::screensChanged() {
    // With no screen left, the last geometry and phase stay as they are until a screen comes back.
    const auto screen = targetScreen(options_.environment->screens());
    if (!screen)
        return;
    configureGeometry(*screen);
    const IslandPhase phase = model_->phase();
    // Setting the same phase again works out its size for the new screen, without animation. The
    // mouse region follows, since it depends on both the size and the panel's new origin.
    setPhase(phase, false);
    applyMouseRegion(takesMouse_, dragInProgress_);
}

// MARK: phases

void NotchController::setPhase(IslandPhase phase, bool animated) {
    using Motion = NotchModel::Motion;
    // Read before the model changes, as the direction comes from comparing the old phase with the
    // new. Compact to expanded opens, expanded to input closes, and a phase set again counts as
    // opening.
    const IslandPhase from = model_->phase();
    if (!animated || reduceMotion())
        model_->setMotion(Motion::none);
    else
        model_->setMotion(int(phase) >= int(from) ? Motion::opening : Motion::closing);
    model_->setPhase(phase);
    if (phase == IslandPhase::expanded)
        updateExpandedSize();
    else
        model_->setIslandSize(NotchLayout::islandSize(phase, *model_));
    // The motion is set before the phase and the size, so that it holds while they change, and is
    // cleared after them so that later changes to the model do not animate by accident.
    model_->setMotion(Motion::none);
    if (phase == IslandPhase::expanded)
        logGeometry();
    // The size has just changed, so a region in force must be cut anew. When the island does not
    // take the mouse, the region is empty and needs no update.
    if (takesMouse_)
        applyMouseRegion(true, dragInProgress_);
}

NotchModel::Motion NotchController::openingMotion() const {
    return reduceMotion() ? NotchModel::Motion::none : NotchModel::Motion::opening;
}

void NotchController::updateExpandedSize() {
    // The height of the text goes into the model first, because the island's size is then worked
    // out from the model.
    model_->setContentHeight(NotchLayout::contentHeight(
        model_->question(), model_->askedBy(), model_->answer(), model_->dimmed(),
        model_->expandedWidth(), model_->hasNotch(), model_->notchHeight(), theme_));
    model_->setIslandSize(NotchLayout::islandSize(IslandPhase::expanded, *model_));
}

void NotchController::cancelFolding() {
    holdTask_.reset();
    compactTask_.reset();
}

void NotchController::scheduleHold(double seconds) {
    QPointer<NotchController> self = this;
    // A new hold replaces the one before, so each call starts the countdown afresh. A hold that
    // runs out under the pointer does nothing; when the pointer leaves, hoverChanged() starts a
    // shorter one for a finished answer.
    holdTask_ = options_.scheduler->after(int(std::lround(seconds * 1000)), [self] {
        if (self && self->model_->phase() == IslandPhase::expanded && !self->hovering_)
            self->toCompact();
    });
}

void NotchController::toCompact() {
    // A standing notice takes the pill's place: the pill would say nothing of it.
    if (notice_.isEmpty() && !model_->answer().isEmpty() && !answerDismissed_) {
        setPhase(IslandPhase::compact, true);
        QPointer<NotchController> self = this;
        // The pill stays for a minute and then gives way to rest(). If the pointer is on it at
        // that moment it stays, and the hover goes on to open it.
        compactTask_ = options_.scheduler->after(60'000, [self] {
            if (self && self->model_->phase() == IslandPhase::compact && !self->hovering_)
                self->rest();
        });
    } else {
        rest();
    }
}

// The state the island falls back to: idle, or a peek with the notice while one stands. Code that
// folds the island calls this rather than setting idle, or the notice would be lost from view.
void NotchController::rest() {
    if (notice_.isEmpty()) {
        setPhase(IslandPhase::idle, true);
        return;
    }
    model_->setPeekMessage(notice_);
    setPhase(IslandPhase::peek, true);
}

void NotchController::setNotice(const QString& text) {
    if (text == notice_)
        return;
    // The old text is kept to tell, when the notice is withdrawn, whether the peek on screen is
    // showing it. Replacing one notice by another goes through rest() instead, which puts the new
    // text in.
    const QString shown = notice_;
    notice_ = text;
    // A drag over the island keeps its hint; the notice shows once the drag is over.
    if (model_->dropping())
        return;
    const IslandPhase phase = model_->phase();
    // The peek of an unreadable drop keeps its few seconds.
    const bool peekOwn = phase == IslandPhase::peek && model_->peekMessage() != dropFailureText;
    if (!text.isEmpty()) {
        // Over the resting island, the hover's hint and the pill of the last answer.
        if (phase == IslandPhase::idle || phase == IslandPhase::compact || peekOwn) {
            compactTask_.reset();
            rest();
        }
        // While the island is expanded or taking input, the notice is only stored; it appears when
        // the island next comes to rest.
        return;
    }
    if (peekOwn && !shown.isEmpty() && model_->peekMessage() == shown) {
        model_->setPeekMessage(QString());
        // A pointer resting on the island keeps the hover's hint.
        if (!hovering_)
            setPhase(IslandPhase::idle, true);
    }
}

void NotchController::showLastAnswer() {
    answerDismissed_ = false;
    // The island now counts as opened on purpose, so a pointer that leaves it starts a hold
    // instead of folding it at once.
    hoverOpened_ = false;
    cancelFolding();
    setPhase(IslandPhase::expanded, true);
    scheduleHold(10);
}

// MARK: outward operations

void NotchController::present(const QString& question, const QString& answer,
                              const QString& askedBy, bool dimmed) {
    // A blank answer changes nothing, not even the phase.
    if (UserCharacters::trimmed(answer).isEmpty())
        return;
    if (model_->phase() == IslandPhase::input)
        releaseKeyboard();
    // Compared before the model is overwritten. Presenting the same question and answer again
    // while they are open is not new: the arrival count stays, and only the hold starts over.
    const bool isNew = question != model_->question() || answer != model_->answer() ||
                       model_->phase() != IslandPhase::expanded;
    // Chosen before the texts are set, since the view measures them as they change.
    model_->setMotion(openingMotion());
    model_->setQuestion(question);
    model_->setAskedBy(askedBy);
    model_->setDimmed(dimmed);
    model_->setAnswer(answer);
    if (isNew) {
        // Goes to false and back to true, so that the flag changes for a new answer even when the
        // last one was already final.
        model_->setAnswerFinal(false);
        model_->setAnswerArrival(model_->answerArrival() + 1);
    }
    model_->setAnswerFinal(true);
    answerDismissed_ = false;
    hoverOpened_ = false;
    cancelFolding();
    setPhase(IslandPhase::expanded, true);
    scheduleHold(10);
}

void NotchController::showQuestion(const QString& question, const QString& askedBy, bool dimmed) {
    if (UserCharacters::trimmed(question).isEmpty())
        return;
    if (model_->phase() == IslandPhase::input)
        releaseKeyboard();
    model_->setMotion(openingMotion());
    model_->setQuestion(question);
    model_->setAskedBy(askedBy);
    model_->setDimmed(dimmed);
    // With the answer emptied, the first text given to updateAnswer() counts as an arrival. No
    // hold is scheduled here: the question stays open while the answer is awaited, and the final
    // update starts the countdown.
    model_->setAnswer(QString());
    model_->setAnswerFinal(false);
    answerDismissed_ = false;
    hoverOpened_ = false;
    cancelFolding();
    setPhase(IslandPhase::expanded, true);
    haptic(Haptics::Pattern::generic);
}

// Takes the whole answer so far, not the piece added to it. When the island is not expanded, the
// text is only stored, and its height is measured by setPhase() at the next opening.
void NotchController::updateAnswer(const QString& text, bool isFinal) {
    const bool firstArrival = model_->answer().isEmpty() && !text.isEmpty();
    const bool expanded = model_->phase() == IslandPhase::expanded;
    // The view measures the new text at once: the growth animation must already be chosen.
    if (expanded)
        model_->setMotion(reduceMotion() ? NotchModel::Motion::none : NotchModel::Motion::growing);
    model_->setAnswer(text);
    if (expanded)
        updateExpandedSize();
    model_->setMotion(NotchModel::Motion::none);
    if (firstArrival)
        model_->setAnswerArrival(model_->answerArrival() + 1);
    if (isFinal) {
        model_->setAnswerFinal(true);
        // Harmless in another phase, because the hold checks for the expanded phase when it runs
        // out.
        scheduleHold(10);
    }
}

void NotchController::hide() {
    if (model_->phase() == IslandPhase::input)
        releaseKeyboard();
    cancelFolding();
    hoverOpened_ = false;
    rest();
}

// MARK: tracking

QRectF NotchController::islandRect() const {
    if (!currentScreen_)
        return {};
    const QRectF frame = currentScreen_->frame;
    QSizeF size = model_->islandSize();
    const IslandPhase phase = model_->phase();
    // An expanded island is never taken as lower than the pill, whatever height its content has.
    if (phase == IslandPhase::expanded)
        size.setHeight(std::max(size.height(), model_->pillHeight()));
    // With a notch, the idle island answers on exactly the notch's area. Without one, a height of
    // 0 becomes 3, so the rectangle returned runs from 4 above the screen's top edge to 3 below
    // it, and rows 0, 1 and 2 count as over the island.
    if (phase == IslandPhase::idle) {
        if (model_->hasNotch())
            size = QSizeF(model_->notchWidth(), model_->notchHeight());
        else
            size.setHeight(std::max(size.height(), idleStrip));
    }
    return {frame.center().x() - size.width() / 2, frame.top() - 4, size.width(),
            size.height() + 4};
}

QRectF NotchController::dropZone() const {
    if (!currentScreen_)
        return {};
    const QRectF frame = currentScreen_->frame;
    const double nh = model_->notchHeight();
    const double side = NotchLayout::sideSlot(nh);
    // Wider and deeper than the island, to make it easy to hit while dragging: at least 340 + 80 =
    // 420 wide, and reaching 84 below the screen's top edge where there is no notch.
    const double w = std::max(2 * side + model_->notchWidth(), 340.0) + 80;
    const double h = nh + 24 + 60;
    return {frame.center().x() - w / 2, frame.top() - 4, w, h + 4};
}

namespace {
// Qt's rectangles exclude their right and bottom edges for this test, as the system's do.
bool inside(const QRectF& rect, QPointF point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}
} // namespace

// Called for each pointer event and by the timer, so it must be cheap and give the same result
// when nothing has changed. Its effects hang on changes: the region is compared before it is
// written, and hover and drop target act only when they flip.
void NotchController::track() {
    if (!currentScreen_)
        return;
    const NotchEnvironment::Pointer pointer = options_.environment->pointer();
    bool dragging = false;
    if (pointer.leftDown) {
        // The count is remembered when the press is first seen, and a drag is under way once it
        // differs. With 7 at the press, a plain click leaves 7, while a drag moves it to 8 and
        // counts as one until the button is released.
        if (!dragCountAtPress_)
            dragCountAtPress_ = pointer.dragChangeCount;
        dragging = pointer.dragChangeCount != *dragCountAtPress_;
    } else {
        dragCountAtPress_.reset();
    }
    const bool over = inside(islandRect(), pointer.position);
    const bool input = model_->phase() == IslandPhase::input;
    bool takes = false;
    bool target = false;
    if (dragging) {
        // Over the island but outside the zone, the panel takes the mouse without becoming a drop
        // target.
        const bool inZone = inside(dropZone(), pointer.position);
        if (over || inZone) {
            takes = true;
            target = inZone;
        } else {
            // The input field keeps the mouse wherever the pointer is, here and without a drag.
            takes = input;
        }
    } else {
        takes = over || input;
    }
    // Comes before the drop and hover steps, because setPhase() there applies the region again
    // from the two flags stored by this call.
    applyMouseRegion(takes, dragging);

    if (target && !model_->dropping())
        beginDropTarget();
    else if (!target && model_->dropping() && !dropGraceRunning_)
        endDropTarget();

    // Hover stands still during a drag; the first pass after it catches up.
    if (!dragging && over != hovering_) {
        hovering_ = over;
        hoverChanged(over);
    }
}

void NotchController::applyMouseRegion(bool takes, bool dragging) {
    takesMouse_ = takes;
    dragInProgress_ = dragging;
    QRegion region;
    if (takes) {
        // The rectangles are in screen coordinates and the region in the panel's own, so the
        // panel's origin is taken off. toAlignedRect() rounds outwards, which keeps partly covered
        // pixels inside.
        const QPoint origin = panelFrame_.topLeft();
        region += islandRect().translated(-origin).toAlignedRect();
        if (dragging)
            region += dropZone().translated(-origin).toAlignedRect();
    }
    // Written to the server only when it changes.
    if (regionApplied_ && region == mouseRegion_)
        return;
    regionApplied_ = true;
    mouseRegion_ = region;
    options_.environment->setInputRegion(panel_.get(), region, false);
}

void NotchController::hoverChanged(bool inside) {
    QPointer<NotchController> self = this;
    // Entering waits 40 ms and leaving 220 ms, and a new change replaces the task still waiting. A
    // pointer that brushes across in less than 40 ms therefore opens nothing, and a short slip off
    // the island does not fold it.
    hoverTask_ = options_.scheduler->after(inside ? 40 : 220, [self, inside] {
        if (!self || self->hovering_ != inside || self->model_->dropping())
            return;
        NotchModel& model = *self->model_;
        const IslandPhase phase = model.phase();
        if (inside) {
            if (phase == IslandPhase::expanded) {
                // An answer does not fold while the pointer rests on it.
                self->holdTask_.reset();
            } else if (phase == IslandPhase::compact) {
                // Remembered so that leaving folds the island straight back to the pill, where an
                // answer opened by other means gets a hold first.
                self->hoverOpened_ = true;
                self->setPhase(IslandPhase::expanded, true);
                self->haptic(Haptics::Pattern::alignment);
            } else if (phase == IslandPhase::idle) {
                model.setPeekMessage(QString());
                self->setPhase(IslandPhase::peek, true);
                self->haptic(Haptics::Pattern::alignment);
            }
            return;
        }
        if (phase == IslandPhase::expanded) {
            if (self->hoverOpened_) {
                self->hoverOpened_ = false;
                self->toCompact();
            } else if (model.answerFinal()) {
                self->scheduleHold(3);
            }
        } else if (phase == IslandPhase::peek) {
            self->rest();
        }
    });
}

// MARK: gestures

void NotchController::tapped() {
    switch (model_->phase()) {
    case IslandPhase::idle:
    case IslandPhase::peek:
        // An answer swiped away can still be brought back here, since showLastAnswer() clears the
        // dismissal. Only when there is no answer does the tap open the input.
        if (!model_->answer().isEmpty())
            showLastAnswer();
        else
            beginInput();
        break;
    case IslandPhase::compact:
        showLastAnswer();
        break;
    case IslandPhase::input:
        break;
    case IslandPhase::expanded:
        hoverOpened_ = false;
        toCompact();
        break;
    }
}

void NotchController::swiped(bool up) {
    const IslandPhase phase = model_->phase();
    if (up) {
        if (phase == IslandPhase::input) {
            cancelInput();
            return;
        }
        if (phase == IslandPhase::idle)
            return;
        if ((phase == IslandPhase::expanded || phase == IslandPhase::compact) &&
            !model_->answer().isEmpty() && !answerDismissed_) {
            // Set before the callback, so that one answer is reported as dismissed only once,
            // until it is shown again.
            answerDismissed_ = true;
            if (onDismiss)
                onDismiss();
        }
        cancelFolding();
        hoverOpened_ = false;
        // Goes straight to idle and not through rest(), so the swipe folds a standing notice away
        // as well.
        setPhase(IslandPhase::idle, true);
        haptic(Haptics::Pattern::levelChange);
        return;
    }
    if (phase == IslandPhase::input)
        return;
    beginInput();
    haptic(Haptics::Pattern::levelChange);
}

void NotchController::beginInput() {
    cancelFolding();
    hoverOpened_ = false;
    model_->setInputText(QString());
    model_->setPeekMessage(QString());
    // The panel must be allowed to take the keyboard before it is activated below.
    panel_->setAllowKey(true);
    setPhase(IslandPhase::input, true);
    // setPhase() renews the region only if the island already took the mouse. Input opened by
    // other means needs it switched on here.
    applyMouseRegion(true, dragInProgress_);
    if (panel_->isVisible()) {
        panel_->raise();
        panel_->activateWindow();
    }
    // A counter and not a flag, so that each opening is a change the view can react to.
    model_->setFocusRequest(model_->focusRequest() + 1);
}

void NotchController::releaseKeyboard() {
    // Withdrawn before the panel is hidden: the hiding costs it the focus, and resignedKey() would
    // otherwise take that for a question given up.
    panel_->setAllowKey(false);
    if (panel_->isActiveWindow()) {
        // Ordering the panel out and in again hands the focus back without leaving the screen.
        panel_->hide();
        panel_->setGeometry(panelFrame_);
        panel_->show();
        options_.environment->preparePanel(panel_.get());
        // The window was taken off the screen and shown again, so the region is written once more
        // even though it is the same.
        regionApplied_ = false;
        applyMouseRegion(takesMouse_, dragInProgress_);
    }
}

void NotchController::submitInput() {
    const QString text = UserCharacters::trimmed(model_->inputText());
    if (text.isEmpty()) {
        cancelInput();
        return;
    }
    // Marks a focus loss that arrives during the release as intended, so that resignedKey() leaves
    // the phase alone. The phase stays at input here; a call such as showQuestion() or present()
    // moves it on.
    submitting_ = true;
    releaseKeyboard();
    submitting_ = false;
    model_->setInputText(QString());
    haptic(Haptics::Pattern::levelChange);
    if (onAsk)
        onAsk(DroppedContent{text, {}, text, true});
}

void NotchController::cancelInput() {
    releaseKeyboard();
    model_->setInputText(QString());
    if (model_->phase() == IslandPhase::input)
        rest();
}

void NotchController::resignedKey() {
    // X reports the focus loss after the keyboard was released on purpose (allowKey already
    // false): only a loss while typing abandons the question.
    if (submitting_ || !panel_->allowKey() || model_->phase() != IslandPhase::input)
        return;
    // The focus is already gone, so only the permission is withdrawn; releaseKeyboard() with its
    // hiding and showing is not needed.
    panel_->setAllowKey(false);
    model_->setInputText(QString());
    rest();
}

// MARK: drops

void NotchController::beginDropTarget() {
    dropEndTask_.reset();
    dropGraceRunning_ = false;
    model_->setDropping(true);
    // Emptied so that the peek shows the drop hint and not a notice or an old failure.
    model_->setPeekMessage(QString());
    haptic(Haptics::Pattern::alignment);
    const IslandPhase phase = model_->phase();
    // An expanded island or an open input keeps its phase, and only the dropping flag marks it as
    // a target.
    if (phase == IslandPhase::idle || phase == IslandPhase::compact)
        setPhase(IslandPhase::peek, true);
}

void NotchController::endDropTarget() {
    dropGraceRunning_ = true;
    QPointer<NotchController> self = this;
    // The 350 ms bridge the gap after the button is released, when track() may see the drag end
    // before the drop itself arrives. dropped() clears the flag on its own, so a drop that comes
    // in time does not depend on this task.
    dropEndTask_ = options_.scheduler->after(350, [self] {
        if (!self)
            return;
        self->dropGraceRunning_ = false;
        self->model_->setDropping(false);
        if (self->model_->phase() == IslandPhase::peek && !self->hovering_)
            self->rest();
    });
}

bool NotchController::dropped(QList<NotchDropReader::DropItem> items) {
    model_->setDropping(false);
    haptic(Haptics::Pattern::levelChange);
    // Reading goes on after this returns, so the drop is accepted before its content is known;
    // content that cannot be read shows up later as a peek.
    readDrop(std::move(items));
    return true;
}

QCoro::Task<void> NotchController::readDrop(QList<NotchDropReader::DropItem> items) {
    QPointer<NotchController> self = this;
    // Copied into the coroutine, as the controller and its options may be destroyed while the
    // reading is still under way.
    auto reader = options_.readDrop;
    std::optional<DroppedContent> content;
    // Covers both the call and the wait: a reader that throws ends like one that finds nothing,
    // with the failure message.
    try {
        auto reading = reader(std::move(items));
        content = co_await std::move(reading);
    } catch (...) {
        content.reset();
    }
    // The controller may have gone during the wait, so no member may be touched before this check.
    if (!self)
        co_return;
    if (content) {
        if (self->onAsk)
            self->onAsk(*content);
        co_return;
    }
    self->model_->setPeekMessage(dropFailureText);
    self->setPhase(IslandPhase::peek, true);
    // After 2.5 s the message goes, but the island comes to rest only if it is still peeking. An
    // input or answer opened in the meantime stays open.
    self->peekTasks_.push_back(self->options_.scheduler->after(2500, [self] {
        if (!self)
            return;
        self->model_->setPeekMessage(QString());
        if (self->model_->phase() == IslandPhase::peek)
            self->rest();
    }));
}

// MARK: feedback and log

void NotchController::haptic(Haptics::Pattern pattern) {
    if (Haptics::enabled() && options_.performHaptic)
        options_.performHaptic(pattern);
}

// Writes one line for each opening, such as "open: screen {{0, 0}, {1920, 1080}} safeTop 0.0 |
// notch no 0x0 | ...". Sizes lose their fractions, while the screen's frame keeps up to 15 digits.
void NotchController::logGeometry() {
    QString line = QStringLiteral("open: screen ");
    if (currentScreen_) {
        const QRectF f = currentScreen_->frame;
        line += QStringLiteral("{{%1, %2}, {%3, %4}}")
                    .arg(f.x(), 0, 'g', 15)
                    .arg(f.y(), 0, 'g', 15)
                    .arg(f.width(), 0, 'g', 15)
                    .arg(f.height(), 0, 'g', 15);
        line += QStringLiteral(" safeTop ") + decimal(currentScreen_->topInset);
    } else {
        line += QStringLiteral("nil safeTop -1.0");
    }
    const QSizeF size = model_->islandSize();
    line += QStringLiteral(" | notch ") +
            (model_->hasNotch() ? QStringLiteral("yes") : QStringLiteral("no")) + QLatin1Char(' ') +
            whole(model_->notchWidth()) + QLatin1Char('x') + whole(model_->notchHeight());
    line += QStringLiteral(" | island ") + whole(size.width()) + QLatin1Char('x') +
            whole(size.height());
    line += QStringLiteral(" (") + viewLayer + QLatin1Char(' ') + whole(model_->pillHeight()) +
            QStringLiteral(") | panel ") + whole(panelFrame_.x()) + QLatin1Char(',') +
            whole(panelFrame_.y()) + QLatin1Char(' ') + whole(panelFrame_.width()) +
            QLatin1Char('x') + whole(panelFrame_.height());
    line += QStringLiteral(" | font ") +
            (theme_.fontBase() ? QStringLiteral("Archivo") : QStringLiteral("SF"));
    // Only the lengths of the question and the answer are logged, not their text.
    line += QStringLiteral(" | q ") + QString::number(UserCharacters::count(model_->question())) +
            QStringLiteral(" a ") + QString::number(UserCharacters::count(model_->answer()));
    DiagnosticLog::append(line, DiagnosticLog::notchLog);
}

} // namespace quorb::lecture
