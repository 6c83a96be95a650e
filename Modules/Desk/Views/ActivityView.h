#pragma once

#include "DeskActivity.h"

#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorb {
class PlainButton;
class SymbolIcon;
class Theme;
} // namespace quorb

namespace quorb::desk {

class ToolLine;

// The lead's tool steps of one activity message, one line each; five or more steps fold to the
// last three under a button that tells what the rest did.
class ActivityView : public QWidget {
    Q_OBJECT

public:
    ActivityView(const DeskActivity& activity, const Theme& theme, QWidget* parent = nullptr);

    const DeskActivity& activity() const { return m_activity; }
    // Shows another activity; the fold stays as it is (the owner calls `setOpen(false)` when
    // the view stands for another message now).
    void setActivity(const DeskActivity& activity);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    // The fold button's text, empty when there is no button.
    QString foldText() const;
    const QList<ToolLine*>& lines() const { return m_lines; }
    PlainButton* foldButton() const { return m_fold; }

signals:
    // The steps shown changed, and with them the height.
    void folded();

private:
    void rebuild();
    void updateFold();
    void rebuildLines();

    DeskActivity m_activity;
    const Theme& m_theme;
    bool m_open = false;
    QVBoxLayout* m_column = nullptr;
    PlainButton* m_fold = nullptr;
    SymbolIcon* m_chevron = nullptr;
    QLabel* m_foldLabel = nullptr;
    QList<ToolLine*> m_lines;
};

} // namespace quorb::desk
