#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorb {

// The ring that shows which control has the keyboard focus: a 2-pixel line in the accent colour
// just inside the control's edge, drawn over its children. It shows while the control has the
// focus and the user works from the keyboard (`KeyboardFocus`); after a click it shows none.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal lineWidth = 2;

    // A ring over `target` that follows its focus; owned by `target`.
    static FocusRing* attach(QWidget* target, qreal radius = 7);
    // A ring round `target`, `outset` beyond its edges, in (and owned by) its parent: for a
    // control that is no larger than its text.
    static FocusRing* around(QWidget* target, const QMargins& outset, qreal radius = 4);
    // A ring placed by its owner (`setRing`), shown while `shown` says so; for a control that
    // draws its focus on a part of itself.
    explicit FocusRing(QWidget* parent, qreal radius = 7);

    // Whether `widget` shows that it has the focus now: it has it, and its window marks the
    // keyboard as in use.
    static bool wanted(const QWidget* widget);
    // Draws a ring inside `rect`.
    static void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

    // Places the ring over `rect` (in the parent's coordinates) and shows or hides it.
    void setRing(const QRect& rect, bool shown);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watch();
    void follow();

    QPointer<QWidget> m_target;
    // Beyond the target's edges, for a ring that lies in the target's parent.
    std::optional<QMargins> m_outset;
    qreal m_radius;
    QColor m_color;
};

} // namespace quorb
