#include "MessagesOutbox.h"

#include "Files.h"
#include "PathSegment.h"
#include "Paths.h"
#include "RecordReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <cerrno>

namespace quorb::messages::MessagesOutbox {

namespace {

// The one thing Messages logs: an outbox file kept aside, never a message text.
Q_LOGGING_CATEGORY(lcOutbox, "app.quorb.Quorb.messages")

constexpr qint64 keepMs = 604800000; // seven days
// Over a thousand messages of the longest kind; a larger file is kept aside, unread.
constexpr qint64 maxFileSize = 32 * 1024 * 1024;

// Files whose last read failed, by path: the next write moves them aside first.
QMutex unreadableLock;
QSet<QString>& unreadable() {
    static QSet<QString> paths;
    return paths;
}

void noteUnreadable(const QString& path, bool failed) {
    const QMutexLocker lock(&unreadableLock);
    if (failed)
        unreadable().insert(path);
    else
        unreadable().remove(path);
}

bool takeUnreadable(const QString& path) {
    const QMutexLocker lock(&unreadableLock);
    return unreadable().remove(path);
}

// Keeps the file's bytes beside it (see Files::moveAside: a link stays, with its target as it
// was), under a name that still begins "messages-".
void moveAside(const QString& path) {
    const QString aside = Files::moveAside(path);
    if (!aside.isEmpty())
        qCWarning(lcOutbox).noquote()
            << "An outbox file that could not be read was kept as" << QFileInfo(aside).fileName();
    else if (errno != ENOENT)
        qCWarning(lcOutbox) << "An outbox file that could not be read could not be moved aside";
}

} // namespace

std::optional<QString> url(const QString& subject) {
    const QString name = segment(subject);
    if (name.isEmpty())
        return std::nullopt;
    const QString folder = Paths::caches();
    if (folder.isEmpty())
        return std::nullopt;
    Paths::ensurePrivateFolder(folder); // a failure shows when the file is used
    return QDir(folder).filePath(QStringLiteral("messages-outbox-") + name +
                                 QStringLiteral(".json"));
}

QList<OutboxItem> load(const QString& subject, const QDateTime& now) {
    const auto path = url(subject);
    if (!path)
        return {};
    // Read at start on the main thread: never through a link, never from a FIFO.
    const Files::Contents contents = Files::readRegular(*path, maxFileSize);
    if (contents.status == Files::Contents::Status::missing) {
        noteUnreadable(*path, false);
        return {};
    }
    QList<OutboxItem> items;
    try {
        if (contents.status != Files::Contents::Status::read)
            throw DecodeError(QStringLiteral("unreadable"));
        items = OutboxItem::listFromJson(contents.bytes);
    } catch (const DecodeError&) {
        noteUnreadable(*path, true);
        return {};
    }
    noteUnreadable(*path, false);
    QList<OutboxItem> kept;
    for (OutboxItem& item : items) {
        if (now.toMSecsSinceEpoch() - item.createdAt.toMSecsSinceEpoch() >= keepMs)
            continue;
        if (item.state == OutboxItem::State::sending)
            item.state = OutboxItem::State::queued;
        kept.append(std::move(item));
    }
    return kept;
}

void save(const QList<OutboxItem>& items, const QString& subject) {
    const auto path = url(subject);
    if (!path)
        return;
    if (takeUnreadable(*path))
        moveAside(*path);
    if (items.isEmpty()) {
        QFile::remove(*path);
        return;
    }
    Files::writeAtomically(*path, OutboxItem::listToJson(items));
}

void clearAll() {
    const QString folder = Paths::caches();
    if (!folder.isEmpty())
        Files::removeWithPrefix(folder, QStringLiteral("messages-"));
}

} // namespace quorb::messages::MessagesOutbox
