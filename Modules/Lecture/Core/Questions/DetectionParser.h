#pragma once

#include "Detection.h"

#include <QString>

#include <optional>

// Reads a finished detection reply, forgiving prose around the object and loose flag spellings.
namespace quorb::lecture::DetectionParser {

// Longest answer kept whole, in characters; a longer one is cut and ends with "…".
inline constexpr int maxAnswerCharacters = 320;

// The detection in `raw`, from its first "{" to its last "}"; nothing when that is no JSON object
// or "is_question_to_class" has no boolean reading.
std::optional<Detection> parse(const QString& raw);

// The text with every run of white space turned into one space and none at either end.
QString clean(const QString& text);

} // namespace quorb::lecture::DetectionParser
