#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorb {

class SidebarRow;

// A module's part of the shell's sidebar list, below the module rows. Its rows share the shell's
// one selection: a click asks the shell to select the row's tag, and the shell tells every
// section what is selected. Tags a section owns select a view of its own in the detail column.
class SidebarSection : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The rows as shown, top to bottom.
    virtual QList<SidebarRow*> rows() const = 0;
    // Marks the row with this tag on, and every other row off.
    virtual void setSelected(const std::optional<QString>& tag) = 0;
    // Names what the section shows in the detail column for `tag`, so the shell rebuilds the view
    // only when the name changes; empty when the tag is not the section's or no longer shown.
    virtual QString detailKey(const QString& tag) const = 0;
    // The view for a tag whose `detailKey` is not empty. The caller takes ownership.
    virtual QWidget* detailView(const QString& tag, QWidget* parent) const = 0;
    // Whether the shell is on screen: a section loads only while it is.
    virtual void setActive(bool active) { Q_UNUSED(active); }

signals:
    // A row was clicked.
    void selectRequested(const QString& tag);
    // The rows changed: what a tag selects may have changed with them.
    void changed();
};

} // namespace quorb
