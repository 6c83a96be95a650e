#pragma once

#include "ImageAttachment.h"

#include <QList>
#include <QString>

namespace quorb::lecture {

// A question put through the island: typed, or read from what was dropped on it.
struct DroppedContent {
    QString text;                  // what to ask about; at most 6000 characters from a drop
    QList<ImageAttachment> images; // scaled and encoded; empty for a typed question
    QString label;                 // what the island shows as the question
    bool typed = false;

    friend bool operator==(const DroppedContent&, const DroppedContent&) = default;
};

} // namespace quorb::lecture
