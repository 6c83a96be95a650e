#include "NotchDropReader.h"

#include "LectureEngine.h"
#include "UserCharacters.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb::lecture::NotchDropReader {

const QStringList& types() {
    static const QStringList list{
        QStringLiteral("text/uri-list"),
        QStringLiteral("application/x-qt-image"),
        QStringLiteral("image/png"),
        QStringLiteral("image/jpeg"),
        QStringLiteral("text/plain;charset=utf-8"),
        QStringLiteral("text/plain"),
    };
    return list;
}

QList<DropItem> items(const QMimeData& mime) {
    QByteArray image;
    for (const QString& format : mime.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            image = mime.data(format);
            if (!image.isEmpty())
                break;
        }
    }
    if (image.isEmpty() && mime.hasImage()) {
        const QImage decoded = qvariant_cast<QImage>(mime.imageData());
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        if (!decoded.isNull())
            decoded.save(&buffer, "PNG");
    }
    std::optional<QString> text;
    if (mime.hasText())
        text = mime.text();

    QList<DropItem> list;
    for (const QUrl& url : mime.urls()) {
        if (!url.isValid() || url.isEmpty())
            continue;
        DropItem item;
        if (url.isLocalFile())
            item.fileUrl = url;
        else
            item.url = url;
        if (list.isEmpty()) {
            item.imageData = image;
            item.text = text;
        }
        list.append(item);
    }
    if (list.isEmpty() && (!image.isEmpty() || text))
        list.append(DropItem{std::nullopt, image, std::nullopt, text});
    return list;
}

namespace {

// A regular file opened without blocking, so a FIFO or device is refused before any read.
class RegularFile {
public:
    explicit RegularFile(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = st.st_size;
    }
    ~RegularFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool ok() const { return size_ >= 0; }
    qint64 size() const { return size_; }

    // Up to `limit` bytes from the start; nothing on a read error.
    std::optional<QByteArray> read(qint64 limit) const {
        QByteArray bytes;
        const qint64 want = std::min(limit, size_);
        bytes.resize(want);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd_, bytes.data() + got, size_t(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    }

private:
    int fd_ = -1;
    qint64 size_ = -1;
};

std::optional<QString> pdfText(const QString& path) {
    // Whatever lies past the cut would be dropped anyway.
    const LectureEngine* engine = LectureEngine::shared();
    return engine ? engine->pdfText(path, maxTextCharacters) : std::nullopt;
}

std::optional<QString> utf8Text(const QByteArray& bytes, bool cut) {
    // A file cut by the read limit may end inside a character: that is no error then.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           cut ? QStringDecoder::Flag::Default : QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Appends what the file gives to `texts` or `images`.
void readFile(const QString& path, QStringList& texts, QList<ImageAttachment>& images) {
    const QString name = QFileInfo(path).fileName();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const RegularFile file(path);
    if (file.ok()) {
        if (type.name().startsWith(QLatin1String("image/")) && file.size() <= maxImageFileBytes) {
            if (const auto bytes = file.read(maxImageFileBytes)) {
                if (auto attachment = imageAttachment(*bytes)) {
                    images.append(*attachment);
                    return;
                }
            }
        }
        if (type.inherits(QStringLiteral("application/pdf"))) {
            if (auto text = pdfText(path)) {
                texts.append(*text);
                return;
            }
        }
        if (type.inherits(QStringLiteral("text/plain"))) {
            if (const auto bytes = file.read(maxTextFileBytes)) {
                if (auto text = utf8Text(*bytes, bytes->size() < file.size())) {
                    texts.append(*text);
                    return;
                }
            }
        }
    }
    texts.append(QStringLiteral("(a file named ") + name + QLatin1Char(')'));
}

bool isLineEnd(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x85 || u == 0x2028 ||
           u == 0x2029;
}

} // namespace

QString excerptLabel(const QString& text) {
    QStringList pieces;
    QString piece;
    for (QChar c : text) {
        if (isLineEnd(c)) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString excerpt = pieces.join(QLatin1Char(' '));
    QString label = QStringLiteral("“") + UserCharacters::first(excerpt, labelCharacters);
    if (UserCharacters::count(excerpt) > labelCharacters)
        label += QStringLiteral("…");
    return label + QStringLiteral("”");
}

std::optional<ImageAttachment> imageAttachment(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage source = reader.read();
    if (source.isNull() || source.width() < 1 || source.height() < 1)
        return std::nullopt;
    const double scale =
        std::min(1.0, double(maxImageSide) / std::max(source.width(), source.height()));
    const int width = std::max(1, int(std::lround(source.width() * scale)));
    const int height = std::max(1, int(std::lround(source.height() * scale)));
    const bool alpha = source.hasAlphaChannel();
    QImage scaled = source.convertToFormat(QImage::Format_ARGB32);
    if (scaled.size() != QSize(width, height))
        scaled = scaled.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return std::nullopt;

    if (alpha) {
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (scaled.save(&out, "PNG") && png.size() <= maxPngBytes)
            return ImageAttachment{QStringLiteral("image/png"),
                                   QString::fromLatin1(png.toBase64())};
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!scaled.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", jpegQuality))
        return std::nullopt;
    return ImageAttachment{QStringLiteral("image/jpeg"), QString::fromLatin1(jpeg.toBase64())};
}

std::optional<DroppedContent> readNow(const QList<DropItem>& items) {
    QStringList texts;
    QList<ImageAttachment> images;
    QStringList fileNames;
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), maxItems); ++i) {
        const DropItem& item = items[i];
        if (item.fileUrl) {
            const QString path = item.fileUrl->toLocalFile();
            fileNames.append(QFileInfo(path).fileName());
            readFile(path, texts, images);
            continue;
        }
        if (!item.imageData.isEmpty()) {
            if (auto attachment = imageAttachment(item.imageData)) {
                images.append(*attachment);
                continue;
            }
        }
        if (item.url) {
            texts.append(item.url->toString(QUrl::FullyEncoded));
            continue;
        }
        if (item.text)
            texts.append(*item.text);
    }

    const QString text = UserCharacters::first(
        UserCharacters::trimmed(texts.join(QStringLiteral("\n\n"))), maxTextCharacters);
    if (!text.isEmpty())
        return DroppedContent{text, images, excerptLabel(text), false};
    if (images.isEmpty())
        return std::nullopt;
    QString label;
    if (!fileNames.isEmpty())
        label = fileNames.first();
    else if (images.size() == 1)
        label = QStringLiteral("the image");
    else
        label = QString::number(images.size()) + QStringLiteral(" images");
    return DroppedContent{QString(), images, label, false};
}

QCoro::Task<std::optional<DroppedContent>> read(QList<DropItem> items) {
    QFuture<std::optional<DroppedContent>> reading =
        QtConcurrent::run([items = std::move(items)] { return readNow(items); });
    co_return co_await reading;
}

} // namespace quorb::lecture::NotchDropReader
