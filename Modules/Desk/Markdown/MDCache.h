#pragma once

#include "Highlight.h"
#include "InlineText.h"
#include "MD.h"

#include <QHash>

namespace quorb::desk {

// Process-wide render caches keyed by the exact text, for the main thread only. A store is
// emptied as a whole when a miss finds it above its limit, so it holds at most limit + 1 entries.
namespace MDCache {

inline constexpr qsizetype blocksLimit = 600;
inline constexpr qsizetype inlinesLimit = 2000;
inline constexpr qsizetype codesLimit = 300;

QHash<QString, QList<MD>>& blocks();
QHash<QString, InlineText>& inlines();
// Keyed by the language, U+0000 and the code, so one code under two languages has two entries.
QHash<QString, HighlightedCode>& codes();

// The cached `MD::parse`, stopped past what a message draws (`MDShown::parse`).
QList<MD> parse(const QString& text);
// The cached inline rendering of one block's text or of a whole message; plain text when the
// inline parser fails.
InlineText inlineText(const QString& text);
// Renders into the cache, in one inline parse, the texts of `blocks` and their table cells that
// it does not hold yet, so that a message costs one parse rather than one per block.
void prepareInlines(const QList<MD>& blocks);
// The cached highlighted form of a code block.
HighlightedCode highlighted(const QString& code, const QString& lang);

} // namespace MDCache

} // namespace quorb::desk
