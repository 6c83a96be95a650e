#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace quorb {

// A widget that reads as one item of a list: implemented by the widget, read by screen readers
// through `Accessibility`.
class AccessibleItem {
public:
    virtual ~AccessibleItem() = default;
    // Whether the item is the selected one.
    virtual bool itemSelected() const = 0;
    // What choosing the item from a screen reader does (a click, as a rule).
    virtual void activateItem() = 0;
};

// A widget whose name takes work to make (a long message): screen readers get the name from
// `accessibleNameNow`, made when they ask, in place of the widget's accessibleName.
class AccessibleNameSource {
public:
    virtual ~AccessibleNameSource() = default;
    virtual QString accessibleNameNow() const = 0;
};

// A widget class made to be a window of its own (a plain QWidget window needs nothing): screen
// readers read it as a window, not as a filler.
class AccessibleWindow {
public:
    virtual ~AccessibleWindow() = default;
};

// What Qt leaves to the application for screen readers and the keyboard: how the kit's own
// widgets read over AT-SPI, tooltips read as plain words, Tab in reading order, and the control
// the keyboard reached scrolled into view (`FocusInView`).
class Accessibility {
public:
    // Installs all of it for the application; once, later calls do nothing.
    static void install();

    // `widget` is decoration only (a rule, a ring): screen readers pass it by. Call before the
    // widget is first shown.
    static void setDecorative(QWidget* widget);
    static bool isDecorative(const QWidget* widget);

    // The words of a tooltip, without the markup that keeps Qt from reading it as rich text.
    static QString plainText(const QString& toolTip);

    // The name screen readers get for `widget`.
    static QString nameOf(const QWidget* widget);

    // Tells screen readers that `widget` (or the item it shows) now has the focus, that its
    // selected state changed, or that its name did.
    static void announceFocus(QWidget* widget);
    static void announceSelection(QWidget* widget);
    static void announceNameChange(QWidget* widget);
};

} // namespace quorb
