#include "MD.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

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

// The lines joined by line feeds, in one allocation.
QString joined(const std::vector<QStringView>& lines) {
    if (lines.empty())
        return {};
    qsizetype size = qsizetype(lines.size()) - 1;
    for (QStringView line : lines)
        size += line.size();
    QString text(size, Qt::Uninitialized);
    QChar* to = text.data();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            *to++ = u'\n';
        std::copy(lines[i].begin(), lines[i].end(), to);
        to += lines[i].size();
    }
    return text;
}

// A table line without its leading and trailing pipes.
QStringView tableInner(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin] == u'|')
        ++begin;
    while (end > begin && line[end - 1] == u'|')
        --end;
    return line.sliced(begin, end - begin);
}

// Calls `cell` with each trimmed cell of a table line, in order, until it returns false.
template <typename Cell> void forEachCell(QStringView line, Cell cell) {
    const QStringView inner = tableInner(line);
    qsizetype from = 0;
    while (true) {
        const qsizetype pipe = inner.indexOf(u'|', from);
        if (pipe < 0) {
            cell(trimmed(inner.sliced(from)));
            return;
        }
        if (!cell(trimmed(inner.sliced(from, pipe - from))))
            return;
        from = pipe + 1;
    }
}

// The trimmed cells of a table line, as views into it.
void tableCells(QStringView line, std::vector<QStringView>& cells) {
    cells.clear();
    forEachCell(line, [&](QStringView c) {
        cells.push_back(c);
        return true;
    });
}

bool isSeparatorLine(QStringView line) {
    bool all = true;
    forEachCell(line, [&](QStringView c) { return all = matchSeparatorCell(c); });
    return all;
}

bool isFence(QStringView t) {
    return t.size() >= 3 && t[0] == u'`' && t[1] == u'`' && t[2] == u'`';
}

// Calls `line` with each line of `text`, split at every line feed.
template <typename Line> void forEachLine(QStringView text, Line line) {
    qsizetype from = 0;
    while (true) {
        const qsizetype end = text.indexOf(u'\n', from);
        if (end < 0) {
            line(text.sliced(from));
            return;
        }
        line(text.sliced(from, end - from));
        from = end + 1;
    }
}

class Parser {
public:
    // Without `bounds`, every block is kept whole.
    Parser(QStringView all, const MD::Bounds* bounds)
        : all(all)
        , bounds(bounds) {}

    QList<MD> blocks;

    // A block was clipped and nothing past it is wanted; code and a table shown as code first
    // run on to their ends, which a copy of them needs.
    bool stopped() const { return full && !codeOpen && !tableTooBig; }

    void line(QStringView raw) {
        const QStringView t = trimmed(raw);
        if (codeOpen) {
            if (isFence(t)) {
                closeCode();
            } else {
                codeLine(code, raw);
            }
            return;
        }
        if (isFence(t)) {
            flushParagraph();
            flushTable();
            if (stopped())
                return;
            codeOpen = true;
            codeLanguage = trimmed(t.sliced(3)).toString().toLower();
            code = {};
            return;
        }
        if (t.startsWith(u'|') && hasTwoCharacters(t)) {
            flushParagraph();
            tableLine(raw, t);
            return;
        }
        flushTable();
        if (stopped())
            return;
        if (t.isEmpty()) {
            flushParagraph();
            return;
        }
        if (auto heading = matchHeading(t)) {
            flushParagraph();
            MD& b = add(Kind::heading);
            b.level = heading->second;
            b.text = take(t.sliced(heading->first), false).toString();
            b.clipped = full;
            return;
        }
        if (matchRule(t)) {
            flushParagraph();
            add(Kind::rule);
            return;
        }
        if (t.startsWith(u'>')) {
            flushParagraph();
            const QStringView content = trimmed(t.sliced(1));
            if (!blocks.isEmpty() && blocks.back().kind == Kind::quote) {
                MD& b = blocks.back();
                b.text += u'\n';
                b.text += take(content, true);
                b.clipped = full;
            } else {
                MD& b = add(Kind::quote);
                b.text = take(content, false).toString();
                b.clipped = full;
            }
            return;
        }
        if (auto prefixLength = matchList(raw)) {
            flushParagraph();
            const QStringView prefix = raw.first(*prefixLength);
            int indent = 0;
            while (indent < prefix.size() && (prefix[indent] == u' ' || prefix[indent] == u'\t'))
                ++indent;
            const QStringView marker = trimmed(prefix);
            MD& item = add(Kind::item);
            item.depth = std::min(indent / 2, 4);
            if (marker.isEmpty() || !marker.front().isNumber())
                item.marker = bullet;
            else
                item.marker = marker.toString();
            item.text = take(raw.sliced(*prefixLength), false).toString();
            item.clipped = full;
            return;
        }
        if (paragraphLines.empty() && (raw.front() == u' ' || raw.front() == u'\t') &&
            !blocks.isEmpty() && blocks.back().kind == Kind::item) {
            MD& b = blocks.back();
            b.text += u'\n';
            b.text += take(t, true);
            b.clipped = full;
            return;
        }
        paragraphLines.push_back(take(t, !paragraphLines.empty()));
        paragraphClipped = full;
    }

