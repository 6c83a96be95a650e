#pragma once

#include <QLayout>
#include <QList>

namespace quorb {

// Lays its items out left to right, each at its preferred size and vertically centred on its
// line, and starts a new line where the next item would run past the right edge: a row of
// buttons that wraps in a narrow window instead of running out of it. An item wider than the
// lines is as wide as they are; one whose height follows its width (wrapping text) is as tall as
// that width needs.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8, int lineSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The height the items take in `rect`; places them there unless `measureOnly`.
    int arrange(const QRect& rect, bool measureOnly) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace quorb
