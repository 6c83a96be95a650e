#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace quorb::test {

// Strings from outside that markup or mnemonics would change if they were read as such.
inline const QStringList& hostileTexts() {
    static const QStringList texts{
        QStringLiteral("<b>x</b>"),
        QStringLiteral("Refactor <table> layout"),
        QStringLiteral("<img src=\"quorb.png\">"),
        QStringLiteral("a&b"),
        QStringLiteral("&lt;"),
    };
    return texts;
}

// What a reader sees of `text` in a place that takes it as rich text when it looks like it.
inline QString shownRichOrPlain(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label) {
    return shownRichOrPlain(label->text(), label->textFormat());
}

// What a menu item or button shows: "&&" is one "&", a single "&" only marks the mnemonic.
inline QString shownMnemonicText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace quorb::test
