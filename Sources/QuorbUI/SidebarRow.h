#pragma once

#include "Accessibility.h"
#include "Theme.h"

#include <QAbstractButton>

#include <functional>

namespace quorb {

// One row of the sidebar: a leading icon or dot and a text, on a rounded highlight while it is
// the selected row (fainter while the pointer is over it), with an accent bar at its leading
// edge when selected. It reads as an item of a list, selected while on; Return or Space
// chooses it.
class SidebarRow : public QAbstractButton, public AccessibleItem {
    Q_OBJECT
public:
    // Takes `leading` (an icon or a dot, 18 px wide). The text is elided by `elide` when it does
    // not fit on one line.
    SidebarRow(bool on, qreal indent, std::function<void()> action, QWidget* leading,
               const QString& text, const Theme& theme, QWidget* parent = nullptr,
               Qt::TextElideMode elide = Qt::ElideRight);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isHovered() const { return m_hover; }
    qreal indent() const { return m_indent; }
    // The highlight behind the row: `raised` when on, at 0.6 while hovered, else none.
    QColor background() const;
    QFont textFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool itemSelected() const override { return m_on; }
    void activateItem() override { click(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void nextCheckState() override {}

private:
    bool m_on;
    qreal m_indent;
    bool m_hover = false;
    QWidget* m_leading;
    Theme m_theme;
    Qt::TextElideMode m_elide;
};

} // namespace quorb
