/*
 * Shows two hints at a time and remembers which ones the user has closed. The visible pair is not
 * stored: it is worked out from the skills list, the closed ids and the turn counter, and `sync`
 * then brings the row widgets in line with it. A close, a catalogue change and the timer loop each
 * alter one of those inputs before calling `sync`. Showing the strip starts the loop; hiding or
 * destroying it cancels the loop through its token.
 */
#include "DeskTips.h"

#include "DeskSkills.h"
#include "FocusRing.h"
#include "Preferences.h"
#include "ReadingOrder.h"
#include "ReduceMotion.h"
#include "SymbolImage.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quorb::desk {

namespace {

constexpr int maxLines = 2;

// A tip's text: its lead emphasised, then a blank and the rest in the soft colour; wraps within
// its width and shows at most two lines.
class TipLine : public QWidget {
public:
    // The lead's length marks where the formats change: for "/compact" it is 8, so the blank at
    // index 8 already belongs to the rest.
    TipLine(const DeskTips::Tip& tip, const Theme& theme, QWidget* parent)
        : QWidget(parent)
        , m_text(tip.lead + QLatin1Char(' ') + tip.text)
        , m_leadLength(int(tip.lead.size()))
        , m_leadFont(Theme::ctFont(12, 560, 100))
        , m_restFont(theme.small)
        , m_ink(theme.ink)
        , m_soft(theme.inkSoft) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag a layout would not ask for `heightForWidth`, and a wrapped tip would
        // not get its second line's height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool hasHeightForWidth() const override { return true; }
    // Measures with the same `lay` that painting uses, so the two agree on the line breaks.
    // Rounding up keeps a fractional line height from being clipped.
    int heightForWidth(int width) const override {
        QTextLayout layout(m_text);
        return qCeil(lay(layout, width));
    }
    QSize sizeHint() const override {
        const int width = QFontMetrics(m_restFont).horizontalAdvance(m_text) + 8;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {40, heightForWidth(40)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QTextLayout layout(m_text);
        lay(layout, width());
        // The line count is tested first because `overflow` reads the last line and so needs one
        // to exist.
        const bool cut = layout.lineCount() == maxLines && overflow(layout);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (i == maxLines - 1 && cut) {
                // The last line shows what is left, cut with an ellipsis.
                const int start = line.textStart();
                // Takes all the text from this line's start, not just what was laid out on it, so
                // that `elidedText` sees it is too long and adds the ellipsis. The line is drawn
                // in one font, chosen by where it starts.
                const QString rest = m_text.mid(start);
                p.setFont(start < m_leadLength ? m_leadFont : m_restFont);
                p.setPen(start < m_leadLength ? m_ink : m_soft);
                const QString shown = p.fontMetrics().elidedText(rest, Qt::ElideRight, width());
                p.drawText(QPointF(0, line.y() + line.ascent()), shown);
            } else {
                line.draw(&p, QPointF(0, 0));
            }
        }
    }

private:
    // Lays out at most two lines at `width`; returns their height.
    qreal lay(QTextLayout& layout, int width) const {
        QTextCharFormat lead;
        lead.setFont(m_leadFont);
        lead.setForeground(m_ink);
        QTextCharFormat rest;
        rest.setFont(m_restFont);
        rest.setForeground(m_soft);
        layout.setFont(m_restFont);
        layout.setFormats(
            {{0, m_leadLength, lead}, {m_leadLength, int(m_text.size()) - m_leadLength, rest}});
        QTextOption option;
        // Breaks inside a word when it has to, so that a long skill name still wraps in a narrow
        // strip.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        // Stops at two lines even if text is left over, which `overflow` then detects; an invalid
        // line means that the text ran out first.
        while (layout.lineCount() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        return y;
    }

    // True when the last line ends before the text does: if it starts at 25 and holds 20
    // characters of a 60-character text, it ends at 45 and 15 are left.
    bool overflow(const QTextLayout& layout) const {
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        return last.textStart() + last.textLength() < m_text.size();
    }

    QString m_text;
    int m_leadLength;
    QFont m_leadFont;
    QFont m_restFont;
    QColor m_ink;
    QColor m_soft;
};

// The close button: an "xmark" centred in a 16 px square, all of which takes clicks.
class CloseButton : public QAbstractButton {
public:
    CloseButton(const QString& lead, const Theme& theme, QWidget* parent)
        : QAbstractButton(parent)
        , m_color(theme.inkSoft) {
        setFixedSize(16, 16);
        setCursor(Qt::ArrowCursor);
        setToolTip(QStringLiteral("Close this tip; it won't come back"));
        // Two tips show at once: each close button names its tip.
        setAccessibleName(QStringLiteral("Close the ") + lead + QStringLiteral(" tip"));
        FocusRing::attach(this, 4);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolImage::paint(p, QRectF(4, 4, 8, 8), QStringLiteral("xmark"), m_color);
    }

private:
    QColor m_color;
};

// Accepts the ids as a string list or as a variant list holding only strings. A missing value or
// another type counts as nothing closed, and one item that is not a string voids the whole variant
// list.
QSet<QString> readDismissed() {
    const QVariant stored = Preferences().value(DeskTips::dismissedKey);
    QSet<QString> ids;
    if (stored.typeId() == QMetaType::QStringList) {
        const QStringList list = stored.toStringList();
        return QSet<QString>(list.begin(), list.end());
    }
    if (stored.typeId() != QMetaType::QVariantList)
        return ids;
    for (const QVariant& item : stored.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {}; // not an array of texts
        ids.insert(item.toString());
    }
    return ids;
}

// Runs `done` once the fade has finished. The widget owns the effect and the animation and is the
// connection's context, so if it is destroyed midway `done` does not run.
void fade(QWidget* widget, qreal from, qreal to, int ms, QEasingCurve curve,
          std::function<void()> done = {}) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QPropertyAnimation::finished, widget,
                     [widget, done = std::move(done)] {
                         // Removing the effect also deletes it, and the widget paints directly
                         // again.
                         widget->setGraphicsEffect(nullptr);
                         if (done)
                             done();
                     });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

class DeskTips::Row : public QWidget {
public:
    Row(const Tip& tip, const Theme& theme, DeskTips* tips)
        : QWidget(tips)
        , tip(tip) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(new TipLine(tip, theme, this), 1, Qt::AlignTop);
        close = new CloseButton(tip.lead, theme, this);
        layout->addWidget(close, 0, Qt::AlignTop);
        // The click only reports the id; `DeskTips::close` records it and `sync` removes the row.
        const QString id = tip.id;
        QObject::connect(close, &QAbstractButton::clicked, tips, [tips, id] { tips->close(id); });
    }

