/*
 * Shows a task list as a column of clamped text lines, one per task in the given order. A changed
 * list throws the lines away and builds them anew from the stored tasks, while an equal list
 * changes nothing. Heights come from the column layout.
 */
#include "TodoList.h"

#include "ClampedText.h"
#include "DeskFonts.h"
#include "Theme.h"

#include <QVBoxLayout>

namespace quorb::desk {

TodoList::TodoList(const QList<DeskTodo>& todos, const Theme& theme, QWidget* parent)
    : QWidget(parent)
    , m_todos(todos)
    , m_theme(theme) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(22, 0, 0, 0);
    m_column->setSpacing(2);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("Tasks"));
    rebuild();
}

void TodoList::setTodos(const QList<DeskTodo>& todos) {
    if (todos == m_todos)
        return;
    m_todos = todos;
    rebuild();
}

QStringList TodoList::lineTexts() const {
    QStringList texts;
    // The cast holds because rebuild puts nothing but ClampedText into the list.
    for (const QWidget* line : m_lines)
        texts << static_cast<const ClampedText*>(line)->text();
    return texts;
}

int TodoList::heightForWidth(int width) const {
    return m_column->heightForWidth(width);
}

void TodoList::rebuild() {
    // Deleting a line also takes it out of the layout, so the column is empty before new ones are
    // added.
    qDeleteAll(m_lines);
    m_lines.clear();
    for (const DeskTodo& todo : std::as_const(m_todos)) {
        // A state other than these two shows as an open task in normal weight.
        const bool done = todo.state == QLatin1StringView("completed");
        const bool current = todo.state == QLatin1StringView("in_progress");
        QFont font = deskMono(12.5, current ? QFont::DemiBold : QFont::Normal);
        font.setStrikeOut(done);
        auto* line =
            new ClampedText((done ? QStringLiteral("☒ ") : QStringLiteral("☐ ")) + todo.text, font,
                            done ? m_theme.inkSoft : m_theme.ink, 2, this);
        m_lines.append(line);
        m_column->addWidget(line);
    }
    updateGeometry();
}

} // namespace quorb::desk
