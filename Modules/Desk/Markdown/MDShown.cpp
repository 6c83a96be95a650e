#include "MDShown.h"

#include <algorithm>

namespace quorb::desk {

namespace {

const QString ellipsis = QStringLiteral("…");

qsizetype weightOf(const MD& block) {
    switch (block.kind) {
    case MD::Kind::code:
        return MDShown::codeWeight;
    case MD::Kind::table:
        return MDShown::tableWeight;
    default:
        return 1;
    }
}

qsizetype charsOf(const QStringList& row) {
    qsizetype chars = 0;
    for (const QString& cell : row)
        chars += cell.size();
    return chars;
}

qsizetype charsOf(const MD& block) {
    if (block.kind != MD::Kind::table)
        return block.text.size();
    qsizetype chars = 0;
    for (const QStringList& row : block.rows)
        chars += charsOf(row);
    return chars;
}

// The first rows of a table within `room` characters; when fewer than `minTableRows` of them fit
// whole, that many (or all there are) with each cell cut to an even share of the room.
QList<QStringList> rowsWithin(const QList<QStringList>& rows, qsizetype room) {
    QList<QStringList> kept;
    qsizetype used = 0;
    for (const QStringList& row : rows) {
        used += charsOf(row);
        if (used > room)
            break;
        kept.append(row);
    }
    const qsizetype wanted = std::min(rows.size(), MDShown::minTableRows);
    if (kept.size() >= wanted || room <= 0)
        return kept;
    qsizetype cells = 0;
    for (qsizetype r = 0; r < wanted; ++r)
        cells += rows[r].size();
    // Each cell's share holds its "…" as well.
    const qsizetype share = std::max<qsizetype>(1, room / std::max<qsizetype>(1, cells) - 1);
    kept.clear();
    for (qsizetype r = 0; r < wanted; ++r) {
        QStringList row;
        row.reserve(rows[r].size());
        for (const QString& cell : rows[r])
            row.append(TextBound::cut(cell, share));
        kept.append(row);
    }
    return kept;
}

// The code's lines, each at most `maxLineChars` (a longer one ends in "…"), while the whole
// stays within `room`; `rest` tells that lines were left out for want of room.
QString shownCode(QStringView code, qsizetype room, bool* rest) {
    QString out;
    qsizetype from = 0;
    while (from <= code.size()) {
        qsizetype end = code.indexOf(u'\n', from);
        if (end < 0)
            end = code.size();
        if (from > 0) {
            if (out.size() >= room) {
                *rest = true;
                break;
            }
            out += u'\n';
        }
        const QStringView line = code.sliced(from, end - from);
        out += TextBound::cut(
            line, std::min(MDShown::maxLineChars, std::max<qsizetype>(0, room - out.size())));
        from = end + 1;
    }
    return out;
}

} // namespace

const MD::Bounds& MDShown::bounds() {
    // Every block weighs at least 1: more than `maxWeight` blocks are never all drawn.
    static const MD::Bounds bounds{maxWeight, maxChars, maxTableChars, maxLineChars, minTableRows};
    return bounds;
}

QList<MD> MDShown::parse(const QString& text) {
    return MD::parse(text, bounds());
}

InlineText MDShown::withinSpans(const InlineText& text, qsizetype* spans) {
    const qsizetype kept = std::clamp<qsizetype>(*spans, 0, text.spans.size());
    *spans -= kept;
    if (kept == text.spans.size())
        return text;
    return {text.text, text.spans.first(kept)};
}

MDShown MDShown::of(const QList<MD>& parsed) {
    MDShown shown;
    qsizetype weight = 0;
    qsizetype chars = 0;
    qsizetype tableChars = 0;
    // The last drawn block shows only its beginning, and says so itself.
    bool endsCut = false;
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        const MD& block = parsed[i];
        const bool table = block.kind == MD::Kind::table;
        const qsizetype room = maxChars - chars;
        const qsizetype blockChars = charsOf(block);
        if (weight + weightOf(block) > maxWeight || (!table && room <= 0)) {
            shown.cut = true;
            break;
        }
        MD drawn = block;
        drawn.clipped = false;
        drawn.wholeFrom = -1;
        drawn.wholeSize = 0;
        // A table past its room shows its first rows.
        const bool tableCut = table && tableChars + blockChars > maxTableChars;
        if (tableCut) {
            drawn.rows = rowsWithin(block.rows, maxTableChars - tableChars);
            if (drawn.rows.isEmpty()) {
                shown.cut = true;
                break;
            }
        }
        weight += weightOf(block);
        if (block.kind == MD::Kind::code) {
            bool rest = false;
            drawn.text = shownCode(block.text, room, &rest);
            // Code a parse clipped ends in its own "…".
            endsCut = rest || block.clipped;
        } else if (!table && blockChars > room) {
            drawn.text = TextBound::cut(block.text, room);
            endsCut = true;
        }
        if (table)
            tableChars += charsOf(drawn);
        else
            chars += drawn.text.size();
        shown.blocks.append(std::move(drawn));
        shown.source.append(i);
        if (endsCut || tableCut || block.clipped) {
            shown.cut = true;
            break;
        }
    }
    if (shown.cut && !endsCut) {
        shown.blocks.append(MD::paragraph(ellipsis));
        shown.source.append(-1);
    }
    return shown;
}

} // namespace quorb::desk
