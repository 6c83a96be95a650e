/*
 * Turns clipboard or drop data into files ready for upload in two stages. offer() runs while the
 * mime data is still there and takes out just paths or image bytes; read() later turns that offer
 * into files, reading paths on a worker thread through readFile(). A file that can't be taken
 * keeps its name and has no data.
 */
#include "Attachments.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb::desk::Attachments {

namespace {

// The fraction is cut off: 12.9 gives pasted-12.png.
QString pastedName(double now) {
    return QStringLiteral("pasted-") + QString::number(qint64(std::floor(now))) +
           QStringLiteral(".png");
}

// Refused files stay in the list, so the result matches the paths one for one.
QList<File> readAll(const QStringList& paths) {
    QList<File> files;
    files.reserve(paths.size());
    for (const QString& path : paths)
        files.append(readFile(path));
    return files;
}

} // namespace

// Local files win over text, and text over an image. URLs that aren't local are ignored, so a
// copied web link falls through to the text check.
std::optional<Offer> offer(const QMimeData& mime, double now) {
    QStringList paths;
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (!paths.isEmpty()) {
        Offer o;
        o.paths = paths.mid(0, maxFiles);
        return o;
    }
    // Copied text pastes as text.
    if (mime.hasText())
        return std::nullopt;
    const QString png = QStringLiteral("image/png");
    const QString tiff = QStringLiteral("image/tiff");
    // PNG bytes are passed on as they are, without decoding; a TIFF has to be decoded and written
    // anew as PNG.
    if (mime.hasFormat(png)) {
        Offer o;
        o.image = File{mime.data(png), pastedName(now)};
        return o;
    }
    if (mime.hasFormat(tiff)) {
        const QImage image = QImage::fromData(mime.data(tiff), "TIFF");
        if (image.isNull())
            return std::nullopt;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return std::nullopt;
        Offer o;
        o.image = File{bytes, pastedName(now)};
        return o;
    }
    return std::nullopt;
}

File readFile(const QString& path, qint64 limit) {
    // The name is filled in first, so each early return below tells which file was refused.
    File file{std::nullopt, QFileInfo(path).fileName()};
    // Opened without waiting (a pipe would wait for a writer), then checked on the open file,
    // so nothing swapped in after a look at the name is read.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return file;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return file;
    }
    QByteArray data;
    // One byte past the limit is enough to tell a full file from one too large: with a limit of
    // 10, reading stops at 11 bytes; 10 is accepted and 11 refused.
    const qint64 cap = limit + 1;
    // The reported size is a hint only: the file may change while it is read.
    data.reserve(qsizetype(std::min<qint64>(std::max<qint64>(st.st_size, 0), cap)));
    char chunk[65536];
    bool failed = false;
    while (data.size() < cap) {
        // The last read is shortened so that the data never grows past the cap.
        const qint64 want = std::min<qint64>(qint64(sizeof chunk), cap - data.size());
        const ssize_t got = ::read(fd, chunk, size_t(want));
        if (got < 0) {
            // A signal interrupted the read before any byte came, so it is tried again.
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (got == 0)
            break;
        data.append(chunk, qsizetype(got));
    }
    ::close(fd);
    if (failed || data.size() > limit)
        return file;
    file.data = std::move(data);
    return file;
}

// The offer is taken by value because the coroutine outlives the call when it suspends. An image
// is already in memory and needs no thread.
QCoro::Task<QList<File>> read(Offer offer) {
    if (offer.image)
        co_return QList<File>{*offer.image};
    if (offer.paths.isEmpty())
        co_return QList<File>();
    // A named future: g++ 12 destroys a lambda temporary inside co_await twice.
    QFuture<QList<File>> reading = QtConcurrent::run(readAll, offer.paths);
    co_return co_await reading;
}

} // namespace quorb::desk::Attachments
