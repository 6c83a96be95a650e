#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace quorb::messages {

// The compose field: plain multi-line text that grows from one to eight lines and scrolls
// beyond. Enter submits; Alt+Enter (or Shift+Enter) breaks the line; Escape goes to `escape`,
// and passes on when that does not take it. While it is empty it shows its placeholder on its
// one line, cut with "…" where the field is narrower than the placeholder: the placeholder never
// wraps onto a line the field has no room for.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 8;

    explicit ComposerField(QWidget* parent = nullptr);

    // Takes Escape when it returns true.
    std::function<bool()> escape;

    // Replaces the text without moving the caret elsewhere than its end.
    void setText(const QString& text);
    // The number of lines the field is tall now (1 to 8).
    int shownLines() const { return m_lines; }
    // What the empty field shows, in the palette's placeholder colour.
    void setPlaceholder(const QString& text);
    const QString& placeholder() const { return m_placeholder; }
    // The placeholder as it is drawn at the field's width: whole, or its start and "…".
    QString shownPlaceholder() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void submitted();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();

    int m_lines = 1;
    QString m_placeholder;
};

} // namespace quorb::messages
