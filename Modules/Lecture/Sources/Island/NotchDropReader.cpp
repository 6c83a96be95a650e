/*
 * Turns a drop into one question's text, images and label. The drop is first split into items,
 * each item adds to a shared Gathered, and assemble makes the result from that. Threaded and
 * same-thread reading share these steps and differ in how a PDF is read: readItem hands back the
 * path of a PDF, and the caller must add its text or name before going on, so that texts stay in
 * drop order. Content that can't be used falls back to a weaker form, for a file its name, instead
 * of failing the drop.
 */
#include "NotchDropReader.h"

#include "CLI/HelperProgram.h"
#include "CLI/ProcessRunner.h"
#include "TembrelError.h"
#include "UserCharacters.h"

#include <QBuffer>
#include <QDir>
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
    // The first image format with actual bytes wins; a format that is offered but empty is passed
    // over and the next one tried.
    for (const QString& format : mime.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            image = mime.data(format);
            if (!image.isEmpty())
                break;
        }
    }
    // An image offered only as a decoded object has no encoded bytes, so it is written out as PNG,
    // which keeps its alpha. A null image leaves the array empty, which counts as no image from
    // here on.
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
        // The image and text belong to the drop as a whole, so they go on one item only; on every
        // item, a drop of three links would repeat the same image three times.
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
        // Without O_NONBLOCK, opening a FIFO that has no writer would wait here. The type is then
        // checked on the open descriptor, not the path, so the file checked is the file read.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = st.st_size;
    }
    ~RegularFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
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
        // One read call may return less than was asked for, so it repeats until the wanted size is
        // reached. An interrupted call is tried again, and a zero means the file has shrunk since
        // its size was taken; the truncate below then drops the unfilled tail.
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

// What the items of a drop gave so far.
struct Gathered {
    QStringList texts;
    QList<ImageAttachment> images;
    QStringList fileNames;
};

QString nameText(const QString& path) {
    return QStringLiteral("(a file named ") + QFileInfo(path).fileName() + QLatin1Char(')');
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

// Appends what the file gives to `into`; a PDF file is left to the caller, which gets its path.
std::optional<QString> readFile(const QString& path, Gathered& into) {
    // Matching by extension alone keeps the file's content out of it, so nothing is read before
    // RegularFile has checked what the path is.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const RegularFile file(path);
    if (file.ok()) {
        // A larger image is not read at all, since the first part of an image file would be of no
        // use.
        if (type.name().startsWith(QLatin1String("image/")) && file.size() <= maxImageFileBytes) {
            if (const auto bytes = file.read(maxImageFileBytes)) {
                if (auto attachment = imageAttachment(*bytes)) {
                    into.images.append(*attachment);
                    return std::nullopt;
                }
            }
        }
        if (type.inherits(QStringLiteral("application/pdf")))
            return path;
        if (type.inherits(QStringLiteral("text/plain"))) {
            if (const auto bytes = file.read(maxTextFileBytes)) {
                // A read shorter than the file counts as cut: of a 100 KiB file 65536 bytes
                // arrive, and half a character at their end is let pass. In a file read whole the
                // same half character is an error, and the file gives its name.
                if (auto text = utf8Text(*bytes, bytes->size() < file.size())) {
                    into.texts.append(*text);
                    return std::nullopt;
                }
            }
        }
    }
    // A missing file, a folder, a FIFO or an archive ends here, so the question still mentions it:
    // notes.zip gives "(a file named notes.zip)".
    into.texts.append(nameText(path));
    return std::nullopt;
}

// Appends what one item gives to `into`; a PDF file is left to the caller, which gets its path.
std::optional<QString> readItem(const DropItem& item, Gathered& into) {
    // A file decides its item alone: the image and text that came with it are not looked at, even
    // when the file gives no more than its name.
    if (item.fileUrl) {
        const QString path = item.fileUrl->toLocalFile();
        into.fileNames.append(QFileInfo(path).fileName());
        return readFile(path, into);
    }
    // Bytes that don't decode fall through to the link or text of the same item.
    if (!item.imageData.isEmpty()) {
        if (auto attachment = imageAttachment(item.imageData)) {
            into.images.append(*attachment);
            return std::nullopt;
        }
    }
    if (item.url) {
        into.texts.append(item.url->toString(QUrl::FullyEncoded));
        return std::nullopt;
    }
    if (item.text)
        into.texts.append(*item.text);
    return std::nullopt;
}

// A PDF file's text, or its name when it had none.
void addPdf(Gathered& into, const QString& path, const std::optional<QString>& text) {
    into.texts.append(text ? *text : nameText(path));
}

std::optional<DroppedContent> assemble(const Gathered& gathered) {
    // The limit holds for the joined text, not per item: of two texts of 4000 characters, the
    // blank line between them takes 2 and the second keeps 1998.
    const QString text = UserCharacters::first(
        UserCharacters::trimmed(gathered.texts.join(QStringLiteral("\n\n"))), maxTextCharacters);
    if (!text.isEmpty())
        return DroppedContent{text, gathered.images, excerptLabel(text), false};
    if (gathered.images.isEmpty())
        return std::nullopt;
    QString label;
    // Reached only without text. Two dropped pictures a.png and b.png are labelled a.png.
    if (!gathered.fileNames.isEmpty())
        label = gathered.fileNames.first();
    else if (gathered.images.size() == 1)
        label = QStringLiteral("the image");
    else
        label = QString::number(gathered.images.size()) + QStringLiteral(" images");
    return DroppedContent{QString(), gathered.images, label, false};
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
        // Empty pieces are skipped, so a run of line ends, CR LF included, becomes one blank:
        // "a\r\n\nb" gives “a b”. Blanks inside a line stay as they are.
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
    // The cap of 1.0 keeps small images from being enlarged. 4000 x 3000 gives a scale of 0.392
    // and so 1568 x 1176; 10000 x 2 would round to a height of 0, which the lower bound of 1
    // prevents.
    const double scale =
        std::min(1.0, double(maxImageSide) / std::max(source.width(), source.height()));
    const int width = std::max(1, int(std::lround(source.width() * scale)));
    const int height = std::max(1, int(std::lround(source.height() * scale)));
    // Asked before the conversion, because an ARGB32 image always reports an alpha channel.
    const bool alpha = source.hasAlphaChannel();
    QImage scaled = source.convertToFormat(QImage::Format_ARGB32);
    if (scaled.size() != QSize(width, height))
        scaled = scaled.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return std::nullopt;

    // The size limit is on the raw PNG; base64 makes it a third longer, at most 5,333,332
    // characters. A PNG over the limit goes on to JPEG and loses its transparency.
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
    // JPEG has no alpha, so the channel is dropped first.
    if (!scaled.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", jpegQuality))
        return std::nullopt;
    return ImageAttachment{QStringLiteral("image/jpeg"), QString::fromLatin1(jpeg.toBase64())};
}

std::optional<DroppedContent> readNow(const QList<DropItem>& items, const PdfTextReader& pdfText) {
    Gathered gathered;
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), maxItems); ++i) {
        // A returned path means a PDF whose text is still to be added.
        if (const std::optional<QString> pdf = readItem(items[i], gathered))
            addPdf(gathered, *pdf, pdfText ? pdfText(*pdf) : std::nullopt);
    }
    return assemble(gathered);
}

