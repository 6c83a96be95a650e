/*
 * Keeps one page per speaker as a JSON file. Saves and clearings are handed to a single worker
 * thread, while reading happens at once on the caller's thread. Each save carries the number of
 * clearings requested before it, which lets the worker drop one that a later clearing has
 * overtaken. Files are replaced by a rename, so a read that runs beside a write still finds a
 * whole file.
 */
#include "DeskCache.h"

#include "DeskDecodeError.h"
#include "PathSegment.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRunnable>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace quorb::DeskCache {

namespace {

// File naming and clearing must share this prefix, since clearing knows its files by nothing else.
// It also matches temporary files that an interrupted write left behind, as their names start with
// the target's name.
const QString prefix = QStringLiteral("desk-");

// One worker, so jobs run one at a time in the order they were scheduled.
QThreadPool& queue() {
    struct Worker {
        // Built on first use. The pool's destructor waits for its jobs, so work scheduled before a
        // normal exit still finishes.
        QThreadPool pool;
        Worker() {
            pool.setMaxThreadCount(1);
            pool.setThreadPriority(QThread::LowPriority);
        }
    };
    static Worker worker;
    return worker.pool;
}

// `clearAll()` calls so far; main thread only.
int generation = 0;
// The generation of the latest clearing that has run; worker only.
std::atomic<int> cleared = 0;

std::optional<QString> folder() {
    if (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).isEmpty())
        return std::nullopt;
    return Paths::caches();
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Missing and null both mean no value; any other type that is not text throws and so fails the
    // page.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DeskDecodeError(QStringLiteral("the cached page's \"%1\" is not text").arg(key));
    return value.toString();
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: if 6 of 10 are taken, the next round starts at
        // offset 6 with 4 left. An interrupted call is repeated from the same offset.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Writes through a private temporary file beside the target and moves it into place, so a
// reader sees the old file or the new one, and the data is never readable by others.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    // mkostemp needs the six X at the end and overwrites them in this buffer, which then holds the
    // real name for the rename. Being in the target's folder keeps the rename within one file
    // system, which its atomicity depends on.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        return;
    // The data is synced before the rename, so that a crash does not leave the final name on
    // unwritten content.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The rename is tried only after write, sync and close have all succeeded. On any failure the
    // temporary file goes and the old target stays as it was.
    if (!written || !closed || ::rename(temporary.constData(), QFile::encodeName(path)) != 0)
        ::unlink(temporary.constData());
}

} // namespace

QJsonObject Page::toJson() const {
    QJsonArray list;
    for (const DeskMessage& m : messages)
        list.append(m.toJson());
    QJsonObject object{{QStringLiteral("messages"), list}, {QStringLiteral("more"), more}};
    // Absent values are left out rather than written as null; `fromJson` reads a missing key back
    // as absent.
    if (before)
        object.insert(QStringLiteral("before"), *before);
    if (model)
        object.insert(QStringLiteral("model"), *model);
    if (effort)
        object.insert(QStringLiteral("effort"), *effort);
    return object;
}

Page Page::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        throw DeskDecodeError(QStringLiteral("the cached page is not an object"));
    const QJsonObject object = value.toObject();
    const QJsonValue list = object.value(QStringLiteral("messages"));
    if (!list.isArray())
        throw DeskDecodeError(QStringLiteral("the cached page has no message list"));
    const QJsonValue more = object.value(QStringLiteral("more"));
    if (!more.isBool())
        throw DeskDecodeError(QStringLiteral("the cached page's \"more\" is not a Boolean"));
    Page page;
    for (const QJsonValue& m : list.toArray())
        page.messages.append(DeskMessage::fromJson(m));
    page.more = more.toBool();
    page.before = optionalText(object, "before");
    page.model = optionalText(object, "model");
    page.effort = optionalText(object, "effort");
    return page;
}

std::optional<Page> Page::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return fromJson(document.object());
    } catch (const DeskDecodeError&) {
        return std::nullopt;
    }
}

std::optional<QString> url(const QString& speaker) {
    const auto dir = folder();
    if (!dir)
        return std::nullopt;
    Paths::ensurePrivateFolder(*dir); // a failure shows later as a failed write
    return *dir + QLatin1Char('/') + prefix + segment(speaker) + QStringLiteral(".json");
}

// Does not wait for the queue: right after a `save` it can still return the previous page. Call
// `waitForPendingWork` first where that matters.
std::optional<Page> read(const QString& speaker) {
    const auto location = url(speaker);
    if (!location)
        return std::nullopt;
    QFile file(*location);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Page::decode(file.readAll());
}

void save(Page page, const QString& speaker) {
    const auto location = url(speaker);
    if (!location)
        return;
    // Copied here because `generation` belongs to the main thread; the worker compares only this
    // copy with `cleared`.
    const int scheduled = generation;
    queue().start([page = std::move(page), path = *location, scheduled] {
        // A save stamped 0 stops here once clearing 1 has run, while a save scheduled after that
        // clearing carries 1 and is written.
        if (scheduled < cleared.load())
            return;
        const QByteArray bytes = QJsonDocument(page.toJson()).toJson(QJsonDocument::Compact);
        writeAtomically(path, bytes);
    });
}

void clearAll() {
    // Raised before the job is queued, so every save scheduled from now on carries the new number.
    const int g = ++generation;
    queue().start([g] {
        // Stored ahead of the early returns, so older saves are void even when there is no folder
        // to empty.
        cleared.store(g);
        const auto dir = folder();
        if (!dir)
            return;
        const QDir cache(*dir);
        if (!cache.exists())
            return;
        // Hidden and System widen the listing to dot files and, on Unix, broken links.
        const QStringList names =
            cache.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (name.startsWith(prefix))
                ::unlink(QFile::encodeName(cache.filePath(name)).constData());
        }
    });
}

void waitForPendingWork() {
    queue().waitForDone();
}

} // namespace quorb::DeskCache