    void finish() {
        if (codeOpen)
            closeCode();
        flushParagraph();
        flushTable();
    }

private:
    using Kind = MD::Kind;

    // Lines of code as kept: all of them, or within the bounds; and where they lie in the text.
    struct CodeLines {
        std::vector<QStringView> kept;
        qsizetype from = -1;
        qsizetype end = 0;
        bool shortened = false; // kept is not all of the code
        bool cut = false;       // lines past the bounds are no longer kept
    };

    qsizetype offsetOf(QStringView part) const { return part.data() - all.data(); }

    // Under bounds, what of `piece` text may still take (one past the bound at most, which
    // shows that the text goes on), after a line feed when `separated`; `full` once it cut.
    QStringView take(QStringView piece, bool separated) {
        if (!bounds)
            return piece;
        const qsizetype separator = separated ? 1 : 0;
        if (kept + separator + piece.size() <= bounds->chars) {
            kept += separator + piece.size();
            return piece;
        }
        const qsizetype room = std::max<qsizetype>(0, bounds->chars + 1 - kept - separator);
        kept = bounds->chars + 1;
        full = true;
        return piece.first(std::min(room, piece.size()));
    }

    void codeLine(CodeLines& lines, QStringView raw) {
        if (lines.from < 0)
            lines.from = offsetOf(raw);
        lines.end = offsetOf(raw) + raw.size();
        if (!bounds) {
            lines.kept.push_back(raw);
            return;
        }
        if (lines.cut)
            return;
        QStringView line = raw.first(std::min(raw.size(), bounds->lineChars + 1));
        lines.shortened = lines.shortened || line.size() < raw.size();
        line = take(line, !lines.kept.empty());
        if (full)
            lines.cut = lines.shortened = true;
        lines.kept.push_back(line);
    }

    // Blocks are filled in place, so that building one copies no strings.
    MD& add(Kind kind) {
        MD& b = blocks.emplace_back();
        b.kind = kind;
        return b;
    }

    void addCode(QString language, CodeLines& lines) {
        MD& b = add(Kind::code);
        b.language = std::move(language);
        b.text = joined(lines.kept);
        b.clipped = lines.cut;
        if (lines.shortened) {
            b.wholeFrom = lines.from;
            b.wholeSize = lines.end - lines.from;
        }
        lines = {};
    }

    void closeCode() {
        addCode(std::exchange(codeLanguage, QString()), code);
        codeOpen = false;
    }

    void flushParagraph() {
        if (paragraphLines.empty())
            return;
        MD& b = add(Kind::paragraph);
        b.text = joined(paragraphLines);
        b.clipped = paragraphClipped;
        paragraphLines.clear();
    }

