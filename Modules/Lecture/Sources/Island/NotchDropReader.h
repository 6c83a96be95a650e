#pragma once

#include "DroppedContent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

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

// Reads the first four items off the main thread; nothing when the drop held neither usable
// text nor a usable image.
QCoro::Task<std::optional<DroppedContent>> read(QList<DropItem> items);
// The same, on the calling thread.
std::optional<DroppedContent> readNow(const QList<DropItem>& items);

// One image scaled to at most 1568 pixels on its longer side, as PNG when it has alpha and the
// PNG is small enough, else as JPEG; nothing when the bytes are no image.
std::optional<ImageAttachment> imageAttachment(const QByteArray& bytes);

// "“excerpt…”": the first 70 characters of the text's lines joined by single blanks.
QString excerptLabel(const QString& text);

} // namespace NotchDropReader

} // namespace quorb::lecture
