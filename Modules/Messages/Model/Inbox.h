#pragma once

#include "OutboxItem.h"
#include "SConversation.h"
#include "SInvite.h"
#include "SMessage.h"
#include "SPerson.h"
#include "Seen.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

// The pure helpers of Messages: merging and ordering messages, outbox rows, reply quotes, the
// message limits, presence words, delivery marks, invitation sentences, link parsing, the retry
// decision and the conversation order. No state besides two constant tables, no input or output.
namespace quorb::messages::Inbox {

// The id prefix of an outbox row: "local:" followed by the item's client id.
inline constexpr auto localPrefix = "local:";

// The site's game section: a friend "in" a game, and the path prefix of game invitations.
inline constexpr auto gameSectionKey = "play";
// A friend's coarse place while in a game.
inline constexpr auto gamePlaceKey = "game";

// The largest number of graphemes a reply quote keeps whole.
inline constexpr int quoteLimit = 60;
// Message limits: Unicode scalar values, UTF-8 bytes and line feeds.
inline constexpr int maxScalars = 4000;
inline constexpr int maxBytes = 8192;
inline constexpr int maxLineFeeds = 40;

// Known messages merged with newly received ones: by id, a copy with an equal or higher
// revision replacing the known one, an outbox row giving way to the service's copy; ordered by
// ordinal, then time, then id.
QList<SMessage> merge(const QList<SMessage>& known, const QList<SMessage>& received);

// The messages to show for `conversation`: the known ones plus rows for its outbox items that
// the service has not returned yet, after every message of the service.
QList<SMessage> rows(const QList<SMessage>& messages, const QList<OutboxItem>& outbox,
                     const QString& conversation, const QString& me);

// The outbox row of `item`.
SMessage outboxRow(const OutboxItem& item, const QString& conversation, const QString& me);

// The body of a reply: a header line "↳ name: quote" (the quote flattened to one line and cut
// to 60 graphemes), a line feed, then `text` unchanged. Of `quoting` only the beginning that
// the quote shows is read.
QString replyBody(const QString& text, const QString& to, const QString& quoting);

struct ParsedReply {
    std::optional<QString> quote;
    QString text;
    friend bool operator==(const ParsedReply&, const ParsedReply&) = default;
};
ParsedReply parseReply(const QString& body);

// Whether `text` may be sent: not blank, at most 4,000 scalars, 8,192 UTF-8 bytes and 40 line
// feeds.
bool valid(const QString& text);

// "online", "idle", "dnd" or "offline"; only a missing record is offline.
QString status(const std::optional<Seen>& seen);
// Display word per status: "online", "idle", "dnd", "offline".
const QHash<QString, QString>& statusWords();

// A key such as a game key as a title: "-" and "_" runs become spaces, first letter upper case.
QString keyTitle(const QString& key);
// Where the friend is ("on Play", "in Word Duel", "online"...), or nothing without a record.
std::optional<QString> whereWords(const std::optional<Seen>& seen);
// `whereWords` with the status word in front for a friend who is not plainly online.
std::optional<QString> whereNote(const std::optional<Seen>& seen);

// The people with a presence record first, then the others, each group in the given order.
QList<SPerson> onlineFirst(const QList<SPerson>& people, const QHash<QString, Seen>& seen);

// The delivery mark of one of the user's own messages.
QString mark(const SMessage& message);

// The sentence that describes an invitation.
QString inviteWords(const SInvite& invite);

// The value of the link's first "conversation" query item; nothing without one or without "=".
std::optional<QString> conversation(const QUrl& url);

// Whether a send that failed with `error` may be tried again under the same client id.
bool retryable(const std::exception_ptr& error);
// The codes of rejections that must not be repeated, besides every code beginning "bad_".
const QList<QString>& finalCodes();

// Pinned first, then the latest update first; stable.
QList<SConversation> sorted(const QList<SConversation>& conversations);

} // namespace quorb::messages::Inbox
