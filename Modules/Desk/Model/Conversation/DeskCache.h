#pragma once

#include "DeskMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

namespace quorb::desk {

// The per-user page cache: the newest settled messages of the Desk conversation, the paging
// cursor and the lead's model and effort, in "desk-<speaker>.json" in the product's cache
// folder. Writes and clearings run in order on the object's one background worker; nothing
// about the file is ever reported. One object serves the whole program (the Desk module owns
// it); tests make their own. Main thread only, except where said.
class DeskCache {
public:
    struct Page {
        QList<DeskMessage> messages;
        std::optional<QString> before;
        bool more = false;
        std::optional<QString> model;
        std::optional<QString> effort;

        QJsonObject toJson() const;
        // Strict: "messages" and "more" are required, and a value of the wrong type under any of
        // the five keys fails the page. Throws `DecodeError`.
        static Page fromJson(const QJsonValue& value);
        // The page the bytes hold, or nothing when they do not decode.
        static std::optional<Page> decode(const QByteArray& bytes);

        friend bool operator==(const Page&, const Page&) = default;
    };

    DeskCache();
    // Waits for the work scheduled so far.
    ~DeskCache();
    DeskCache(const DeskCache&) = delete;
    DeskCache& operator=(const DeskCache&) = delete;

    // The file for the speaker; creates the cache folder (private) when it is missing. Nothing
    // when the desktop has no cache folder, or for a name that encodes to nothing ("", ".",
    // ".."), which would share one file. The name is percent-encoded into the file name, so
    // that it can never leave the folder.
    static std::optional<QString> url(const QString& speaker);

    // The page stored for the speaker, read at once on the calling thread; nothing when there is
    // no file or it cannot be read (a link, which is never followed, anything but a regular file,
    // more than 64 MiB) or decoded.
    static std::optional<Page> read(const QString& speaker);

    // Schedules an atomic, private (0600) write of the page; returns at once. A write scheduled
    // before a `clearAll()` never outlives it.
    void save(Page page, const QString& speaker);

    // Schedules the deletion of every "desk-" file of the cache folder; returns at once.
    void clearAll();

    // Blocks until every write and clearing scheduled so far has run.
    void waitForPendingWork();

private:
    // One worker, so jobs run one at a time in the order they were scheduled.
    QThreadPool m_queue;
    // `clearAll()` calls so far; main thread only.
    int m_generation = 0;
    // The generation of the latest clearing that has run; written by the worker.
    std::shared_ptr<std::atomic<int>> m_cleared = std::make_shared<std::atomic<int>>(0);
};

} // namespace quorb::desk
