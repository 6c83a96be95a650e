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

qsizetype charsOf(const MD& block) {
    if (block.kind != MD::Kind::table)
        return block.text.size();
    qsizetype chars = 0;
    for (const QStringList& row : block.rows) {
        for (const QString& cell : row)
            chars += cell.size();
    }
    return chars;
}

// A cut that never leaves half of a surrogate pair.
qsizetype cutAt(QStringView text, qsizetype max) {
    if (max > 0 && max < text.size() && text[max - 1].isHighSurrogate())
        return max - 1;
    return max;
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
        const qsizetype keep = std::min(
            {line.size(), MDShown::maxLineChars, std::max<qsizetype>(0, room - out.size())});
        out += line.first(cutAt(line, keep));
        if (keep < line.size())
            out += ellipsis;
        from = end + 1;
    }
    return out;
}

} // namespace

QList<MD> MDShown::parse(const QString& text) {
    // Every block weighs at least 1: more than `maxWeight` blocks are never all drawn.
    return MD::parse(text, maxWeight);
}

QString MDShown::cutText(const QString& text, qsizetype max) {
    if (text.size() <= max)
        return text;
    return text.left(cutAt(text, max)) + ellipsis;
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
        // A table is drawn whole or not at all (the parser bounds its cells).
        if (weight + weightOf(block) > maxWeight || (!table && room <= 0) ||
            (table && tableChars + blockChars > maxTableChars)) {
            shown.cut = true;
            break;
        }
        weight += weightOf(block);
        MD drawn = block;
        if (block.kind == MD::Kind::code) {
            bool rest = false;
            drawn.text = shownCode(block.text, room, &rest);
            endsCut = rest;
        } else if (!table && blockChars > room) {
            drawn.text = cutText(block.text, room);
            endsCut = true;
        }
        if (table)
            tableChars += blockChars;
        else
            chars += drawn.text.size();
        shown.blocks.append(std::move(drawn));
        shown.source.append(i);
        if (endsCut) {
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