QCoro::Task<QString> runPdfReader(QString path, double limit) {
    const std::optional<QString> helper = HelperProgram::find(HelperProgram::pdfReader);
    if (!helper) {
        // Thrown inside a coroutine, so the caller meets it when awaiting the task, not when
        // making the call.
        throw TembrelError::cliFailed(
            QStringLiteral("%1 is not installed").arg(QLatin1String(HelperProgram::pdfReader)));
    }
    // Whatever lies past the cut would be dropped anyway. Its text may run on without a line
    // break; the helper bounds how much it prints.
    const QStringList arguments{QString::number(maxTextCharacters), path};
    co_return co_await ProcessRunner::run(*helper, arguments, std::nullopt,
                                          CLIEnvironment::current(), QDir::rootPath(), limit,
                                          CancelToken(), 0);
}

QCoro::Task<std::optional<DroppedContent>> read(QList<DropItem> items) {
    return readWithPdfLimit(std::move(items), pdfReadingLimit);
}

QCoro::Task<std::optional<DroppedContent>> readWithPdfLimit(QList<DropItem> items,
                                                            double pdfLimit) {
    Gathered gathered;
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), maxItems); ++i) {
        const DropItem item = items[i];
        // The worker writes straight into gathered, which lives in this coroutine. Awaiting it
        // before anything else touches gathered keeps it to one thread at a time without a lock;
        // starting several items at once would break that, and the order of the texts.
        QFuture<std::optional<QString>> reading =
            QtConcurrent::run([&gathered, item] { return readItem(item, gathered); });
        const std::optional<QString> pdf = co_await reading;
        if (!pdf)
            continue;
        // Stays empty when the helper fails or is stopped, which makes addPdf use the name. Other
        // exception types are not caught and end the whole read. PDFs run one after another, so
        // four that hang take about 20 seconds at the default limit of 5.
        std::optional<QString> text;
        try {
            auto running = runPdfReader(*pdf, pdfLimit);
            text = co_await std::move(running);
        } catch (const TembrelError&) {
            // No readable PDF, or one whose reading had to be stopped: it gives its name.
        }
        addPdf(gathered, *pdf, text);
    }
    co_return assemble(gathered);
}

} // namespace quorb::lecture::NotchDropReader
