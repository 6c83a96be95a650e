#pragma once

#include "Highlight.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace quorb {
class Theme;
}

namespace quorb::desk {

class SelectableText;

// A fenced code block: its language and a Copy button over the highlighted code, which scrolls
// sideways instead of wrapping.
class CodeBlock : public QWidget {
    Q_OBJECT

public:
    CodeBlock(const QString& code, const QString& lang, const Theme& theme,
              QWidget* parent = nullptr);

    // Shows other code (a recycled block); a "Copied" still showing goes back to "Copy". With
    // `whole`, `code` is the part drawn of a code too long to draw whole, and Copy copies what
    // `whole` gives, made only then.
    void setCode(const QString& code, const QString& lang, std::function<QString()> whole = {});

    // What Copy copies, and what is drawn.
    QString code() const { return m_whole ? m_whole() : m_shown; }
    const QString& shownCode() const { return m_shown; }
    bool copied() const { return m_copied; }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* codeLabel() const;

    // How long "Copied" shows after a press; tests shorten it.
    void setCopiedDuration(int ms) { m_copiedMs = ms; }

    // The escaped rich text of highlighted code in the theme's fonts and colours.
    static QString html(const HighlightedCode& code, const Theme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copy();
    void setCopied(bool copied);

    QString m_shown;
    std::function<QString()> m_whole;
    QString m_language;
    const Theme& m_theme;
    QPushButton* m_copy = nullptr;
    QScrollArea* m_area = nullptr;
    QLabel* m_lang = nullptr;
    SelectableText* m_text = nullptr;
    bool m_copied = false;
    int m_copiedMs = 1500;
};

} // namespace quorb::desk
