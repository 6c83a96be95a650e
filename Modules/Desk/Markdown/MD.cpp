#include "MD.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace quorb::desk {

namespace {

// Trimming removes the space separators and the tab, never line breaks.
bool isTrimSpace(QChar c) {
    if (c.unicode() < 0x80)
        return c == u' ' || c == u'\t';
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// White space as the line patterns see it: tab, line feed, form feed, carriage return and the
// Unicode separators.
bool isPatternSpace(QChar c) {
    switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\f':
    case u'\r':
        return true;
    default:
        break;
    }
    if (c.unicode() < 0x80)
        return c == u' ';
    const QChar::Category cat = c.category();
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line ||
           cat == QChar::Separator_Paragraph;
}

bool isLineTerminator(QChar c) {
    switch (c.unicode()) {
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// An end anchor also matches before one line terminator that ends the text.
QStringView withoutFinalTerminator(QStringView s) {
    if (!s.isEmpty() && isLineTerminator(s.back()))
        return s.chopped(1);
    return s;
}

QStringView trimmed(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimSpace(s[begin]))
        ++begin;
    while (end > begin && isTrimSpace(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// "^#{1,6}\s+": the length of the matched part and the number of "#", or nothing.
std::optional<std::pair<qsizetype, int>> matchHeading(QStringView s) {
    qsizetype hashes = 0;
    while (hashes < s.size() && s[hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6 || hashes == s.size() || !isPatternSpace(s[hashes]))
        return std::nullopt;
    qsizetype end = hashes;
    while (end < s.size() && isPatternSpace(s[end]))
        ++end;
    return std::pair{end, int(hashes)};
}

// "^(-{3,}|\*{3,}|_{3,})$"
bool matchRule(QStringView s) {
    s = withoutFinalTerminator(s);
    if (s.size() < 3)
        return false;
    const QChar first = s.front();
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (QChar c : s) {
        if (c != first)
            return false;
    }
    return true;
}

// "^\s*([-*+•]|\d{1,3}[.)])\s+": the length of the matched prefix, or nothing.
std::optional<qsizetype> matchList(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && isPatternSpace(s[i]))
        ++i;
    if (i == s.size())
        return std::nullopt;
    const QChar c = s[i];
    if (c == u'-' || c == u'*' || c == u'+' || c == u'\u2022') {
        ++i;
    } else {
        qsizetype digits = 0;
        while (i + digits < s.size() && s[i + digits].isDigit())
            ++digits;
        if (digits < 1 || digits > 3 || i + digits == s.size())
            return std::nullopt;
        i += digits;
        if (s[i] != u'.' && s[i] != u')')
            return std::nullopt;
        ++i;
    }
    if (i == s.size() || !isPatternSpace(s[i]))
        return std::nullopt;
    while (i < s.size() && isPatternSpace(s[i]))
        ++i;
    return i;
}

// "^:?-+:?$"
bool matchSeparatorCell(QStringView s) {
    s = withoutFinalTerminator(s);
    if (s.startsWith(u':'))
        s = s.sliced(1);
    if (s.endsWith(u':'))
        s.chop(1);
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c != u'-')
            return false;
    }
    return true;
}

// A pipe followed by a combining mark is still one character.
bool hasTwoCharacters(QStringView s) {
    if (s.size() < 2)
        return false;
    if (s[1].unicode() < 0x300) // nothing below the combining marks joins a pipe
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.data(), int(s.size()));
    return finder.toNextBoundary() < s.size();
}

QStringList tableRow(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin] == u'|')
        ++begin;
    while (end > begin && line[end - 1] == u'|')
        --end;
    QStringList cells;
    for (QStringView piece : line.sliced(begin, end - begin).split(u'|'))
        cells << trimmed(piece).toString();
    return cells;
}

class Parser {
public:
    QList<MD> blocks;

