#include "DeskSessionsSection.h"

#include "DeskSessionView.h"
#include "DeskSessions.h"
#include "PlainButton.h"
#include "SidebarRow.h"
#include "SymbolIcon.h"
#include "TextPaint.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quorb::desk {

namespace {

const QString sessionPrefix = QStringLiteral("session:");
const QString deskTag = QStringLiteral("desk");

// A session's state: a 6 px circle centred in its frame.
class Dot : public QWidget {
public:
    Dot(QColor color, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_color(std::move(color)) {}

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
    setActive(false);
}

void DeskSessionsSection::setActive(bool active) {
    if (active) {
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
    for (const auto& [tag, row] : m_rows)
        out.append(row);
    return out;
}

void DeskSessionsSection::setSelected(const std::optional<QString>& tag) {
    m_selected = tag;
    for (const auto& [rowTag, row] : m_rows)
        row->setOn(m_selected == rowTag);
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
            m_view = view;
            return view;
        }
    }
    return nullptr;
}

void DeskSessionsSection::rebuild() {
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of sight now; deleted later, as a click on it may have led here.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_endedButton = nullptr;

    const Theme& theme = m_context.theme();
    const QList<DeskSession>& list = m_sessions->list();
    // Nothing to show: no heading either, and no room taken in the list.
    setVisible(!list.isEmpty());
    if (list.isEmpty())
        return;

    const auto [running, ended] = DeskSession::arrange(list);
    auto* heading = new QLabel(QStringLiteral("Sessions"), this);
    paintText(heading, theme.meta, theme.inkSoft);
    heading->setContentsMargins(12, 18, 12, 4);
    m_layout->addWidget(heading);

    const auto addSession = [&](const DeskSession& s) {
        // A Desk session stands for the Desk module, ended or not.
        const QString tag = s.desk ? deskTag : sessionPrefix + s.name;
        auto* row = new SidebarRow(
            m_selected == tag, s.isWorker() ? 14 : 0, [this, tag] { emit selectRequested(tag); },
            new Dot(dotColor(theme, s.state)), s.name, theme, this, Qt::ElideMiddle);
        row->setToolTip(plainToolTip(s.task.value_or(s.name)));
        row->setAccessibleName(s.name + QStringLiteral(", ") + s.state);
        m_rows.append({tag, row});
        m_layout->addWidget(row);
    };
    for (const DeskSession& s : running)
        addSession(s);

    if (!ended.isEmpty()) {
        auto* button = new PlainButton(this);
        button->setObjectName(QStringLiteral("ended"));
        button->setAccessibleName(m_showEnded ? QStringLiteral("Hide ended sessions")
                                              : QStringLiteral("Show ended sessions"));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(12, 10, 12, 4);
        row->setSpacing(6);
        auto* chevron = new SymbolIcon(QStringLiteral("chevron.right"), 9, theme.inkSoft, button);
        chevron->setObjectName(QStringLiteral("chevron"));
        chevron->setFixedSize(10, 10);
        chevron->setAngle(m_showEnded ? 90 : 0);
        auto* label = new QLabel(QStringLiteral("Ended"), button);
        paintText(label, theme.meta, theme.inkSoft);
        PlainButton::showOnly(label);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        row->addWidget(label, 0, Qt::AlignVCenter);
        row->addStretch(1);
        connect(button, &QAbstractButton::clicked, this, [this, chevron] {
            // The list changes at once; the rebuilt chevron turns from where this one stood.
            const qreal from = chevron->angle();
            setShowEnded(!m_showEnded);
            auto* turned = m_endedButton
                               ? static_cast<SymbolIcon*>(
                                     m_endedButton->findChild<QWidget*>(QStringLiteral("chevron")))
                               : nullptr;
            if (!turned)
                return;
            const qreal to = turned->angle();
            turned->setAngle(from);
            auto* turn = new QVariantAnimation(turned);
            turn->setStartValue(from);
            turn->setEndValue(to);
            turn->setDuration(150);
            turn->setEasingCurve(QEasingCurve::OutCubic);
            connect(turn, &QVariantAnimation::valueChanged, turned,
                    [turned](const QVariant& v) { turned->setAngle(v.toReal()); });
            turn->start(QAbstractAnimation::DeleteWhenStopped);
        });
        m_endedButton = button;
        m_layout->addWidget(button);
        if (m_showEnded) {
            for (const DeskSession& s : ended)
                addSession(s);
        }
    }
    // Shown now rather than at the layout's queued show, so old and new never mix.
    for (int i = 0; i < m_layout->count(); ++i) {
        if (QWidget* widget = m_layout->itemAt(i)->widget())
            widget->show();
    }
}

} // namespace quorb::desk
