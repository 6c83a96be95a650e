#pragma once

#include <QString>

namespace quorb::lecture {

// Text lengths and cuts in user-perceived characters (extended grapheme clusters), so a cut
// never splits an accented letter, an emoji or a surrogate pair.
namespace UserCharacters {

qsizetype count(const QString& text);
// The first `n` characters (all of the text when it is shorter; nothing when n <= 0).
QString first(const QString& text, qsizetype n);
// The last `n` characters.
QString last(const QString& text, qsizetype n);
// Whitespace and line breaks removed at both ends.
QString trimmed(const QString& text);

} // namespace UserCharacters

} // namespace quorb::lecture
