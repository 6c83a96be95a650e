#pragma once

#include <QString>

#include <optional>

namespace quorb::lecture {

// A string value read from a reply that is still arriving.
struct PartialString {
    QString value;
    // The closing quote has been read.
    bool isComplete = false;

    friend bool operator==(const PartialString&, const PartialString&) = default;
};

// Single values of a detection reply that may stop anywhere, so a question can be judged and shown
// before its object is complete. Each call scans the whole text from its start.
namespace PartialJSON {

// The key's boolean once "true" or "false" has fully arrived; nothing before, or for any other
// value.
std::optional<bool> boolValue(const QString& key, const QString& text);

// The key's decoded string as far as it has arrived; nothing while it has not begun or when the
// value is no string. Escaped line breaks and tabs read as spaces.
std::optional<PartialString> stringValue(const QString& key, const QString& text);

} // namespace PartialJSON

} // namespace quorb::lecture
