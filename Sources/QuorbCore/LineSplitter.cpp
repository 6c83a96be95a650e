/*
 * Cuts each piece at its breaks and carries the unfinished line, and whether the piece ended on
 * CR, over to the next one. Finishing hands out what is left and readies the splitter for another
 * stream.
 */
#include "LineSplitter.h"

namespace quorb {

QStringList LineSplitter::feed(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    // An empty piece keeps the flag set, since the LF may still come in the next one.
    if (m_afterCR && size > 0) {
        m_afterCR = false;
        if (bytes.at(0) == '\n')
            start = 1; // the LF of a CR LF split across two pieces
    }
    for (qsizetype i = start; i < size; ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        // Decoding waits for the whole line, so a UTF-8 character split across pieces, C3 then A9,
        // is joined first.
        m_pending.append(bytes.constData() + start, i - start);
        if (!m_pending.isEmpty())
            lines.append(QString::fromUtf8(m_pending));
        m_pending.clear();
        if (c == '\r') {
            if (i + 1 < size) {
                if (bytes.at(i + 1) == '\n')
                    ++i;
            } else {
                m_afterCR = true;
            }
        }
        start = i + 1;
    }
    if (start < size)
        m_pending.append(bytes.constData() + start, size - start);
    return lines;
}

QStringList LineSplitter::finish() {
    QStringList lines;
    if (!m_pending.isEmpty())
        lines.append(QString::fromUtf8(m_pending));
    m_pending.clear();
    m_afterCR = false;
    return lines;
}

} // namespace quorb
