#pragma once

#include <QLayout>
#include <QList>

namespace quorb::messages {

class MessageText;

// The layout of a message's line, side by side and aligned at the top: the lead and whatever
// else keeps its size, the author's name, the words and the stamp. The words fill what the others
// leave; where the line is short of room the name gives way first, then the stamp, so that the
// words keep what `MessageText::keptWidth` asks: an ordinary word breaks only where the line
// itself is too short for it. Its height at a width is that of the parts laid out at that width.
class MessageLine : public QLayout {
public:
    explicit MessageLine(QWidget* parent);
    ~MessageLine() override;

    // The parts, in the order they show; at most one name, one words and one stamp.
    void addFixed(QLayoutItem* item);
    void addName(QWidget* name);
    void addWords(MessageText* words);
    void addStamp(QWidget* stamp);

    // As `addFixed`.
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    enum class Role { fixed, name, words, stamp };
    struct Part {
        QLayoutItem* item;
        Role role;
    };

    void add(QLayoutItem* item, Role role);
    // Each part's width in a line `width` wide (margins off), in the parts' order.
    QList<int> widths(int width) const;
    // The line's height (margins off) with the parts at `widths`.
    int height(const QList<int>& widths) const;

    QList<Part> m_parts;
    MessageText* m_words = nullptr;
};

} // namespace quorb::messages
