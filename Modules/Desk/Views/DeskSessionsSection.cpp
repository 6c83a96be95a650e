/*
 * Lists the account's agent sessions in the sidebar and makes the detail view for a picked one.
 * While active, `DeskSessions` polls; each `listChanged` first passes the new record to the open
 * detail view and then runs `rebuild`. That method reuses row widgets by session name, so polling
 * disturbs neither the focus nor the selection. Tags tie rows, selection and detail views
 * together: a click only emits the tag, and `setSelected` marks the rows that carry it.
 */
#include "DeskSessionsSection.h"

#include "DeskSessionView.h"
#include "DeskSessions.h"
#include "PlainButton.h"
#include "SidebarRow.h"
#include "SymbolIcon.h"
#include "TextPaint.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorb::desk {

namespace {

// The prefix keeps session names apart from module tags: a session named "desk" gets
// "session:desk" and not the module's "desk".
const QString sessionPrefix = QStringLiteral("session:");
const QString deskTag = QStringLiteral("desk");

// A session's state: a 6 px circle centred in its frame.
class Dot : public QWidget {
public:
    Dot(QColor color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(std::move(color)) {}
    void setColor(const QColor& color) {
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        const QPointF c = QRectF(rect()).center();
        p.drawEllipse(c, 3, 3);
    }

private:
    QColor m_color;
};

QColor dotColor(const Theme& theme, const QString& state) {
    if (state == QLatin1String("working"))
        return theme.ink;
    QColor soft = theme.inkSoft;
    soft.setAlphaF(state == QLatin1String("ended") ? 0.4f : 0.8f);
    return soft;
}

} // namespace

DeskSessionsSection::DeskSessionsSection(ModuleContext context, SleepFn sleep, QWidget* parent)
    : SidebarSection(parent)
    , m_context(std::move(context))
    , m_sessions(new DeskSessions(*m_context.session(), std::move(sleep), this)) {
    // Spaced like the module rows above it, whose list it continues.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    connect(m_sessions, &DeskSessions::listChanged, this, [this] {
        if (m_view) {
            for (const DeskSession& s : m_sessions->list()) {
                if (s.name == m_view->session().name)
                    m_view->setSession(s);
            }
        }
        rebuild();
        emit changed();
    });
    rebuild();
}

DeskSessionsSection::~DeskSessionsSection() {
    // Cancels the polling before the members go.
    setActive(false);
}

