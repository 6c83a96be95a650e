/*
 * Turns message, outbox, presence and invite records into the ordered lists and wording that an
 * inbox shows, and decides which texts and failures are acceptable. `rows` joins stored messages
 * with unsent outbox items and lets `merge` remove duplicates and sort. `replyBody` writes the
 * header line that `parseReply` later splits off, so the two must agree on its format. `whereNote`
 * combines `whereWords` with `status`, and `retryable` consults `finalCodes`. The functions are
 * free of shared state except for constant tables built on first use.
 */
#include "Inbox.h"

#include "QuorbError.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>

namespace quorb::messages::Inbox {

namespace {

// Spaces of every kind and tabs.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// No character here has the category that `isBlank` tests, so the two sets are disjoint and
// `isBlankOrBreak` needs both. A carriage return and line feed count as two breaks; the callers
// cope by dropping the empty piece between them.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlankOrBreak(QChar c) {
    return isBlank(c) || isLineBreak(c);
}

// Works on single UTF-16 code units. When every character matches `pred`, `start` reaches `end`,
// the second loop does not run, and the result is empty.
template <class Pred> QString trimmed(const QString& text, Pred pred) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && pred(text.at(start)))
        ++start;
    while (end > start && pred(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The text on one line: the pieces between line breaks, empty ones dropped, joined by single
// spaces, trimmed of spaces at both ends.
QString flattened(const QString& text) {
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        // A break closes the piece and `std::exchange` leaves an empty one for what follows, so a
        // run of breaks adds nothing more. Blanks inside the text stay: "a", two line feeds, " b "
        // gives the pieces "a" and " b ", and in the end "a  b" with two spaces.
        if (isLineBreak(c)) {
            if (!piece.isEmpty())
                pieces.append(std::exchange(piece, QString()));
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return trimmed(pieces.join(QLatin1Char(' ')), isBlank);
}

// Positions of the grapheme boundaries of `text`, 0 and its size included.
QList<qsizetype> graphemeBoundaries(const QString& text) {
    QList<qsizetype> result{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        result.append(finder.position());
    // Keeps the promise that the size is the last entry even if the finder stops short. Empty text
    // gives just 0, so a caller that reads index 1 must have non-empty text.
    if (result.last() != text.size())
        result.append(text.size());
    return result;
}

// The beginning of `flattened(text)` before its trim at the end: at most `budget` code units,
// with `more` telling whether something other than blanks follows them. Stops reading there.
QString flattenedHead(QStringView text, qsizetype budget, bool& more) {
    QString out;
    out.reserve(budget);
    more = false;
    bool inPiece = false;
    bool joinPending = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isLineBreak(c)) {
            // Breaks before the first piece leave this false, and several in a row still ask for
            // one space. The space is written only when another character arrives, so breaks at
            // the end leave no trace.
            joinPending = joinPending || inPiece;
            inPiece = false;
            continue;
        }
        // Nothing has been written yet if `out` is empty, so a joining space would only be a
        // leading blank, which `flattened` would trim.
        const bool join = joinPending && !out.isEmpty();
        joinPending = false;
        inPiece = true;
        if (out.isEmpty() && isBlank(c))
            continue;
        // The joining space and its character must fit together. With a budget of 4, "abc", a line
        // feed and "d" need 3 + 2 = 5 units, so the head stays "abc" and `more` becomes true
        // because of the "d".
        if (out.size() + (join ? 2 : 1) > budget) {
            more = std::any_of(text.begin() + i, text.end(),
                               [](QChar rest) { return !isBlankOrBreak(rest); });
            return out;
        }
        if (join)
            out.append(QLatin1Char(' '));
        out.append(c);
    }
    return out;
}

// The quote of a reply: `text` flattened, cut to 59 graphemes and "…" when it has more than 60.
// Only as much of `text` is read as the quote needs, and then only until something that is not
// blank shows that more follows: a long message costs what a short one does.
QString quoted(QStringView text) {
    // Four code units a grapheme are room enough for nearly every quote at the first reading;
    // longer clusters double it.
    for (qsizetype budget = 4 * quoteLimit;; budget *= 2) {
        bool more = false;
        QString head = flattenedHead(text, budget, more);
        // The loop ends here at the latest once the budget reaches the size of `text`: a joining
        // space stands for at least one break, so the flattened text is never longer than its
        // source.
        if (!more) {
            // All of it, but for blanks that the trim drops.
            QString quote = trimmed(head, isBlank);
            const QList<qsizetype> bounds = graphemeBoundaries(quote);
            // `bounds` starts with 0, so it has one entry more than there are graphemes, and index
            // 59 is the end of the 59th. A quote of 61 graphemes has 62 bounds and is cut there;
            // one of exactly 60 is kept whole.
            if (bounds.size() - 1 > quoteLimit)
                quote = quote.left(bounds.at(quoteLimit - 1)) + QChar(0x2026);
            return quote;
        }
        // A boundary is sure only where the character after it lies whole in `head`.
        QList<qsizetype> sure;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
        // A boundary right before the last unit is refused too, since that unit may be the first
        // half of a surrogate pair cut by the budget. With a head of 240 units the last one
        // accepted is 238.
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at < head.size() - 1;
             at = finder.toNextBoundary())
            sure.append(at);
        // `sure` leaves out 0, so its index 58 is the end of the 59th grapheme, the same cut as
        // above. Sixty sure boundaries with text after them prove that there are more than 60
        // graphemes. With fewer, a larger budget is tried.
        if (sure.size() >= quoteLimit)
            return head.left(sure.at(quoteLimit - 2)) + QChar(0x2026);
    }
}

bool isGraphemeBoundary(const QString& text, qsizetype position) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// UTF-16 code units in the order of the Unicode scalars they encode.
int scalarOrderUnit(char16_t u) {
    // Surrogates encode scalars above U+FFFF but are numerically below 0xE000 to 0xFFFF, so the
    // two ranges trade places. 0xFFFD becomes 0xF7FD and the surrogate 0xD800 becomes 0xF800,
    // which puts U+FFFD before U+10000 as scalar order demands.
    if (u >= 0xD800)
        return u >= 0xE000 ? u - 0x800 : u + 0x2000;
    return u;
}

// The first differing unit decides; if one text is the beginning of the other, the shorter comes
// first.
int compareByScalars(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return scalarOrderUnit(x) < scalarOrderUnit(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Sections of the service's site and how a presence line names them.
const QHash<QString, QString>& sectionWords() {
    static const QHash<QString, QString> table{
        {QStringLiteral("site"), QStringLiteral("on the site")},
        {QStringLiteral("play"), QStringLiteral("on Play")},
        {QStringLiteral("social"), QStringLiteral("on Social")},
        {QStringLiteral("desk"), QStringLiteral("on Desk")},
        {QStringLiteral("lecture"), QStringLiteral("on Lecture")},
        {QStringLiteral("news"), QStringLiteral("on News")},
    };
    return table;
}

// Coarse places and the section each stands for.
const QHash<QString, QString>& placeSections() {
    static const QHash<QString, QString> table{
        {QStringLiteral("social"), QStringLiteral("social")},
        {QStringLiteral("desk"), QStringLiteral("desk")},
        {QString::fromLatin1(gamePlaceKey), QString::fromLatin1(gameSectionKey)},
    };
    return table;
}

} // namespace

// Files messages by id, with `received` taking the place of `known` unless the filed copy has a
// higher revision; at equal revisions the received one wins. Within `received`, a later entry
// meets an earlier one by the same rule.
QList<SMessage> merge(const QList<SMessage>& known, const QList<SMessage>& received) {
    QHash<QString, SMessage> filed;
    filed.reserve(known.size() + received.size());
    for (const SMessage& m : known)
        filed.insert(m.id, m);
    for (const SMessage& m : received) {
        // An outbox row has the id `localPrefix` plus its client id, so a received message
        // carrying that client id replaces it. This comes before the revision check so that the
        // local row goes even when the received copy is then skipped as older.
        if (m.clientId)
            filed.remove(QString::fromLatin1(localPrefix) + *m.clientId);
        const auto it = filed.constFind(m.id);
        if (it != filed.constEnd() && it->revision > m.revision)
            continue;
        filed.insert(m.id, m);
    }
    QList<SMessage> result = filed.values();
    // `QHash` hands out its values in no fixed order. Ids are unique here, so comparing them last
    // gives the same list on every call, even for messages with equal ordinal and time.
    std::stable_sort(result.begin(), result.end(), [](const SMessage& a, const SMessage& b) {
        if (a.ordinal != b.ordinal)
            return a.ordinal < b.ordinal;
        if (a.at != b.at)
            return a.at < b.at;
        return compareByScalars(a.id, b.id) < 0;
    });
    return result;
}

SMessage outboxRow(const OutboxItem& item, const QString& conversation, const QString& me) {
    SMessage row;
    row.id = QString::fromLatin1(localPrefix) + item.clientId;
    row.conversationId = conversation;
    row.ordinal = std::numeric_limits<qint64>::max();
    row.author = me;
    row.clientId = item.clientId;
    row.body = item.body;
    row.at = double(item.createdAt.toMSecsSinceEpoch());
    row.deleted = false;
    row.revision = -1;
    row.status = OutboxItem::stateName(item.state);
    return row;
}

// An outbox item is added only if it belongs to `conversation` and no message already carries its
// client id, so a message that has come back from the server does not also appear as pending.
QList<SMessage> rows(const QList<SMessage>& messages, const QList<OutboxItem>& outbox,
                     const QString& conversation, const QString& me) {
    QSet<QString> returned;
    for (const SMessage& m : messages) {
        if (m.clientId)
            returned.insert(*m.clientId);
    }
    QList<SMessage> pending;
    for (const OutboxItem& item : outbox) {
        if (item.conversationId == conversation && !returned.contains(item.clientId))
            pending.append(outboxRow(item, conversation, me));
    }
    QList<SMessage> server;
    server.reserve(messages.size());
    for (const SMessage& m : messages) {
        if (!m.id.startsWith(QLatin1StringView(localPrefix)))
            server.append(m);
    }
    return merge(server, pending);
}

// Flattening the name and the quote keeps line breaks out of the header, so the first line feed is
// the one written here. Replying "Yes" to Ann's "Are you", line feed, "coming?" gives "↳ Ann: Are
// you coming?" on one line and "Yes" on the next, which `parseReply` splits again at that point.
QString replyBody(const QString& text, const QString& to, const QString& quoting) {
    return QStringLiteral("\u21B3 ") + flattened(to) + QStringLiteral(": ") + quoted(quoting) +
           QLatin1Char('\n') + text;
}

ParsedReply parseReply(const QString& body) {
    const QString prefix = QStringLiteral("\u21B3 ");
    // The space must be a character of its own, not the base of a combining mark.
    if (!body.startsWith(prefix) || !isGraphemeBoundary(body, prefix.size()))
        return {std::nullopt, body};
    // A line feed right after a carriage return is one character with it: not a line end here.
    qsizetype feed = -1;
    for (qsizetype i = prefix.size(); i < body.size(); ++i) {
        if (body.at(i) == u'\n' && (i == 0 || body.at(i - 1) != u'\r')) {
            feed = i;
            break;
        }
    }
    if (feed < 0)
        return {std::nullopt, body};
    const QStringView header = QStringView(body).sliced(prefix.size(), feed - prefix.size());
    const QStringView rest = QStringView(body).sliced(feed + 1);
    // A body counts as a reply only with a ": " in its header and something besides blanks and
    // breaks below it. Otherwise the whole body is returned as plain text, prefix included, so
    // nothing the sender typed is lost.
    if (header.contains(QStringLiteral(": ")) &&
        !std::all_of(rest.begin(), rest.end(), isBlankOrBreak))
        return {header.toString(), rest.toString()};
    return {std::nullopt, body};
}

// The limits count different things: an emoji such as U+1F600 is two UTF-16 units, but one scalar
// and four UTF-8 bytes. Text made only of blanks and breaks is refused, and just line feeds count
// towards the line limit.
bool valid(const QString& text) {
    if (trimmed(text, isBlankOrBreak).isEmpty())
        return false;
    if (text.toUcs4().size() > maxScalars)
        return false;
    if (text.toUtf8().size() > maxBytes)
        return false;
    return text.count(QLatin1Char('\n')) <= maxLineFeeds;
}

// Returns one of the four keys of `statusWords`. A person without a record is offline, and a
// status other than "idle" or "dnd" counts as online.
QString status(const std::optional<Seen>& seen) {
    if (!seen)
        return QStringLiteral("offline");
    if (seen->status == QLatin1StringView("idle") || seen->status == QLatin1StringView("dnd"))
        return *seen->status;
    return QStringLiteral("online");
}

const QHash<QString, QString>& statusWords() {
    static const QHash<QString, QString> table{
        {QStringLiteral("online"), QStringLiteral("Online")},
        {QStringLiteral("idle"), QStringLiteral("Away")},
        {QStringLiteral("dnd"), QStringLiteral("Do not disturb")},
        {QStringLiteral("offline"), QStringLiteral("Offline")},
    };
    return table;
}

// A run of hyphens and underscores becomes one space and only the first grapheme is raised:
// "rock-_paper" becomes "Rock paper". A key of joiners alone, such as "--", would leave nothing
// and is returned unchanged.
QString keyTitle(const QString& key) {
    QString spaced;
    spaced.reserve(key.size());
    bool inRun = false;
    for (const QChar c : key) {
        const bool joiner = c == u'-' || c == u'_';
        if (joiner && !inRun)
            spaced.append(QLatin1Char(' '));
        else if (!joiner)
            spaced.append(c);
        inRun = joiner;
    }
    const QString words = trimmed(spaced, isBlank);
    if (words.isEmpty())
        return key;
    // `words` is not empty here, so index 1 exists. Cutting at a grapheme keeps a letter together
    // with its combining marks, and joining two parts allows for capitals that are longer than
    // their small letter.
    const qsizetype first = graphemeBoundaries(words).at(1);
    return words.left(first).toUpper() + words.mid(first);
}

std::optional<QString> whereWords(const std::optional<Seen>& seen) {
    if (!seen)
        return std::nullopt;
    // `hasSection` separates a section that was given as empty, which reads "online", from one
    // that was not given at all, where the coarser `place` is tried next. A section missing from
    // the table also reads "online", while an unknown or absent place falls back to "on the site".
    if (seen->hasSection) {
        if (!seen->section)
            return QStringLiteral("online");
        if (*seen->section == QLatin1StringView(gameSectionKey) && seen->game)
            return QStringLiteral("in ") + keyTitle(*seen->game);
        return sectionWords().value(*seen->section, QStringLiteral("online"));
    }
    if (seen->place) {
        const auto it = placeSections().constFind(*seen->place);
        if (it != placeSections().constEnd())
            return sectionWords().value(*it);
    }
    return sectionWords().value(QStringLiteral("site"));
}

std::optional<QString> whereNote(const std::optional<Seen>& seen) {
    const std::optional<QString> phrase = whereWords(seen);
    if (!phrase)
        return std::nullopt;
    const QString s = status(seen);
    if (s == QLatin1StringView("online"))
        return phrase;
    // Only "idle" and "dnd" get this far, as `whereWords` has already ruled out a missing record.
    // Someone idle in the section "desk" gives "Away, on Desk".
    return statusWords().value(s, s) + QStringLiteral(", ") + *phrase;
}

// Having an entry in `seen` is what counts, whatever its status, so idle people are in the first
// group too. Both groups keep the order of `people`.
QList<SPerson> onlineFirst(const QList<SPerson>& people, const QHash<QString, Seen>& seen) {
    QList<SPerson> result;
    QList<SPerson> others;
    for (const SPerson& person : people)
        (seen.contains(person.username) ? result : others).append(person);
    result.append(others);
    return result;
}

QString mark(const SMessage& message) {
    static const QHash<QString, QString> marks{
        {QStringLiteral("sending"), QStringLiteral("sending\u2026")},
        {QStringLiteral("queued"), QStringLiteral("queued")},
        {QStringLiteral("failed"), QStringLiteral("not sent")},
        {QStringLiteral("delivered"), QStringLiteral("\u2713 delivered")},
        {QStringLiteral("read"), QStringLiteral("\u2713 read")},
    };
    // A status outside the table reads "sent".
    return marks.value(message.status, QStringLiteral("sent"));
}

QString inviteWords(const SInvite& invite) {
    if (invite.kind == QLatin1StringView(SInvite::challengeKind))
        return QStringLiteral("Challenged you in ") + invite.title;
    // `detail` is used for this kind alone, and a kind not named here gets the general wording at
    // the end.
    if (invite.kind == QLatin1StringView(SInvite::challengeResultKind)) {
        QString words = QStringLiteral("Answered your challenge in ") + invite.title;
        if (invite.detail)
            words += QStringLiteral(", ") + *invite.detail;
        return words;
    }
    if (invite.kind == QLatin1StringView(SInvite::partyKind))
        return QStringLiteral("Invited you to a party in ") + invite.title;
    return QStringLiteral("Invited you to ") + invite.title;
}

std::optional<QString> conversation(const QUrl& url) {
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    // Split by hand: an item without "=" has no value, which QUrlQuery cannot tell from "=".
    const QString query = url.query(QUrl::FullyEncoded);
    // The split comes before decoding so that an encoded "&" stays inside its value:
    // "conversation=x%26y" gives "x&y". The first item of that name decides; "conversation=" gives
    // an empty string, while "conversation" without "=" gives no value.
    for (const QStringView item : QStringView(query).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        const QStringView name = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(name.toUtf8()) != QLatin1StringView("conversation"))
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

const QList<QString>& finalCodes() {
    static const QList<QString> codes{
        QStringLiteral("not_found"),
        QStringLiteral("message_unavailable"),
        QStringLiteral("conversation_unavailable"),
        QStringLiteral("friends_only"),
        QStringLiteral("messages_off"),
        QStringLiteral("body_limit"),
        QStringLiteral("length_required"),
        QStringLiteral("binary_not_supported"),
        QStringLiteral("idempotency_conflict"),
        QStringLiteral("idempotency_expired"),
        QStringLiteral("conversation_limit"),
    };
    return codes;
}

// Rethrowing is how the type behind an `exception_ptr` is found. A rejection may be retried unless
// its code starts with "bad_" or is in `finalCodes`; problems with sign-in or access may not. No
// error at all, or an exception of another type, counts as retryable.
bool retryable(const std::exception_ptr& error) {
    if (!error)
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const QuorbError& e) {
        switch (e.kind()) {
        case QuorbError::Kind::server:
            return true;
        case QuorbError::Kind::rejected:
            return !e.code().startsWith(QLatin1StringView("bad_")) &&
                   !finalCodes().contains(e.code());
        case QuorbError::Kind::notSignedIn:
        case QuorbError::Kind::noAccess:
            return false;
        }
        return false;
    } catch (...) {
        return true;
    }
}

// Pinned conversations come first, then the most recently updated within each group. The stable
// sort leaves ties in their given order, so equal entries do not change places between calls.
QList<SConversation> sorted(const QList<SConversation>& conversations) {
    QList<SConversation> result = conversations;
    std::stable_sort(result.begin(), result.end(),
                     [](const SConversation& a, const SConversation& b) {
                         if (a.pinned != b.pinned)
                             return a.pinned;
                         return a.updatedAt > b.updatedAt;
                     });
    return result;
}

} // namespace quorb::messages::Inbox