    Tip tip;
    QAbstractButton* close;
    // Set by `sync` and not cleared again: a tip that comes back while its old row is fading out
    // gets a new row.
    bool leaving = false;
};

// The ids are what gets saved when a tip is closed, so renaming one would bring back a tip the
// user has closed.
QList<DeskTips::Tip> DeskTips::builtIn() {
    return {
        {QStringLiteral("slash"), QStringLiteral("/"),
         QStringLiteral("lists commands and skills, anywhere in a message")},
        {QStringLiteral("at"), QStringLiteral("@"), QStringLiteral("points the lead at a file")},
        {QStringLiteral("reply"), QStringLiteral("Right-click"),
         QStringLiteral("a message (or Menu / Shift+F10) to reply to it")},
        {QStringLiteral("line"), QStringLiteral("Shift+Enter"), QStringLiteral("adds a line")},
        {QStringLiteral("compact"), QStringLiteral("/compact"),
         QStringLiteral("frees up the lead's context")},
    };
}

// The prefix keeps a skill named "slash" apart from the fixed tip with that id. As the id holds
// only the name, a closed tip stays closed when the skill's description changes.
DeskTips::Tip DeskTips::skillTip(const DeskSkill& skill) {
    return {QStringLiteral("skill:") + skill.name, QLatin1Char('/') + skill.name,
            skill.description};
}

