#pragma once

#include "Highlight.h"

#include <QWidget>

#include <optional>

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
    // `shown`, the block draws that part of the code (a message too long to draw whole) and
    // still copies all of it.
    void setCode(const QString& code, const QString& lang,
                 const std::optional<QString>& shown = std::nullopt);

    // What Copy copies, and what is drawn.
    const QString& code() const { return m_code; }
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

    QString m_code;
    QString m_shown;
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
