#include "TextBound.h"

#include <algorithm>

namespace quorb::TextBound {

namespace {

bool blank(QStringView line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

bool endsLine(QChar c, LineEnds ends) {
    switch (c.unicode()) {
    case u'\n':
        return true;
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return ends == LineEnds::any;
    default:
        return false;
    }
}

QString cut(QStringView text, qsizetype max) {
    max = std::max<qsizetype>(max, 0);
    if (text.size() <= max)
        return text.toString();
    const qsizetype keep = max > 0 && text[max - 1].isHighSurrogate() ? max - 1 : max;
    return text.first(keep).toString() + QStringLiteral("…");
}

QString firstLine(QStringView text, LineEnds ends, bool skipBlank, qsizetype max) {
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from;
        while (end < text.size() && !endsLine(text[end], ends))
            ++end;
        const QStringView line = text.sliced(from, end - from);
        if (!line.isEmpty() && !(skipBlank && blank(line)))
            return cut(line, max);
        from = end + 1;
    }
    return {};
}

} // namespace quorb::TextBound
