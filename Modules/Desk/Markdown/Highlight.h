#pragma once

#include <QList>
#include <QString>

namespace quorb::desk {

// How one run of highlighted code is drawn; the view turns styles into the theme's fonts and
// colours.
enum class CodeStyle : quint8 {
    plain,
    keyword,
    string,
    comment,
    diffAdded,
    diffRemoved,
    diffContext,
};

struct CodeRun {
    qsizetype start = 0; // UTF-16 offset in HighlightedCode::text
    qsizetype length = 0;
    CodeStyle style = CodeStyle::plain;

    bool operator==(const CodeRun&) const = default;
};

// A code text cut into styled runs that cover it end to end.
struct HighlightedCode {
    QString text;
    QList<CodeRun> runs;

    bool operator==(const HighlightedCode&) const = default;
};

// One tokenizer for every language: shared keywords, "#" comments for the languages that use
// them, comments and quoted strings. Diffs are coloured line by line instead.
namespace Highlight {

HighlightedCode code(const QString& code, const QString& lang);
bool isDiff(const QString& lang, const QString& code);

} // namespace Highlight

} // namespace quorb::desk
