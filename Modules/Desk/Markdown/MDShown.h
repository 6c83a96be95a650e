#pragma once

#include "InlineText.h"
#include "MD.h"
#include "TextBound.h"

#include <QList>
#include <QString>

namespace quorb::desk {

// What one message draws of its blocks, so that what a message can cost the screen is bounded
// whatever its text (agent output is outside text). Blocks are taken in order while their
// weight stays within `maxWeight` (a code block or a table is drawn by more widgets than a line
// of text), their text within `maxChars` and the text of their tables (painted, far cheaper to
// draw) within `maxTableChars`. The text block that crosses `maxChars` shows its beginning, the
// table that crosses `maxTableChars` its first rows (or, when fewer than `minTableRows` of them
// fit, that many rows with their cells cut), and no line of code shows more than `maxLineChars`.
// When anything was left out, a paragraph "…" ends what is drawn; the message itself, and a code
// block's Copy, keep everything.
struct MDShown {
    static constexpr qsizetype maxWeight = 120;
    static constexpr qsizetype maxChars = TextBound::maxChars;
    static constexpr qsizetype maxTableChars = 24000;
    static constexpr qsizetype maxLineChars = 2000;
    // A table cut short still shows its header and the rows under it.
    static constexpr qsizetype minTableRows = 3;
    // Styled spans (emphasis, code, links) one message draws: each is a run of its own to lay
    // out, a few characters apart at most. Past them its text shows plain.
    static constexpr qsizetype maxSpans = 300;
    // Weights: a code block and a table against any other block's 1.
    static constexpr qsizetype codeWeight = 4;
    static constexpr qsizetype tableWeight = 4;

    QList<MD> blocks;
    // Plain display blocks: a parse's clipping and whole-code marks are left out. For each drawn
    // block, its position among the parsed ones; -1 for the final "…".
    QList<qsizetype> source;
    // What is drawn ends before the text does.
    bool cut = false;

    // The blocks drawn of `parsed` (blocks in text order).
    static MDShown of(const QList<MD>& parsed);
    // Enough blocks of `text` for `of`, and no more of it: the parse stops past what can be
    // drawn, and keeps of each block's text only what can be.
    static QList<MD> parse(const QString& text);
    // The bounds of that parse.
    static const MD::Bounds& bounds();
    // `text` with no more than `*spans` of its spans, the rest of it plain; what it keeps is
    // taken from `*spans`.
    static InlineText withinSpans(const InlineText& text, qsizetype* spans);
};

} // namespace quorb::desk
