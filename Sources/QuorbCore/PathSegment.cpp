#include "PathSegment.h"

#include <QUrl>

namespace quorb {

QString segment(const QString& text) {
    // "." and ".." (also written as %2E) move along the path when it is sent, to another
    // endpoint: they are no segment, like text that cannot be encoded.
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    if (decoded == QLatin1String(".") || decoded == QLatin1String(".."))
        return {};
    // A lone surrogate cannot be encoded as UTF-8; such text has no segment.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return {};
            ++i;
        } else if (c.isLowSurrogate()) {
            return {};
        }
    }
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char raw : utf8) {
        const auto b = static_cast<unsigned char>(raw);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (unreserved) {
            out.append(QChar(b));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

} // namespace quorb
