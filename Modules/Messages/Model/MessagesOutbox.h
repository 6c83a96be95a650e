#pragma once

#include "OutboxItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorb::messages {

// The per-user outbox file: "messages-outbox-" + the subject as one encoded path segment +
// ".json" in the product's cache folder (made 0700), one JSON array of entries written
// atomically with mode 0600 from creation. File problems never surface: an unreadable file reads
// as an empty outbox and failed writes leave the outbox in memory as it is. Main thread.
namespace MessagesOutbox {

// The file's path, making its folder on the way; nothing without a cache folder, or for a
// subject that encodes to nothing ("", ".", ".."), whose users would share one file.
std::optional<QString> url(const QString& subject);

// The entries kept for `subject`: none when the file is missing, cannot be read (a link, which is
// never followed, anything but a regular file, more than 32 MiB) or does not decode, else those
// younger than seven days at `now`, an interrupted "sending" entry read back as queued.
QList<OutboxItem> load(const QString& subject, const QDateTime& now);

// Writes the entries, or deletes the file when there are none. A file whose last read failed is
// first moved aside (beside it, mode 0600, a name that still begins "messages-"), so that the
// write cannot destroy the messages it may still hold.
void save(const QList<OutboxItem>& items, const QString& subject);

// Deletes every file whose name begins "messages-" in the product's cache folder.
void clearAll();

} // namespace MessagesOutbox

} // namespace quorb::messages
