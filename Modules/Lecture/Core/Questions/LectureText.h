#pragma once

#include <QString>
#include <QStringList>

// The Unicode rules the question pipeline counts, cuts and compares text by. A "character" here is
// a user-perceived character (an extended grapheme cluster). Boundaries and properties come from
// ICU: Qt does not expose Alphabetic or the numeric type, and its own boundaries lag behind.
namespace quorb::lecture::LectureText {

// The text split into user-perceived characters, in order.
QStringList characters(const QString& text);

// The number of user-perceived characters.
qsizetype length(const QString& text);

// The first `count` user-perceived characters (the whole text when it has fewer).
QString prefix(const QString& text, qsizetype count);

// Whether the text's last user-perceived characters are exactly those of `suffix`, so that "?"
// followed by a combining mark does not end with "?".
bool hasSuffix(const QString& text, const QString& suffix);

// The text without White_Space code points at either end (line breaks included).
QString trimmed(const QString& text);

// Full Unicode lower-casing, the same in every locale.
QString lowercased(const QString& text);

// Whether the character's first code point has the White_Space property.
bool isWhiteSpace(const QString& character);

// Whether the character's first code point is Alphabetic or has a numeric type: the letters and
// numbers the tokens of a question are made of.
bool isLetterOrNumber(const QString& character);

// The question test's word characters: a letter or number as above, or the apostrophe U+0027
// (and no other quote mark).
bool isWordCharacter(const QString& character);

} // namespace quorb::lecture::LectureText
