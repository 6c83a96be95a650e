/*
 * Keeps one JSON file per speaker with the last saved page. Reading happens at once on the
 * caller's thread, while saving and clearing are queued on a single worker. The two sides share
 * only an atomic generation number, by which a queued write can tell that a later clearing has
 * already run. Failures end as an absent page or a skipped write, not as an error to the caller.
 */
#include "DeskCache.h"

#include "DecodeError.h"
#include "Files.h"
#include "PathSegment.h"
#include "Paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace quorb::desk {

using Page = DeskCache::Page;

namespace {

// `url` builds file names with this and `clearAll` deletes by it, so both must keep using the same
// text.
const QString prefix = QStringLiteral("desk-");
// Past this the cache is not read: the first reload brings the page from the service.
constexpr qint64 maxFileSize = 64 * 1024 * 1024;

std::optional<QString> folder() {
    if (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).isEmpty())
        return std::nullopt;
    return Paths::caches();
}

// A missing key and a JSON null both mean absent; an empty string is kept as a value, and any
// other type throws.
std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw DecodeError(QStringLiteral("the cached page's \"%1\" is not text").arg(key));
    return value.toString();
}

} // namespace

QJsonObject Page::toJson() const {
    QJsonArray list;
    for (const DeskMessage& m : messages)
        list.append(m.toJson());
    // Absent optionals are left out of the object altogether, which `fromJson` reads back as
    // absent, so a page survives the round trip.
    QJsonObject object{{QStringLiteral("messages"), list}, {QStringLiteral("more"), more}};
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
        throw DecodeError(QStringLiteral("the cached page is not an object"));
    const QJsonObject object = value.toObject();
    const QJsonValue list = object.value(QStringLiteral("messages"));
    if (!list.isArray())
        throw DecodeError(QStringLiteral("the cached page has no message list"));
    const QJsonValue more = object.value(QStringLiteral("more"));
    if (!more.isBool())
        throw DecodeError(QStringLiteral("the cached page's \"more\" is not a Boolean"));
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
    // Broken JSON and a top-level array stop here; a wrong shape further in arrives as a
    // `DecodeError` and gives the same empty result.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return fromJson(document.object());
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

DeskCache::DeskCache() {
    // With a second thread, a clearing still deleting files could remove the page of a save
    // scheduled after it.
    m_queue.setMaxThreadCount(1);
    m_queue.setThreadPriority(QThread::LowPriority);
}

DeskCache::~DeskCache() {
    m_queue.waitForDone();
}

std::optional<QString> DeskCache::url(const QString& speaker) {
    // Every speaker without a segment of its own would share "desk-.json".
    const QString name = segment(speaker);
    if (name.isEmpty())
        return std::nullopt;
    const auto dir = folder();
    if (!dir)
        return std::nullopt;
    Paths::ensurePrivateFolder(*dir); // a failure shows later as a failed write
    return *dir + QLatin1Char('/') + prefix + name + QStringLiteral(".json");
}

// Does not wait for the queue: a page just passed to `save` may not be found yet unless
// `waitForPendingWork` runs first.
std::optional<Page> DeskCache::read(const QString& speaker) {
    const auto location = url(speaker);
    if (!location)
        return std::nullopt;
    // Read on the main thread as Desk opens: never through a link, never from a FIFO.
    const Files::Contents contents = Files::readRegular(*location, maxFileSize);
    if (contents.status != Files::Contents::Status::read)
        return std::nullopt;
    return Page::decode(contents.bytes);
}

void DeskCache::save(Page page, const QString& speaker) {
    const auto location = url(speaker);
    if (!location)
        return;
    const int scheduled = m_generation;
    // The job owns its page and path and shares the counter, so it touches no member from the
    // worker thread. Turning the page into JSON also happens there, not in the caller.
    m_queue.start([page = std::move(page), path = *location, scheduled, cleared = m_cleared] {
        // A save scheduled at generation 0 is dropped if clearing 1 has run, since 0 < 1. One
        // scheduled after that `clearAll` call carries 1 and is written.
        if (scheduled < cleared->load())
            return;
        const QByteArray bytes = QJsonDocument(page.toJson()).toJson(QJsonDocument::Compact);
        Files::writeAtomically(path, bytes);
    });
}

void DeskCache::clearAll() {
    // Counted at once on the calling thread, so a save made right after this call already belongs
    // to the new generation, even while the old files still exist.
    const int g = ++m_generation;
    m_queue.start([g, cleared = m_cleared] {
        cleared->store(g);
        if (const auto dir = folder())
            Files::removeWithPrefix(*dir, prefix);
    });
}

void DeskCache::waitForPendingWork() {
    m_queue.waitForDone();
}

} // namespace quorb::desk
