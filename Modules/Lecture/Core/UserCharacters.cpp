#include "UserCharacters.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace quorb::lecture::UserCharacters {

namespace {
// Positions (in UTF-16 units) of every character boundary, 0 and the end included.
QList<qsizetype> boundaries(const QString& text) {
    QList<qsizetype> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    result.append(0);
    while (finder.toNextBoundary() != -1)
        result.append(finder.position());
    if (result.last() != text.size())
        result.append(text.size());
    return result;
}
} // namespace

qsizetype count(const QString& text) {
    if (text.isEmpty())
        return 0;
    return boundaries(text).size() - 1;
}

QString first(const QString& text, qsizetype n) {
    if (n <= 0 || text.isEmpty())
        return {};
    const QList<qsizetype> cuts = boundaries(text);
    if (n >= cuts.size() - 1)
        return text;
    return text.left(cuts.at(n));
}

QString last(const QString& text, qsizetype n) {
    if (n <= 0 || text.isEmpty())
        return {};
    const QList<qsizetype> cuts = boundaries(text);
    const qsizetype total = cuts.size() - 1;
    if (n >= total)
        return text;
    return text.mid(cuts.at(total - n));
}

QString trimmed(const QString& text) {
    // QChar::isSpace is the Unicode separators plus the ASCII and NEL line breaks: the same set
    // as the desktop's whitespace-and-newlines.
    return text.trimmed();
}

} // namespace quorb::lecture::UserCharacters
