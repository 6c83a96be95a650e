#pragma once

#include <QString>

#include <utility>

namespace quorb::desk {

// Puts `text` into the draft at the caret (a UTF-16 offset, clamped to the draft), after one
// space when the text before the caret ends with anything but a space or a line break; returns
// the new draft and the caret just after the inserted text.
std::pair<QString, qsizetype> insertAtCaret(const QString& draft, qsizetype caret,
                                            const QString& text);

} // namespace quorb::desk
