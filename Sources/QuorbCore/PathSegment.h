#pragma once

#include <QString>

namespace quorb {

// Percent-encodes one URL path segment, keeping only RFC 3986's unreserved characters.
QString segment(const QString& text);

} // namespace quorb
