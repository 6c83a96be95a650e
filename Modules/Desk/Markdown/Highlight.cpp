/*
 * Cuts a code text into styled runs, either line by line as a diff or by one left-to-right scan
 * over its characters. The entry point returns an empty result for empty text, then lets the diff
 * test choose between the two paths. Both hand their ranges in ascending order, each starting
 * where the last ended, to a shared collector that joins neighbours of equal style. The scan walks
 * in user-perceived characters but reports UTF-16 offsets, so a run never splits a combined
 * character.
 */
#include "Highlight.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <vector>

namespace quorb::desk::Highlight {

namespace {

// Lookup is case-sensitive, which is why both "true" and "True" are listed.
const QSet<QString>& keywords() {
    static const QSet<QString> words{
        "func",     "let",       "var",       "if",       "else",       "for",    "while",
        "return",   "import",    "from",      "export",   "class",      "struct", "enum",
        "protocol", "extension", "const",     "function", "def",        "async",  "await",
        "try",      "catch",     "throw",     "throws",   "new",        "true",   "false",
        "nil",      "null",      "None",      "True",     "False",      "self",   "this",
        "public",   "private",   "static",    "in",       "of",         "case",   "switch",
        "break",    "continue",  "do",        "guard",    "then",       "fi",     "elif",
        "echo",     "type",      "interface", "lambda",   "yield",      "with",   "as",
        "is",       "not",       "and",       "or",       "pass",       "raise",  "default",
        "fn",       "mut",       "impl",      "pub",      "use",        "match",  "package",
        "go",       "defer",     "select",    "where",    "some",       "any",    "final",
        "override", "init",      "undefined", "typeof",   "instanceof",
    };
    return words;
}

// Languages in which "#" starts a comment. Elsewhere it stays plain, as in a C "#include". The tag
// is compared exactly as given, case included.
const QSet<QString>& hashComments() {
    static const QSet<QString> langs{
        "sh",       "bash", "zsh", "shell", "console", "py",        "python",     "rb",
        "ruby",     "yaml", "yml", "toml",  "ini",     "conf",      "dockerfile", "make",
        "makefile", "r",    "pl",  "perl",  "caddy",   "caddyfile",
    };
    return langs;
}

// Collects the runs. It keeps only a reference to the text, so the caller's string must outlive
// it, and it relies on callers to add ranges in order and without gaps.
class Output {
public:
    explicit Output(const QString& text)
        : text(text) {}

    void add(qsizetype from, qsizetype to, CodeStyle style) {
        // Callers flush without checking whether anything is pending, so empty ranges are dropped
        // here.
        if (to <= from)
            return;
        if (!result.runs.isEmpty() && result.runs.back().style == style &&
            result.runs.back().start + result.runs.back().length == from) {
            result.runs.back().length += to - from;
        } else {
            result.runs.append({from, to - from, style});
        }
    }

    // Moves the runs out, so call it once, as the last step.
    HighlightedCode take() {
        result.text = text;
        return std::move(result);
    }

private:
    const QString& text;
    HighlightedCode result;
};

// Only a line's first character decides its style, so "+++ b" counts as added. For "+a\n-b" the
// runs are 0 to 2 added and 2 to 5 removed.
HighlightedCode diff(const QString& code) {
    Output out(code);
    qsizetype lineStart = 0;
    while (lineStart <= code.size()) {
        qsizetype end = code.indexOf(u'\n', lineStart);
        if (end < 0)
            end = code.size();
        CodeStyle style = CodeStyle::diffContext;
        // The length check keeps an empty line from being judged by its own line break, or read
        // past the end of the text.
        if (end > lineStart && code[lineStart] == u'+')
            style = CodeStyle::diffAdded;
        else if (end > lineStart && code[lineStart] == u'-')
            style = CodeStyle::diffRemoved;
        // The line break before a line belongs to that line's run.
        out.add(lineStart == 0 ? 0 : lineStart - 1, end, style);
        // True only when no line break was found. Text that ends in one gets a further pass over
        // an empty last line, which puts that final break into a context run.
        if (end == code.size())
            break;
        lineStart = end + 1;
    }
    return out.take();
}

// The code cut into user-perceived characters.
class Chars {
public:
    // The bounds hold one entry more than there are characters, from 0 to the text's size, so
    // offset(count()) is valid and gives the end. The finder returns -1 when it is done.
    explicit Chars(const QString& text)
        : text(text) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        bounds.push_back(0);
        qsizetype b;
        while ((b = finder.toNextBoundary()) > 0)
            bounds.push_back(b);
        if (bounds.back() != text.size())
            bounds.push_back(text.size());
    }