    void line(QStringView raw) {
        const QStringView t = trimmed(raw);
        if (codeOpen) {
            if (t.startsWith(u"```")) {
                closeCode();
            } else {
                codeLines << raw.toString();
            }
            return;
        }
        if (t.startsWith(u"```")) {
            flushParagraph();
            flushTable();
            codeOpen = true;
            codeLanguage = trimmed(t.sliced(3)).toString().toLower();
            codeLines.clear();
            return;
        }
        if (t.startsWith(u'|') && hasTwoCharacters(t)) {
            flushParagraph();
            QStringList row = tableRow(t);
            const bool separator = std::all_of(row.cbegin(), row.cend(), [](const QString& cell) {
                return matchSeparatorCell(cell);
            });
            if (!separator)
                tableRows << std::move(row);
            return;
        }
        flushTable();
        if (t.isEmpty()) {
            flushParagraph();
            return;
        }
        if (auto heading = matchHeading(t)) {
            flushParagraph();
            blocks << MD::heading(heading->second, t.sliced(heading->first).toString());
            return;
        }
        if (matchRule(t)) {
            flushParagraph();
            blocks << MD::rule();
            return;
        }
        if (t.startsWith(u'>')) {
            flushParagraph();
            const QString content = trimmed(t.sliced(1)).toString();
            if (!blocks.isEmpty() && blocks.back().kind == MD::Kind::quote) {
                blocks.back().text += u'\n' + content;
            } else {
                blocks << MD::quote(content);
            }
            return;
        }
        if (auto prefixLength = matchList(raw)) {
            flushParagraph();
            const QStringView prefix = raw.first(*prefixLength);
            int indent = 0;
            while (indent < prefix.size() && (prefix[indent] == u' ' || prefix[indent] == u'\t'))
                ++indent;
            QString marker = trimmed(prefix).toString();
            if (marker.isEmpty() || !marker.front().isNumber())
                marker = QStringLiteral("\u2022");
            blocks << MD::item(std::min(indent / 2, 4), marker,
                               raw.sliced(*prefixLength).toString());
            return;
        }
        if (paragraphLines.isEmpty() && (raw.front() == u' ' || raw.front() == u'\t') &&
            !blocks.isEmpty() && blocks.back().kind == MD::Kind::item) {
            blocks.back().text += u'\n' + t.toString();
            return;
        }
        paragraphLines << t.toString();
    }

    void finish() {
        if (codeOpen)
            closeCode();
        flushParagraph();
        flushTable();
    }

private:
    void closeCode() {
        blocks << MD::code(codeLanguage, codeLines.join(u'\n'));
        codeOpen = false;
        codeLines.clear();
    }

    void flushParagraph() {
        if (!paragraphLines.isEmpty()) {
            blocks << MD::paragraph(paragraphLines.join(u'\n'));
            paragraphLines.clear();
        }
    }

    void flushTable() {
        if (!tableRows.isEmpty()) {
            blocks << MD::table(tableRows);
            tableRows.clear();
        }
    }

    QStringList paragraphLines;
    QList<QStringList> tableRows;
    bool codeOpen = false;
    QString codeLanguage;
    QStringList codeLines;
};

} // namespace

MD MD::heading(int level, const QString& text) {
    MD b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = text;
    return b;
}

MD MD::paragraph(const QString& text) {
    MD b;
    b.kind = Kind::paragraph;
    b.text = text;
    return b;
}

MD MD::item(int depth, const QString& marker, const QString& text) {
    MD b;
    b.kind = Kind::item;
    b.depth = depth;
    b.marker = marker;
    b.text = text;
    return b;
}

MD MD::quote(const QString& text) {
    MD b;
    b.kind = Kind::quote;
    b.text = text;
    return b;
}

MD MD::code(const QString& language, const QString& text) {
    MD b;
    b.kind = Kind::code;
    b.language = language;
    b.text = text;
    return b;
}

MD MD::table(const QList<QStringList>& rows) {
    MD b;
    b.kind = Kind::table;
    b.rows = rows;
    return b;
}

MD MD::rule() {
    MD b;
    b.kind = Kind::rule;
    return b;
}

QList<MD> MD::parse(const QString& text) {
    Parser parser;
    if (text.isEmpty())
        return {};
    for (QStringView line : QStringView(text).split(u'\n'))
        parser.line(line);
    parser.finish();
    return parser.blocks;
}

} // namespace quorb::desk
