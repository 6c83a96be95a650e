/*
 * Counts words to filter out segments that are too short.
 */
#include "SegmentGate.h"

#include <QList>

#include <unicode/uchar.h>

namespace quorb::lecture::SegmentGate {

bool shouldQuery(const QString& text, int minWords) {
    int words = 0;
    bool inWord = false;
    // Going by code points keeps surrogate pairs whole for the white space test.
    for (const char32_t codePoint : text.toUcs4()) {
        if (u_isUWhiteSpace(UChar32(codePoint))) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words >= minWords;
}

} // namespace quorb::lecture::SegmentGate
