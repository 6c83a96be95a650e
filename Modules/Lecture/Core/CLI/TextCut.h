#pragma once

#include <QString>

namespace quorb::lecture::TextCut {

// Texts here are cut by user-perceived characters, never inside one.

// The first `count` characters of `text` (all of it when shorter).
QString prefix(const QString& text, int count);
// The last `count` characters of `text` (all of it when shorter).
QString suffix(const QString& text, int count);
// The number of characters in `text`.
int length(const QString& text);
// Whitespace and line breaks removed at both ends.
QString trimmed(const QString& text);

} // namespace quorb::lecture::TextCut