void DeskSessionsSection::setActive(bool active) {
    if (active) {
        // A second call with true keeps the running poll. Each new start gets its own token, as
        // the last one was cancelled for good.
        if (m_task)
            return;
        CancelToken cancel;
        m_task = cancel;
        m_sessions->run(cancel);
        return;
    }
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

QList<SidebarRow*> DeskSessionsSection::rows() const {
    QList<SidebarRow*> out;
    for (const Row& row : m_rows)
        out.append(row.widget);
    return out;
}

void DeskSessionsSection::setSelected(const std::optional<QString>& tag) {
    m_selected = tag;
    // Compares by tag, so rows that share the tag "desk" are all switched on together.
    for (const Row& row : m_rows)
        row.widget->setOn(m_selected == row.tag);
}

void DeskSessionsSection::setShowEnded(bool show) {
    if (show == m_showEnded)
        return;
    m_showEnded = show;
    rebuild();
}

QString DeskSessionsSection::detailKey(const QString& tag) const {
    if (!tag.startsWith(sessionPrefix))
        return {};
    for (const DeskSession& s : m_sessions->list()) {
        // Desk sessions have no detail view here, so their rows lead to the module's tag and this
        // answers an empty key.
        if (s.desk || sessionPrefix + s.name != tag)
            continue;
        // The view keeps what it loaded for as long as the same session is picked; a changed
        // record reaches it through `setSession`.
        return sessionPrefix + s.name;
    }
    return {};
}

QWidget* DeskSessionsSection::detailView(const QString& tag, QWidget* parent) const {
    for (const DeskSession& s : m_sessions->list()) {
        if (!s.desk && sessionPrefix + s.name == tag) {
            DeskSessionView* view = deskSessionView(s, m_context, parent);
            // Remembered so that `listChanged` can hand later records to it; only the view made
            // last is kept.
            m_view = view;
            return view;
        }
    }
    return nullptr;
}

// Takes the layout apart and puts it together in the new order. Widgets found again by name are
// reused, new ones are made, and the rest are collected in `gone` and let go at the end, after the
// focus has been passed on.
void DeskSessionsSection::rebuild() {
    const Theme& theme = m_context.theme();
    const QList<DeskSession>& list = m_sessions->list();
    // Rows are kept by session, as the list is polled again and again: a row that stays keeps
    // its place in the Tab order and the keyboard's focus.
    QWidget* focus = window()->focusWidget();
    // A focus elsewhere in the window is none of this section's business and must not be moved.
    if (focus && !isAncestorOf(focus))
        focus = nullptr;
    // The old order has to be noted before the layout is emptied; it tells which place a vanished
    // row had.
    QList<QWidget*> before;
    for (int i = 0; i < m_layout->count(); ++i)
        before.append(m_layout->itemAt(i)->widget());
    QHash<QString, Row> old;
    for (const Row& row : std::as_const(m_rows))
        old.insert(row.name, row);
    m_rows.clear();
    // Deleting a layout item leaves its widget alive, so the rows can be added again below.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;

    // Nothing to show: no heading either, and no room taken in the list.
    setVisible(!list.isEmpty());
    QList<QWidget*> shown;
    QList<QWidget*> gone;
    const auto addSession = [&](const DeskSession& s) {
        // A Desk session stands for the Desk module, ended or not.
        const QString tag = s.desk ? deskTag : sessionPrefix + s.name;
        const qreal indent = s.isWorker() ? 14 : 0;
        // Taking the row out of `old` marks it as still wanted; whatever is left there at the end
        // has vanished. An unknown name gives an empty row, which is filled below.
        Row row = old.take(s.name);
        // Tag and indent are fixed when the widget is made, the tag also in its click handler, so
        // a change of either needs a new widget. Colour, tooltip and selection are simply set
        // again.
        if (row.widget && (row.tag != tag || row.widget->indent() != indent)) {
            // Another place in the tree or another selection: a new row.
            gone.append(row.widget);
            row = Row{};
        }
        if (!row.widget) {
            auto* dot = new Dot(dotColor(theme, s.state));
            auto* widget = new SidebarRow(
                m_selected == tag, indent, [this, tag] { emit selectRequested(tag); }, dot, s.name,
                theme, this, Qt::ElideMiddle);
            row = Row{s.name, tag, widget, dot};
        }
        static_cast<Dot*>(row.dot)->setColor(dotColor(theme, s.state));
        row.widget->setOn(m_selected == tag);
        row.widget->setToolTip(plainToolTip(s.task.value_or(s.name)));
        row.widget->setAccessibleName(s.name + QStringLiteral(", ") + s.state);
        m_rows.append(row);
        shown.append(row.widget);
    };
    if (!list.isEmpty()) {
        const auto [running, ended] = DeskSession::arrange(list);
        if (!m_heading) {
            m_heading = new QLabel(QStringLiteral("Sessions"), this);
            paintText(m_heading, theme.meta, theme.inkSoft);
            m_heading->setContentsMargins(12, 18, 12, 4);
        }
        shown.append(m_heading);
        for (const DeskSession& s : running)
            addSession(s);
        if (!ended.isEmpty()) {
            if (!m_endedButton)
                m_endedButton = makeEndedButton();
            // Found by the object name that `makeEndedButton` gives it. The result is used without
            // a check, so the two names must stay the same.
            static_cast<SymbolIcon*>(m_endedButton->findChild<QWidget*>(QStringLiteral("chevron")))
                ->setAngle(m_showEnded ? 90 : 0);
            m_endedButton->setAccessibleName(m_showEnded ? QStringLiteral("Hide ended sessions")
                                                         : QStringLiteral("Show ended sessions"));
            shown.append(m_endedButton);
            if (m_showEnded) {
                for (const DeskSession& s : ended)
                    addSession(s);
            }
        }
    }
    // What went: out of sight now, deleted later, as a click on it may have led here.
    for (const Row& row : std::as_const(old))
        gone.append(row.widget);
    if (m_endedButton && !shown.contains(m_endedButton)) {
        gone.append(m_endedButton);
        // Cleared at once, so the next rebuild with ended sessions makes a new button and does not
        // use the one about to be deleted.
        m_endedButton = nullptr;
    }
    if (m_heading && !shown.contains(m_heading)) {
        gone.append(m_heading);
        m_heading = nullptr;
    }
    // A focused row that goes hands the focus to the row now in its place.
    QWidget* heir = nullptr;
    for (QWidget* widget : std::as_const(gone)) {
        if (focus && (widget == focus || widget->isAncestorOf(focus))) {
            const qsizetype at = before.indexOf(widget);
            // Searches upwards from the old place for a widget that takes focus. With heading, A,
            // B, C and B gone, B's place 2 now holds C, which gets the focus. Had C gone, its
            // place 3 is cut to 2, which is B. With nothing shown the start is -1 and there is no
            // heir.
            for (qsizetype i = std::min(at, shown.size() - 1); i >= 0 && !heir; --i) {
                if (shown[i]->focusPolicy() != Qt::NoFocus)
                    heir = shown[i];
            }
        }
    }
    for (QWidget* widget : std::as_const(shown))
        m_layout->addWidget(widget);
    // Shown now rather than at the layout's queued show, so old and new never mix.
    for (QWidget* widget : std::as_const(shown))
        widget->show();
    // Done before the old widgets are hidden, because Qt moves the focus on by its own rules when
    // a focused widget is hidden.
    if (heir)
        heir->setFocus(Qt::OtherFocusReason);
    for (QWidget* widget : std::as_const(gone)) {
        widget->hide();
        widget->deleteLater();
    }
}

QWidget* DeskSessionsSection::makeEndedButton() {
    const Theme& theme = m_context.theme();
    auto* button = new PlainButton(this);
    button->setObjectName(QStringLiteral("ended"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 10, 12, 4);
    row->setSpacing(6);
    auto* chevron = new SymbolIcon(QStringLiteral("chevron.right"), 9, theme.inkSoft, button);
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->setFixedSize(10, 10);
    auto* label = new QLabel(QStringLiteral("Ended"), button);
    paintText(label, theme.meta, theme.inkSoft);
    PlainButton::showOnly(label);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    connect(button, &QAbstractButton::clicked, this, [this, chevron] {
        // The list changes at once; the chevron turns from where it stood.
        const qreal from = chevron->angle();
        setShowEnded(!m_showEnded);
        const qreal to = m_showEnded ? 90 : 0;
        // The rebuild inside `setShowEnded` has already put the chevron at its end angle, so it is
        // set back before the turn begins. Opening from rest runs from 0 to 90.
        chevron->setAngle(from);
        // The animation is a child of the chevron and goes with it if the button is deleted in
        // mid-turn; otherwise it deletes itself when it stops.
        auto* turn = new QVariantAnimation(chevron);
        turn->setStartValue(from);
        turn->setEndValue(to);
        turn->setDuration(150);
        turn->setEasingCurve(QEasingCurve::OutCubic);
        connect(turn, &QVariantAnimation::valueChanged, chevron,
                [chevron](const QVariant& v) { chevron->setAngle(v.toReal()); });
        turn->start(QAbstractAnimation::DeleteWhenStopped);
    });
    return button;
}

} // namespace quorb::desk
