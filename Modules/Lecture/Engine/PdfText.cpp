#include "PdfText.h"

#include <QPdfDocument>
#include <QPdfSelection>

namespace quorb::lecture {

std::optional<QString> readPdfText(const QString& path, qsizetype enough) {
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

} // namespace quorb::lecture
