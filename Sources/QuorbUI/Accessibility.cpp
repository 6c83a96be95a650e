#include "Accessibility.h"

#include "Announcer.h"
#include "FocusInView.h"
#include "KeyboardFocus.h"
#include "ReadingOrder.h"
#include "WindowedList.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

namespace quorb {

namespace {

const char* const decorativeProperty = "quorbDecorative";
// The description that a tooltip gave a widget, so that a later tooltip may replace it.
const char* const toolTipDescription = "quorbToolTipDescription";

// A rule or a ring: there for the eye only.
class DecorationInterface : public QAccessibleWidget {
public:
    explicit DecorationInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Separator) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.offscreen = true;
        state.focusable = false;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    QStringList actionNames() const override { return {}; }
};

// The name of a widget that gives none itself: a button's title, else its tooltip's words.
QString fallbackName(const QWidget* widget) {
    const QString name = Accessibility::nameOf(widget);
    if (!name.isEmpty())
        return name;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString title = button->text();
        title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        title.remove(QLatin1Char('&'));
        title.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        if (!title.isEmpty())
            return title;
    }
    return Accessibility::plainText(widget->toolTip());
}

// A widget that makes its name when asked.
class NamedInterface : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    QString text(QAccessible::Text t) const override {
        const auto* source = dynamic_cast<const AccessibleNameSource*>(widget());
        if (t == QAccessible::Name && source)
            return source->accessibleNameNow();
        return QAccessibleWidget::text(t);
    }
};

// A widget that is one item of a list: selectable, selected as it says, chosen by its action.
class ItemInterface : public QAccessibleWidget {
public:
    ItemInterface(QWidget* widget, AccessibleItem* item)
        : QAccessibleWidget(widget, QAccessible::ListItem)
        , m_item(item) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = m_item->itemSelected();
        state.checkable = false;
        state.checked = false;
        return state;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return fallbackName(widget());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && widget()->isEnabled())
            m_item->activateItem();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    AccessibleItem* m_item;
};

// A row of a windowed list: focused and selected while it is the list's current row and the
// list has the focus; its action opens its menu.
class RowInterface : public NamedInterface {
public:
    RowInterface(QWidget* widget, WindowedList* list)
        : NamedInterface(widget, QAccessible::ListItem)
        , m_list(list) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const bool current = isCurrent();
        state.focusable = true;
        state.selectable = true;
        state.selected = current;
        state.focused = current && m_list->hasFocus();
        return state;
    }
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction() && m_list)
            m_list->showMenuFor(m_list->keyOf(widget()));
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == showMenuAction())
            return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
        return {};
    }

private:
    bool isCurrent() const {
        if (!m_list)
            return false;
        const QString key = m_list->keyOf(widget());
        return !key.isEmpty() && key == m_list->currentKey();
    }
    QPointer<WindowedList> m_list;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Decided once, by the object's own class; its base classes are left to Qt.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (Accessibility::isDecorative(widget))
        return new DecorationInterface(widget);
    if (qobject_cast<Announcer*>(widget))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (auto* item = dynamic_cast<AccessibleItem*>(widget))
        return new ItemInterface(widget, item);
    if (auto* list = qobject_cast<WindowedList*>(widget))
        return new QAccessibleWidget(list, QAccessible::List);
    if (QWidget* parent = widget->parentWidget()) {
        auto* list = qobject_cast<WindowedList*>(parent->parentWidget());
        if (list && parent == list->viewport() && widget != list->header() &&
            widget != list->footer())
            return new RowInterface(widget, list);
    }
    // A window of its own (the settings window, Lecture's windows) reads as a window, not as a
    // filler. Decided by class: the reading is kept for the object's life, and any widget is a
    // window for as long as it has no parent.
    if (widget->isWindow() && (widget->metaObject() == &QWidget::staticMetaObject ||
                               dynamic_cast<AccessibleWindow*>(widget)))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (dynamic_cast<AccessibleNameSource*>(widget))
        return new NamedInterface(widget);
    return nullptr;
}

// The application-wide part: tooltips read as words, Tab in reading order, and the control Tab
// reached in view.
class Rules : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ToolTipChange:
            if (watched->isWidgetType())
                describe(static_cast<QWidget*>(watched));
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (tab && !(key->modifiers() & Qt::AltModifier) && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->hasFocus()) {
                auto* widget = static_cast<QWidget*>(watched);
                ReadingOrder::apply(widget->window());
                // A field that keeps Tab for itself is left with Ctrl+Tab.
                if (keepsTab(widget) && ReadingOrder::leaveOnControlTab(widget, key))
                    return true;
            }
            break;
        }
        case QEvent::FocusIn: {
            if (!watched->isWidgetType())
                break;
            auto* widget = static_cast<QWidget*>(watched);
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::PopupFocusReason:
                // A menu that closed gives the focus back without moving it: screen readers
                // would still read the menu's item.
                announceAgain(widget);
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                // Where the keyboard went shows, however far the column had scrolled.
                FocusInView::reveal(widget);
                break;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    static bool keepsTab(const QWidget* widget) {
        if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
            return !edit->tabChangesFocus() && !edit->isReadOnly();
        if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
            return !edit->tabChangesFocus() && !edit->isReadOnly();
        return false;
    }

    static void announceAgain(QWidget* widget) {
        // A windowed list tells of its row itself.
        if (qobject_cast<WindowedList*>(widget))
            return;
        QPointer<QWidget> guard(widget);
        QMetaObject::invokeMethod(
            widget,
            [guard] {
                if (guard && guard->hasFocus() && !QApplication::activePopupWidget())
                    Accessibility::announceFocus(guard);
            },
            Qt::QueuedConnection);
    }

    static void describe(QWidget* widget) {
        // Only a description that a tooltip gave is replaced.
        const QString given = widget->property(toolTipDescription).toString();
        if (!widget->accessibleDescription().isEmpty() && widget->accessibleDescription() != given)
            return;
        const QString words = Accessibility::plainText(widget->toolTip());
        widget->setProperty(toolTipDescription, words);
        widget->setAccessibleDescription(words);
    }
};

} // namespace

void Accessibility::install() {
    static QPointer<Rules> rules;
    if (rules || !qApp)
        return;
    QAccessible::installFactory(factory);
    KeyboardFocus::install();
    rules = new Rules(qApp);
    qApp->installEventFilter(rules);
}

void Accessibility::setDecorative(QWidget* widget) {
    widget->setProperty(decorativeProperty, true);
}

bool Accessibility::isDecorative(const QWidget* widget) {
    return widget->property(decorativeProperty).toBool();
}

QString Accessibility::plainText(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText().trimmed();
}

QString Accessibility::nameOf(const QWidget* widget) {
    if (const auto* source = dynamic_cast<const AccessibleNameSource*>(widget))
        return source->accessibleNameNow();
    return widget->accessibleName();
}

void Accessibility::announceFocus(QWidget* widget) {
    if (!widget || !QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void Accessibility::announceSelection(QWidget* widget) {
    if (!widget || !QAccessible::isActive())
        return;
    // Qt's AT-SPI bridge drops a state change of `selected`; a selection event reaches screen
    // readers as one, with the item's state as it is now.
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(widget);
    if (!item)
        return;
    QAccessibleEvent event(widget, item->state().selected ? QAccessible::SelectionAdd
                                                          : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
}

void Accessibility::announceNameChange(QWidget* widget) {
    if (!widget || !QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace quorb
