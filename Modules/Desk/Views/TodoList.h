#pragma once

#include "DeskTodo.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace quorb {
class Theme;
}

namespace quorb::desk {

// The lead's task list with check boxes: done tasks struck through, the current one in bold,
// each at most two lines.
class TodoList : public QWidget {
    Q_OBJECT

public:
    TodoList(const QList<DeskTodo>& todos, const Theme& theme, QWidget* parent = nullptr);

    const QList<DeskTodo>& todos() const { return m_todos; }
    void setTodos(const QList<DeskTodo>& todos);

    // The text each task shows, in order.
    QStringList lineTexts() const;
    // The task widgets, in order.
    const QList<QWidget*>& lines() const { return m_lines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void rebuild();

    QList<DeskTodo> m_todos;
    const Theme& m_theme;
    QVBoxLayout* m_column = nullptr;
    QList<QWidget*> m_lines;
};

} // namespace quorb::desk
