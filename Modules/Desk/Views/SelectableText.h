#pragma once

#include <QHash>
#include <QLabel>
#include <QTextDocument>

namespace quorb::desk {

// A rich-text label that stays selectable but lays its text out once per width. A QLabel lays
// its document out again for every size question and after every resize; this one keeps a
// document of its own, set up as the label sets up its own, answers heights from it and paints
// it. While the user works with the text (focus or a selection) the label paints itself, so the
// selection and the cursor show exactly as a label shows them. Wrapped text also breaks inside a
// word longer than the line, in both documents alike, so no line runs past the widget's edge.
class SelectableText : public QLabel {
    Q_OBJECT

public:
    explicit SelectableText(QWidget* parent = nullptr);

    // Sets rich text; unlike QLabel::setText, it also drops what was laid out for the old text.
    void setRichText(const QString& html);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // Without word wrap, the text's natural size, as a label gives it. With word wrap, the text
    // at its present width (or its natural width before it has one) and no minimum width: rows
    // of messages give it their width rather than ask it for one.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For tests: how many times the text was laid out.
    int layoutCount() const { return m_layouts; }
    // For tests: how wide its lines are at `width` (wider than the text's room only when a line
    // could not be broken).
    qreal linesWidthAt(int width) const { return layoutAt(textWidthFor(width)).width(); }

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Wraps the label's own document as this one, before the label lays it out, paints it or
    // finds a place in it.
    void wrapLabelDocument();
    void invalidate();
    // Sets the document up for the label's text, font and alignment when they changed.
    void prepare() const;
    bool ownLayout() const;
    // The document laid out at `width` (-1: unwrapped); returns its size.
    QSizeF layoutAt(qreal width) const;
    QSize sizeForTextWidth(qreal width) const;
    int textWidthFor(int width) const;

    mutable QTextDocument m_doc;
    mutable bool m_populated = false;
    mutable QString m_source; // the text m_doc holds
    mutable int m_align = -1;
    mutable QTextOption::WrapMode m_wrap = QTextOption::NoWrap;
    mutable qreal m_width = -2; // the width m_doc is laid out at; -2: none
    mutable QHash<int, int> m_heights;
    mutable int m_layouts = 0;
};

} // namespace quorb::desk
