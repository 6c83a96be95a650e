#pragma once

#include "Accessibility.h"
#include "CompletionItem.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>

#include <functional>

namespace quorb {
class Theme;
}

namespace quorb::desk {

class DeskCompletions;

// One completion: a marker bar, the text it inserts and, when different, its label. A click
// accepts it. To a screen reader it is an item of the list, selected while highlighted (the
// keyboard stays in the compose field meanwhile).
class CompletionRow : public QAbstractButton, public AccessibleItem {
    Q_OBJECT
public:
    static constexpr int height = 22;

    CompletionRow(const Theme& theme, QWidget* parent = nullptr);
    void setItem(const CompletionItem& item, bool selected);
    const CompletionItem& item() const { return m_item; }
    bool isSelected() const { return m_selected; }

    QSize sizeHint() const override;

    bool itemSelected() const override { return m_selected; }
    void activateItem() override { click(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Theme& m_theme;
    CompletionItem m_item;
    bool m_selected = false;
};

// The list of completions under the compose field, shown in place of its hint and status rows
// while `DeskCompletions` has items: at most 520 wide, six rows high, the rest scrolls.
class CompletionList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maxWidth = 520;
    static constexpr int visibleRows = 6;

    CompletionList(DeskCompletions& completions, const Theme& theme, QWidget* parent = nullptr);

    QList<CompletionRow*> rows() const { return m_rows; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitContent();

    DeskCompletions& m_completions;
    const Theme& m_theme;
    QWidget* m_content;
    QList<CompletionRow*> m_rows;
};

} // namespace quorb::desk
