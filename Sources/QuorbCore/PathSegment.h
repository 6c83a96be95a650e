#pragma once

#include <QString>

namespace quorb {

// Percent-encodes one URL path segment, keeping only RFC 3986's unreserved characters. Empty
// when the text is no segment: it cannot be written as UTF-8, or it is "." or ".." (percent-
// encoded or not), which would address another path. Callers refuse an empty segment.
QString segment(const QString& text);

} // namespace quorb