QList<DeskTips::Tip> DeskTips::open(const QList<DeskSkill>& skills,
                                    const QSet<QString>& dismissed) {
    QList<Tip> all;
    for (const DeskSkill& skill : skills) {
        // The limit applies before closed tips are dropped, so closing one does not bring in a
        // fifth skill: with five personal skills and the first closed, the second to fourth
        // remain.
        if (all.size() == 4)
            break;
        if (skill.source == QLatin1String("personal") || skill.source == QLatin1String("project"))
            all.append(skillTip(skill));
    }
    all.append(builtIn());
    QList<Tip> out;
    QSet<QString> seen;
    for (const Tip& tip : all) {
        if (dismissed.contains(tip.id) || seen.contains(tip.id))
            continue;
        seen.insert(tip.id);
        out.append(tip);
    }
    return out;
}

// With five open tips, turn 4 shows indices 4 and 0, and turn 5 shows 0 and 1. With none open the
// loop body does not run, so there is no division by zero.
QList<DeskTips::Tip> DeskTips::shown(const QList<Tip>& open, qint64 turn) {
    const qint64 n = open.size();
    QList<Tip> out;
    for (qint64 i = 0; i < std::min<qint64>(2, n); ++i)
        out.append(open[((turn % n) + i) % n]);
    return out;
}

DeskTips::DeskTips(QuorbSession& session, DeskSkills* skills, const Theme& theme, SleepFn sleep,
                   QWidget* parent, ReduceMotion* motion)
    : QWidget(parent)
    , m_session(&session)
    , m_skills(skills)
    , m_theme(theme)
    , m_sleep(std::move(sleep))
    , m_motion(motion ? motion : &ReduceMotion::shared())
    , m_dismissed(readDismissed()) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (m_skills)
        connect(m_skills, &DeskSkills::listChanged, this, [this] { sync(Motion::none); });
    sync(Motion::none);
}

DeskTips::~DeskTips() {
    stop();
}

QList<DeskTips::Tip> DeskTips::shownTips() const {
    return shown(open(m_skills ? m_skills->list() : QList<DeskSkill>(), m_dismissed), m_turn);
}

QList<QWidget*> DeskTips::closeButtons() const {
    QList<QWidget*> out;
    for (Row* row : m_rows) {
        if (!row->leaving)
            out.append(row->close);
    }
    return out;
}

bool DeskTips::holdsFocus() const {
    const QWidget* focus = window()->focusWidget();
    return focus && focus != this && isAncestorOf(focus);
}

// If the motion object has gone, the strip animates.
bool DeskTips::animates() const {
    return !(m_motion && m_motion->isOn());
}

// A row that is fading out can still be clicked, so a repeated close is ignored. The id must be in
// `m_dismissed` before `sync`, which works out the new pair from it.
void DeskTips::close(const QString& id) {
    if (m_dismissed.contains(id))
        return;
    m_dismissed.insert(id);
    QStringList ids(m_dismissed.begin(), m_dismissed.end());
    // A set has no fixed order; sorting makes the saved list the same for the same ids.
    std::sort(ids.begin(), ids.end());
    Preferences().setValue(dismissedKey, ids);
    sync(Motion::close);
}

