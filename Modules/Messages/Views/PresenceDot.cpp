/*
 * Paints a person's presence as a small circle and names it for assistive technology. statusOf()
 * turns the model's last sighting into a status word, which setStatus() stores for paintEvent() to
 * choose the look by.
 */
#include "PresenceDot.h"

#include "Inbox.h"
#include "MessagesModel.h"

#include <QPainter>

namespace quorb::messages {

QString PresenceDot::statusOf(const MessagesModel& model, const std::optional<SPerson>& person) {
    if (!person)
        return QStringLiteral("offline");
    const auto found = model.seen().constFind(person->username);
    return Inbox::status(found == model.seen().cend() ? std::nullopt : std::optional<Seen>(*found));
}

PresenceDot::PresenceDot(const QString& status, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_ink(theme.ink)
    , m_inkSoft(theme.inkSoft)
    , m_accent(theme.accent) {
    setFixedSize(7, 7);
    // Clicks on the dot go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStatus(status);
}

void PresenceDot::setStatus(const QString& status) {
    m_status = status;
    // A status without an entry in the table is named by its own word.
    setAccessibleName(Inbox::statusWords().value(status, status));
    update();
}

void PresenceDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, 7, 7);
    if (m_status == QLatin1String("idle")) {
        // The ring's line lies inside the circle's bounds.
        painter.setPen(QPen(m_ink, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen: the path runs from 0.75 to 6.25 and its line from 0 to 7.
        painter.drawEllipse(bounds.adjusted(0.75, 0.75, -0.75, -0.75));
        return;
    }
    // Statuses other than "online" and "dnd" keep the soft ink at 35% of its own alpha, so 0.8
    // becomes 0.28.
    QColor fill = m_inkSoft;
    if (m_status == QLatin1String("online"))
        fill = m_ink;
    else if (m_status == QLatin1String("dnd"))
        fill = m_accent;
    else
        fill.setAlphaF(0.35f * fill.alphaF());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(bounds);
}

} // namespace quorb::messages
