#pragma once

#include "DeskMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quorb {

// The per-user page cache: the newest settled messages of the Desk conversation, the paging
// cursor and the lead's model and effort, in "desk-<speaker>.json" in the product's cache
// folder. Writes and clearings run in order on one background worker; nothing about the file
// is ever reported. Main thread only, except where said.
namespace DeskCache {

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

// The file for the speaker; creates the cache folder (private) when it is missing. Nothing
// when the desktop has no cache folder. The name is percent-encoded into the file name, so
// that it can never leave the folder.
std::optional<QString> url(const QString& speaker);

// The page stored for the speaker, read at once on the calling thread; nothing when there is no
// file or it cannot be read or decoded.
std::optional<Page> read(const QString& speaker);

// Schedules an atomic, private (0600) write of the page; returns at once. A write scheduled
// before a `clearAll()` never outlives it.
void save(Page page, const QString& speaker);

// Schedules the deletion of every "desk-" file of the cache folder; returns at once.
void clearAll();

// Blocks until every write and clearing scheduled so far has run.
void waitForPendingWork();

} // namespace DeskCache

} // namespace quorb