    qsizetype count() const { return qsizetype(bounds.size()) - 1; }
    qsizetype offset(qsizetype i) const { return bounds[size_t(i)]; }
    QStringView at(qsizetype i) const {
        return QStringView(text).sliced(bounds[size_t(i)],
                                        bounds[size_t(i + 1)] - bounds[size_t(i)]);
    }
    // Accepts an index past the end, so the scan can look one character ahead unchecked; the other
    // accessors need i below count(). A character carrying a combining mark has more than one unit
    // and matches nothing here.
    bool is(qsizetype i, char16_t c) const {
        if (i >= count())
            return false;
        const QStringView s = at(i);
        return s.size() == 1 && s[0] == c;
    }
    // A "\r\n" pair is one character but still ends a line.
    bool isLineBreak(qsizetype i) const {
        const QStringView s = at(i);
        return s == u"\n" || s == u"\r\n";
    }
    // Joins a surrogate pair, so that letters beyond the 16-bit range are still recognised as
    // letters.
    char32_t first(qsizetype i) const {
        const QStringView s = at(i);
        if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate())
            return QChar::surrogateToUcs4(s[0], s[1]);
        return s[0].unicode();
    }
    bool isWordStart(qsizetype i) const { return is(i, u'_') || QChar::isLetter(first(i)); }
    bool isWordPart(qsizetype i) const {
        const char32_t c = first(i);
        return is(i, u'_') || QChar::isLetter(c) || QChar::isNumber(c);
    }

private:
    const QString& text;
    std::vector<qsizetype> bounds;
};

// Each branch that emits a run first flushes the plain text before it, then moves plainFrom to the
// run's end; skipping either step would leave a gap or an overlap. For "a let b" this gives plain
// 0 to 2, keyword 2 to 5 and plain 5 to 7.
HighlightedCode tokens(const QString& code, const QString& lang) {
    Output out(code);
    const Chars chars(code);
    const qsizetype n = chars.count();
    const bool hash = hashComments().contains(lang);
    const bool sql = lang == u"sql";
    qsizetype plainFrom = 0; // the pending plain buffer runs from here to the current offset
    auto flush = [&](qsizetype i) { out.add(plainFrom, chars.offset(i), CodeStyle::plain); };
    qsizetype i = 0;
    while (i < n) {
        const bool slash = chars.is(i, u'/');
        // Comments are tested before quotes, but a string is consumed whole, so "//" inside quotes
        // never reaches this test.
        const bool lineComment = (slash && chars.is(i + 1, u'/')) || (hash && chars.is(i, u'#')) ||
                                 (sql && chars.is(i, u'-') && chars.is(i + 1, u'-'));
        if (lineComment) {
            flush(i);
            qsizetype j = i;
            // Stops before the line break, which goes to the following plain text.
            while (j < n && !chars.isLineBreak(j))
                ++j;
            out.add(chars.offset(i), chars.offset(j), CodeStyle::comment);
            i = j;
            plainFrom = chars.offset(i);
            continue;
        }
        if (slash && chars.is(i + 1, u'*')) {
            flush(i);
            qsizetype j = i + 2;
            while (j < n && !(chars.is(j, u'*') && chars.is(j + 1, u'/')))
                ++j;
            j = j < n ? j + 2 : n;
            out.add(chars.offset(i), chars.offset(j), CodeStyle::comment);
            i = j;
            plainFrom = chars.offset(i);
            continue;
        }
        if (chars.is(i, u'"') || chars.is(i, u'\'') || chars.is(i, u'`')) {
            flush(i);
            const char16_t quote = chars.at(i)[0].unicode();
            qsizetype j = i + 1;
            // A backslash skips the character after it, so an escaped quote does not close the
            // string and an escaped line break does not end it.
            while (j < n && !chars.is(j, quote) && !chars.isLineBreak(j))
                j += chars.is(j, u'\\') ? 2 : 1;
            // Takes in the character the loop stopped at. The clamp covers an unclosed string, and
            // a final backslash that carried j past n.
            j = std::min(j + 1, n);
            out.add(chars.offset(i), chars.offset(j), CodeStyle::string);
            i = j;
            plainFrom = chars.offset(i);
            continue;
        }
        if (chars.isWordStart(i)) {
            qsizetype j = i + 1;
            // The whole word is consumed before the lookup, so "iffy" is not coloured for its
            // "if".
            while (j < n && chars.isWordPart(j))
                ++j;
            const QStringView word =
                QStringView(code).sliced(chars.offset(i), chars.offset(j) - chars.offset(i));
            if (keywords().contains(word.toString())) {
                flush(i);
                out.add(chars.offset(i), chars.offset(j), CodeStyle::keyword);
                plainFrom = chars.offset(j);
            }
            // A word that is no keyword leaves plainFrom alone and so joins the pending plain
            // text.
            i = j;
            continue;
        }
        ++i;
    }
    flush(n);
    return out.take();
}

} // namespace

// A language tag settles the matter; only untagged code is judged by content. It then needs two
// lines or more, a line starting with "@@", and a diff marker at the start of each line that isn't
// empty.
bool isDiff(const QString& lang, const QString& code) {
    if (lang == u"diff" || lang == u"patch")
        return true;
    if (!lang.isEmpty())
        return false;
    const QList<QStringView> pieces = QStringView(code).split(u'\n');
    if (pieces.size() < 2)
        return false;
    // Without this condition a list of "- item" lines would pass as a diff.
    bool hunk = false;
    for (QStringView piece : pieces) {
        if (piece.startsWith(u"@@"))
            hunk = true;
        if (piece.isEmpty())
            continue;
        switch (piece.front().unicode()) {
        case u'+':
        case u'-':
        case u' ':
        case u'@':
        // Diffs use a leading backslash for the "No newline at end of file" note.
        case u'\\':
            break;
        default:
            return false;
        }
    }
    return hunk;
}

HighlightedCode code(const QString& code, const QString& lang) {
    if (code.isEmpty())
        return {};
    if (isDiff(lang, code))
        return diff(code);
    return tokens(code, lang);
}

} // namespace quorb::desk::Highlight
