/*
 * Builds the transcript line that names the speaker before the text.
 */
#include "Segment.h"

namespace quorb::lecture {

QString Segment::labeledLine() const {
    return speaker.display() + QStringLiteral(": ") + text;
}

} // namespace quorb::lecture
