/*
 * Cuts and counts text by grapheme clusters, using boundary positions as UTF-16 indexes for left
 * and mid.
 */
#include "TextCut.h"

#include <QTextBoundaryFinder>

namespace quorb::lecture::TextCut {

QString prefix(const QString& text, int count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype at = 0;
    while (seen < count) {
        at = finder.toNextBoundary();
        // The finder gives -1 once no boundary is left, so a text with too few clusters comes back
        // whole.
        if (at < 0)
            return text;
        ++seen;
    }
    return text.left(at);
}

QString suffix(const QString& text, int count) {
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int seen = 0;
    qsizetype at = text.size();
    while (seen < count) {
        // Each step back lands on the start of one more cluster: for "abc" and a count of 2, at
        // goes 2, then 1, and mid(1) gives "bc".
        at = finder.toPreviousBoundary();
        if (at < 0)
            return text;
        ++seen;
    }
    return text.mid(at);
}

int length(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString trimmed(const QString& text) {
    // QString::trimmed removes Unicode white space, which includes the line breaks.
    return text.trimmed();
}

} // namespace quorb::lecture::TextCut
