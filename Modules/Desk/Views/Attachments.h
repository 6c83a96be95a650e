#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QMimeData;

namespace quorb::desk {

// Files and images pasted or dropped into the Desk field, read for upload.
namespace Attachments {

// At most this many files are taken from one paste or drop.
constexpr int maxFiles = 10;
// A file may hold at most this many bytes (20 MiB).
constexpr qint64 maxBytes = 20971520;

// One candidate file; `data` is absent when it is not to be attached (too large, unreadable or
// not a regular file).
struct File {
    std::optional<QByteArray> data;
    QString name;

    friend bool operator==(const File&, const File&) = default;
};

// What a paste or drop offers, taken while it lasts: local files to read (at most `maxFiles`),
// or one pasted image already in PNG form.
struct Offer {
    QStringList paths;
    std::optional<File> image;
};

// The offer of `mime`, or nothing when the field should paste or drop it as usual (text, or
// nothing the bar takes). `now` is seconds since 1970; a pasted image is named after it.
std::optional<Offer> offer(const QMimeData& mime, double now);

// Reads one file: regular files only, at most `limit` + 1 bytes, so one that is (or grows)
// larger than `limit` is refused. Never blocks on a pipe or a device. Any thread.
File readFile(const QString& path, qint64 limit = maxBytes);

// The files of an offer, in order; files are read off the main thread.
QCoro::Task<QList<File>> read(Offer offer);

} // namespace Attachments

} // namespace quorb::desk
