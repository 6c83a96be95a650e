#pragma once

#include "Speakers/SpeakerLabel.h"

#include <QDateTime>
#include <QString>

namespace quorb::lecture {

// One finished stretch of recognised speech in the transcript buffer.
struct Segment {
    int index = 0;  // position in the buffer
    QDateTime time; // when the recogniser delivered the text
    double audioStart = 0;
    double audioEnd = 0; // never below audioStart
    QString text;        // trimmed, never empty
    SpeakerLabel speaker;

    // "<speaker display>: <text>", the form the detection prompt describes.
    QString labeledLine() const;

    bool operator==(const Segment&) const = default;
};

} // namespace quorb::lecture
