#pragma once

#include "DeskTool.h"

#include <QWidget>

class QLabel;

namespace quorb {
class Theme;
}

namespace quorb::desk {

class OneLineLabel;

// One tool step of the lead: a status dot, the tool's name and label, and under them the
// one-line result.
class ToolLine : public QWidget {
    Q_OBJECT

public:
    ToolLine(const DeskTool& tool, const Theme& theme, QWidget* parent = nullptr);

    const DeskTool& tool() const { return m_tool; }
    void setTool(const DeskTool& tool);

    // What each part shows, for a reader that cannot see the colours; the result as the line
    // reads, its leading "  ⎿  " included.
    QColor dotColor() const;
    QColor resultColor() const;
    QString title() const;
    QString result() const;
    // The drawn "  ⎿  " and the result text beside it.
    QWidget* elbow() const { return m_elbow; }
    OneLineLabel* resultLabel() const { return m_result; }

private:
    void apply();

    DeskTool m_tool;
    const Theme& m_theme;
    QLabel* m_dot = nullptr;
    QLabel* m_name = nullptr;
    OneLineLabel* m_label = nullptr;
    // The result's leading "  ⎿  ".
    QWidget* m_elbow = nullptr;
    OneLineLabel* m_result = nullptr;
};

} // namespace quorb::desk
