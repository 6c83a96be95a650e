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
    max = std::max<qsizetype>(max, 0);
    qsizetype from = 0;
    while (from < text.size()) {
        // A line longer than `max` is cut there, so what follows its first `max` characters is
        // not read: one more tells that it is longer.
        const qsizetype last = std::min(text.size(), from + max + 1);
        qsizetype end = from;
        while (end < last && !endsLine(text[end], ends))
            ++end;
        const QStringView line = text.sliced(from, end - from);
        const bool longer = end == last && last < text.size();
        if (longer && skipBlank && blank(line)) {
            // A blank beginning: the line counts when anything but white space follows in it.
            while (end < text.size() && !endsLine(text[end], ends) && text[end].isSpace())
                ++end;
            if (end < text.size() && !endsLine(text[end], ends))
                return cut(line, max);
        } else if (!line.isEmpty() && !(skipBlank && blank(line))) {
            return cut(line, max);
        }
        from = end + 1;
    }
    return {};
}

QString name(QStringView text) {
    return firstLine(text, LineEnds::any);
}

} // namespace quorb::TextBound
