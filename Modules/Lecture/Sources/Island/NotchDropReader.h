#pragma once

#include "DroppedContent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMimeData;

namespace quorb::lecture {

// Turns what was dropped on the island into one question's content.
namespace NotchDropReader {

// One dragged item in the forms it was offered in; the reader takes the first form that works,
// in the order of the fields.
struct DropItem {
    std::optional<QUrl> fileUrl;
    QByteArray imageData;
    std::optional<QUrl> url;
    std::optional<QString> text;
};

inline constexpr int maxItems = 4;
inline constexpr qsizetype maxTextCharacters = 6000;
inline constexpr qsizetype labelCharacters = 70;
inline constexpr int maxImageSide = 1568;
inline constexpr qsizetype maxPngBytes = 3'999'999;
inline constexpr int jpegQuality = 85;
// A text file is read only this far: enough for the 6000-character cut in any encoding width.
inline constexpr qint64 maxTextFileBytes = 64 * 1024;
inline constexpr qint64 maxImageFileBytes = 50 * 1024 * 1024;

// The MIME types the island accepts, in order of preference.
const QStringList& types();

// The items of a drop: one per dragged URL (the first also keeps the drop's image and text), or
// one of image data and text. Made on the main thread, before the drop's data goes away.
QList<DropItem> items(const QMimeData& mime);

// A dropped PDF file is read by the helper program quorb-pdf-text, through the process runner,
// and killed when its reading takes longer than this: a damaged file may keep the PDF library
// busy for good.
inline constexpr double pdfReadingLimit = 5;

// Reads the first four items; nothing when the drop held neither usable text nor a usable image.
// Files and images are read off the main thread, PDF files by the helper program; called on the
// main thread, which the helper's life is tied to.
QCoro::Task<std::optional<DroppedContent>> read(QList<DropItem> items);
// The same, with PDF files killed after `pdfLimit` seconds.
QCoro::Task<std::optional<DroppedContent>> readWithPdfLimit(QList<DropItem> items, double pdfLimit);

// How the text of a PDF file is read: none when it is no readable PDF.
using PdfTextReader = std::function<std::optional<QString>(const QString& path)>;
// The same as `read`, on the calling thread, with PDF files read by `pdfText` (without one, a PDF
// file gives its name).
std::optional<DroppedContent> readNow(const QList<DropItem>& items,
                                      const PdfTextReader& pdfText = {});

// The text of the PDF file at `path`, as far as a drop uses it, by the helper program. Throws
// TembrelError: `timeout` when it was killed after `limit` seconds, `cliFailed` when the file is
// no readable PDF (reading it needed more memory than the helper allows itself, too) or the
// helper could not run.
QCoro::Task<QString> runPdfReader(QString path, double limit = pdfReadingLimit);

// One image scaled to at most 1568 pixels on its longer side, as PNG when it has alpha and the
// PNG is small enough, else as JPEG; nothing when the bytes are no image.
std::optional<ImageAttachment> imageAttachment(const QByteArray& bytes);

// "“excerpt…”": the first 70 characters of the text's lines joined by single blanks.
QString excerptLabel(const QString& text);

} // namespace NotchDropReader

} // namespace quorb::lecture
