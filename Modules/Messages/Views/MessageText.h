#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QWidget>

namespace quorb::messages {

// A message's words: plain text wrapped at word boundaries, and inside a word that is longer
// than the line (a link, a long number), so that at any width every character lies inside the
// widget, whose height is that of its lines at its width. The user can select the words with
// the mouse (double-click: a word) and copy them (Ctrl+C, and the X selection).
//
// A long text shows its beginning and "…" (TextBound), so that laying it out, measuring it and
// reading it out cost the same whatever it holds; a selection that takes the "…" copies the rest
// of the text with it.
class MessageText : public QWidget {
    Q_OBJECT
public:
    explicit MessageText(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The words as shown, and as given.
    QString text() const { return m_text; }
    QString fullText() const { return m_full; }
    QString selectedText() const;
    void selectAll();

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The whole text on one line (at most 80 average characters wide) and about its height there.
    QSize sizeHint() const override;
    // A few characters (at least the widest one): what the words keep when the line around them
    // is short of room.
    QSize minimumSizeHint() const override;
    // What the words keep of a line `room` wide that they share with other parts: their whole
    // text, else at least their longest word where the room holds it, and half the room; at least
    // their minimum, at most the room. So an ordinary word breaks only where the room is too short
    // for it.
    int keptWidth(int room) const;

    // Where each character that is not a blank is drawn, in the widget's coordinates, laid out
    // at its present width.
    QList<QRectF> glyphRects();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The text laid out at `width` (of the text, margins off).
    QTextLayout& laidOut(qreal width) const;
    QTextLayout& shown();
    int textWidth(int width) const;
    int positionAt(const QPoint& point);
    void select(int anchor, int cursor);
    void copyTo(int mode) const;
    void invalidate();
    // The width of the text on its own lines, of its widest character and the hint's height,
    // from one layout.
    void measure() const;
    qreal naturalWidth() const;
    // The widest run of the text that no line may break.
    qreal longestWord() const;
    qreal widestCharacter() const;
    int hintWidth() const;

    QString m_full;
    QString m_text;
    // The text as laid out: line ends as line separators, position for position.
    QString m_shownText;
    // Where its lines may break.
    QList<qsizetype> m_breaks;
    // The text, shaped once, and the width its lines are at (-1: none) and their height.
    mutable QTextLayout m_layout;
    mutable bool m_shaped = false;
    mutable qreal m_laidWidth = -1;
    mutable qreal m_laidHeight = 0;
    mutable QHash<int, int> m_heights;
    mutable qreal m_natural = -1;
    mutable qreal m_longest = 0;
    mutable qreal m_hintHeight = 0;
    mutable qreal m_widest = -1;
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_selecting = false;
};

} // namespace quorb::messages
