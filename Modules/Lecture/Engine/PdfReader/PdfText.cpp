/*
 * Collects a PDF's text page by page until there is enough, and cuts text to a byte limit without
 * splitting a UTF-8 character.
 */
#include "PdfText.h"

#include <QPdfDocument>
#include <QPdfSelection>

namespace quorb::lecture::PdfText {

std::optional<QString> read(const QString& path, qsizetype enough) {
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return std::nullopt;
    QString text;
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0)
            text += QLatin1Char('\n');
        text += document.getAllText(page).text();
        if (QStringView(text).trimmed().size() > enough)
            break;
    }
    return text;
}

QByteArray bounded(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxTextBytes)
        return bytes;
    // The byte at the limit exists, as the text is longer. If it is the third byte of a character,
    // the cut moves back two.
    qsizetype cut = maxTextBytes;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

} // namespace quorb::lecture::PdfText