    void tableLine(QStringView raw, QStringView t) {
        if (tableFrom < 0)
            tableFrom = offsetOf(raw);
        if (tableTooBig) {
            codeLine(tableCode, raw);
            return;
        }
        // Counted before any cell is copied: a line of a hundred thousand cells costs a scan.
        const qsizetype count = tableInner(t).count(u'|') + 1;
        const bool wide = count > MD::maxTableColumns;
        if (wide || (!bounds && tableCellCount + count > MD::maxTableCells)) {
            if (isSeparatorLine(t))
                return;
            tooBig(raw);
            return;
        }
        tableCells(t, cells);
        if (std::all_of(cells.cbegin(), cells.cend(), matchSeparatorCell))
            return;
        qsizetype chars = 0;
        for (QStringView cell : cells)
            chars += cell.size();
        // Under bounds a row past them ends the table, and its first rows show all the same.
        const bool over = bounds && (tableOver || tableCellCount + count > MD::maxTableCells ||
                                     tableKept + tableChars + chars > bounds->tableChars);
        const qsizetype leastRows = bounds ? std::max<qsizetype>(1, bounds->tableRows) : 0;
        if (over && tableRows.size() >= leastRows) {
            tableClipped = full = true;
            return;
        }
        // The first row past the bounds stays past them; a later one keeps what a share of them
        // shows.
        const qsizetype most =
            !over ? 0 : (tableOver ? bounds->tableChars / count : bounds->tableChars) + 1;
        QStringList row;
        row.reserve(qsizetype(cells.size()));
        for (QStringView cell : cells) {
            if (over)
                cell = cell.first(std::min(cell.size(), most));
            row << cell.toString();
        }
        tableRows << std::move(row);
        tableCellCount += count;
        tableChars += chars;
        if (over) {
            tableOver = tableClipped = true;
            full = full || tableRows.size() >= leastRows;
        }
    }

    // The table becomes code of its lines as written, from its first line on.
    void tooBig(QStringView raw) {
        tableTooBig = true;
        tableRows = {};
        tableChars = 0;
        const qsizetype at = offsetOf(raw);
        if (at > tableFrom)
            forEachLine(all.sliced(tableFrom, at - 1 - tableFrom),
                        [&](QStringView line) { codeLine(tableCode, line); });
        codeLine(tableCode, raw);
    }

    void flushTable() {
        if (tableTooBig) {
            addCode(QString(), tableCode);
        } else if (!tableRows.isEmpty()) {
            MD& b = add(Kind::table);
            b.rows = std::move(tableRows);
            b.clipped = tableClipped;
            tableKept += tableChars;
        }
        // A table past the bounds ends the parse, also when it has fewer rows than it may show.
        full = full || tableOver;
        tableRows = {};
        tableFrom = -1;
        tableCellCount = 0;
        tableChars = 0;
        tableTooBig = false;
        tableClipped = false;
        tableOver = false;
    }

    const QStringView all;
    const MD::Bounds* const bounds;
    const QString bullet = QStringLiteral("\u2022");
    std::vector<QStringView> paragraphLines; // views into the text being parsed
    bool paragraphClipped = false;
    std::vector<QStringView> cells;
    QList<QStringList> tableRows;
    qsizetype tableFrom = -1; // where the pending table's first line starts
    CodeLines tableCode;      // the pending table's lines, once it is shown as code
    qsizetype tableCellCount = 0;
    qsizetype tableChars = 0;
    bool tableTooBig = false;
    bool tableClipped = false;
    bool tableOver = false; // past the bounds, still taking its first rows
    bool codeOpen = false;
    QString codeLanguage;
    CodeLines code;
    // Under bounds: the characters kept of text and of tables so far, and whether text is past
    // its bound.
    qsizetype kept = 0;
    qsizetype tableKept = 0;
    bool full = false;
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
    Parser parser(text, nullptr);
    if (text.isEmpty())
        return {};
    forEachLine(text, [&](QStringView line) { parser.line(line); });
    parser.finish();
    return parser.blocks;
}

QList<MD> MD::parse(const QString& text, const Bounds& bounds) {
    Parser parser(text, &bounds);
    if (text.isEmpty())
        return {};
    const QStringView all(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype end = all.indexOf(u'\n', from);
        parser.line(end < 0 ? all.sliced(from) : all.sliced(from, end - from));
        // A block is complete once the next one begins: past the bound, the rest is not read.
        if (parser.blocks.size() > bounds.blocks)
            return parser.blocks;
        if (end < 0 || parser.stopped())
            break;
        from = end + 1;
    }
    parser.finish();
    return parser.blocks;
}

} // namespace quorb::desk
