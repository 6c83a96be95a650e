#pragma once

#include <QString>
#include <QStringView>

// What a view shows of a text from outside (a message, its quote, a preview of it): a bounded
// beginning, so that what the text costs the screen (laying it out, measuring it, reading it out)
// stays the same whatever it holds. The text itself is kept whole by whoever owns it: only what
// is drawn is cut.
namespace quorb::TextBound {

// The most characters of one message a row draws: more than anyone can send in one message.
inline constexpr qsizetype maxChars = 8000;
// The most characters of one line a label is given: more than the widest window shows of it.
inline constexpr qsizetype maxLineChars = 1000;

// At most `max` characters of `text` (a surrogate pair is never split), followed by "…" when it
// was longer.
QString cut(QStringView text, qsizetype max = maxChars);

// Which characters end a line: the line feed alone, or every line end (line feed, vertical tab,
// form feed, carriage return, next line, line and paragraph separators).
enum class LineEnds { lineFeed, any };
// Whether `c` is one of them.
bool endsLine(QChar c, LineEnds ends);

// The first line of `text` that is not empty (with `skipBlank`, that holds more than white
// space), cut as `cut` does to `max`; empty when there is none. What lies past it is not read.
QString firstLine(QStringView text, LineEnds ends, bool skipBlank = false,
                  qsizetype max = maxLineChars);

// A person's name from outside, as a label, an accessible name or a notification shows it: its
// first line that is not empty (every kind of line end counts), cut to one line's worth.
QString name(QStringView text);

} // namespace quorb::TextBound