// Reuses the rows whose tips stay, creates the missing ones and retires the others. Going from A,
// B to B, C keeps B's widget, adds C and, when animated, leaves A fading in first place until it
// is removed.
void DeskTips::sync(Motion motion) {
    const QList<Tip> target = shownTips();
    const bool animate = motion != Motion::none && animates();
    const int ms = motion == Motion::close ? 200 : 250;
    const QEasingCurve curve(motion == Motion::close ? QEasingCurve::OutCubic
                                                     : QEasingCurve::InOutCubic);

    // Rows that leave fade out where they are, on a close and on a turn alike. A close button
    // that has the focus hands it to the one now in its place, or on to the next control.
    const QList<Row*> old = m_rows;
    // Read before any row is hidden, because Qt moves the focus on when a focused widget is
    // hidden.
    QWidget* focus = window()->focusWidget();
    qsizetype focusAt = -1;
    for (Row* row : old) {
        // Compares whole tips, so a skill whose description has changed gets a new row under the
        // same id.
        if (row->leaving || target.contains(row->tip))
            continue;
        // The position must be taken before `leaving` is set, since `closeButtons` skips leaving
        // rows and would no longer find this one.
        if (focus && (row == focus || row->isAncestorOf(focus)))
            focusAt = closeButtons().indexOf(row->close);
        row->leaving = true;
        if (animate) {
            QPointer<DeskTips> self(this);
            fade(row, 1, 0, ms, curve, [self, row] {
                // The row leaves `m_rows` before it is deleted, so the list keeps no dangling
                // pointer.
                if (self)
                    self->m_rows.removeOne(row);
                row->deleteLater();
            });
        } else {
            // Hiding the row keeps it from being put back among the fading rows below. Deletion is
            // deferred because the call may come from a click on this very row's button.
            row->hide();
            row->deleteLater();
        }
    }

    QList<Row*> next;
    for (const Tip& tip : target) {
        const auto found = std::find_if(old.begin(), old.end(),
                                        [&](Row* r) { return !r->leaving && r->tip == tip; });
        if (found != old.end()) {
            next.append(*found);
            continue;
        }
        auto* row = new Row(tip, m_theme, this);
        next.append(row);
        // A child created after its parent is on screen starts out hidden.
        row->show();
        if (animate)
            fade(row, 0, 1, ms, curve);
    }
    // A row still fading out keeps its place until it is gone.
    for (qsizetype i = 0; i < old.size(); ++i) {
        // `isVisibleTo` ignores whether the strip itself is on screen, so it tells rows still
        // fading from those just hidden.
        if (old[i]->leaving && old[i]->isVisibleTo(this))
            next.insert(std::min(i, next.size()), old[i]);
    }
    // Taking every row out and adding it again gives the layout the new order; the widgets are
    // neither hidden nor reparented, so running fades go on.
    for (Row* row : next)
        m_layout->removeWidget(row);
    for (Row* row : next)
        m_layout->addWidget(row);
    m_rows = next;
    updateGeometry();
    // Runs after `m_rows` is replaced, so the buttons are the new ones. If the second of two tips
    // was closed and one is left, position 1 is clamped to 0.
    if (focusAt >= 0) {
        const QList<QWidget*> closes = closeButtons();
        if (!closes.isEmpty())
            closes.value(std::min(focusAt, closes.size() - 1))->setFocus(Qt::OtherFocusReason);
        else
            ReadingOrder::moveFocus(focus, true);
    }
}

void DeskTips::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restored window, and do not start
    // a loop; nor does a show while one is running.
    if (event->spontaneous() || m_tasks)
        return;
    CancelToken cancel;
    m_tasks = cancel;
    if (m_skills && m_session)
        m_skills->refresh(*m_session);
    // The task is not awaited: the loop runs on by itself until its token is cancelled.
    rotate(cancel);
}

void DeskTips::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stop();
}

void DeskTips::stop() {
    if (m_tasks)
        m_tasks->cancel();
    // Clearing the token lets the next show start a new loop. A second call finds nothing to
    // cancel, so hiding and then destroying the strip is fine.
    m_tasks.reset();
}

QCoro::Task<void> DeskTips::rotate(CancelToken cancel) {
    // The guard and the copy of the sleep function live in the coroutine, so it can resume after
    // the strip has been destroyed without touching its members.
    QPointer<DeskTips> self(this);
    const SleepFn sleep = m_sleep;
    while (!cancel.isCancelled()) {
        try {
            co_await sleep(interval, cancel);
        } catch (...) {
            // Any exception from the sleep ends the loop.
            break;
        }
        // The strip may have been destroyed or hidden during the wait, so both are checked before
        // any member is used.
        if (!self || cancel.isCancelled())
            break;
        // A tip whose close button has the focus stays put: the turn would take the focus
        // away with it.
        if (self->holdsFocus())
            continue;
        // The counter outlives a hide, so the next show carries on from the same pair.
        ++self->m_turn;
        self->sync(Motion::turn);
    }
}

} // namespace quorb::desk
