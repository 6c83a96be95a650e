/*
 * Checks the rules of Inbox on hand-built values, with no session, model or service: merging and
 * ordering, outbox rows, reply quotes, size limits, presence words, links and retry decisions.
 * Small builders fill in what a test does not care about, so the arguments at a call show what
 * matters there. Larger groups of inputs stand in tables that a loop walks, and many of the loops
 * print the case with a failure. The tests share no state and can run in any order.
 */
#include "Inbox.h"

#include "QuorbError.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace quorb::messages;
using quorb::QuorbError;

namespace {

// The body repeats the id and the conversation and author are fixed, so two messages differ just
// in what the caller passes. The defaults make a sent message of revision 1 with no client id.
SMessage msg(const QString& id, qint64 ordinal, double at = 0, qint64 revision = 1,
             std::optional<QString> clientId = {}, const QString& status = "sent") {
    SMessage m;
    m.id = id;
    m.conversationId = "c1";
    m.ordinal = ordinal;
    m.author = "ivo";
    m.clientId = clientId;
    m.body = id;
    m.at = at;
    m.revision = revision;
    m.status = status;
    return m;
}

QStringList ids(const QList<SMessage>& list) {
    QStringList result;
    for (const SMessage& m : list)
        result << m.id;
    return result;
}

// The body is derived from the client id, which lets a test tell from a shown row which item it
// came from.
OutboxItem item(const QString& clientId, const QString& conversation, qint64 createdMs,
                OutboxItem::State state = OutboxItem::State::queued) {
    return OutboxItem{clientId,
                      conversation,
                      "body " + clientId,
                      QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC),
                      state,
                      {}};
}

// Repeats a whole unit of one or more UTF-16 code units, so surrogate pairs and combining marks
// stay together. A count of zero gives an empty string.
QString repeated(const QString& unit, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

// Covers the three choices a merge makes: which copy of an id survives, where it is placed, and
// what happens to duplicates already in the known list.
TEST(InboxMerge, FilesByIdKeepsTheHigherRevisionAndOrders) {
    EXPECT_TRUE(Inbox::merge({}, {}).isEmpty());

    // A lower revision is ignored; an equal one replaces (a status change at one revision).
    const auto known = QList<SMessage>{msg("a", 1, 0, 3), msg("b", 2, 0, 1)};
    // "a" is known at revision 3 and arrives at 2, so the known copy and its "sent" stay. "b"
    // arrives at its known revision 1, so the arriving "read" wins.
    const auto merged =
        Inbox::merge(known, {msg("a", 1, 0, 2, {}, "read"), msg("b", 2, 0, 1, {}, "read")});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].status, "sent");
    EXPECT_EQ(merged[0].revision, 3);
    EXPECT_EQ(merged[1].status, "read");

    // Ordinal, then time, then id by scalar values (an astral id sorts after U+FFFD).
    const auto order =
        Inbox::merge({msg("z", 2, 5), msg(QString::fromUtf8("\xF0\x9F\x98\x80"), 1, 9),
                      msg(QString::fromUtf8("\xEF\xBF\xBD"), 1, 9)},
                     {msg("y", 2, 4), msg("x", 1, 1)});
    // The two ids that tie on ordinal 1 and time 9 show why plain QString order will not do: the
    // emoji starts with the surrogate 0xD83D, which is below 0xFFFD as a code unit, though its
    // scalar value is higher.
    EXPECT_EQ(ids(order), (QStringList{"x", QString::fromUtf8("\xEF\xBF\xBD"),
                                       QString::fromUtf8("\xF0\x9F\x98\x80"), "y", "z"}));

    // The later of two known copies with one id wins.
    EXPECT_EQ(
        Inbox::merge({msg("a", 1, 0, 1, {}, "one"), msg("a", 1, 0, 1, {}, "two")}, {}).at(0).status,
        "two");
}

TEST(InboxMerge, TheServiceCopyReplacesTheOutboxRow) {
    // The row and the service's message have different ids and are matched by the client id "k9".
    // Without that match the user would see the same message twice.
    const SMessage row = Inbox::outboxRow(item("k9", "c1", 1000), "c1", "me");
    const auto merged = Inbox::merge({msg("a", 1), row}, {msg("m2", 2, 0, 1, "k9")});
    EXPECT_EQ(ids(merged), (QStringList{"a", "m2"}));
}

TEST(InboxRows, OutboxRowsComeLastAndOnlyWhileUnconfirmed) {
    // k2 is already confirmed by m2 in the thread and k3 belongs to another conversation, so k1
    // and k4 are left. A failed item is shown as well as a queued one.
    const QList<OutboxItem> outbox{item("k2", "c1", 5000), item("k1", "c1", 1000),
                                   item("k3", "c2", 1),
                                   item("k4", "c1", 1000, OutboxItem::State::failed)};
    // The times of 9e12 lie far after the outbox times, which proves that rows are not placed by
    // time. "local:old" has no outbox item behind it and must vanish.
    const QList<SMessage> thread{msg("m1", 1, 9e12), msg("m2", 2, 9e12, 1, "k2"),
                                 msg("local:old", 3)};
    const auto shown = Inbox::rows(thread, outbox, "c1", "me");
    EXPECT_EQ(ids(shown), (QStringList{"m1", "m2", "local:k1", "local:k4"}));
    const SMessage& row = shown[2];
    // The highest possible ordinal puts a row after each message the service has numbered.
    EXPECT_EQ(row.ordinal, std::numeric_limits<qint64>::max());
    EXPECT_EQ(row.author, "me");
    EXPECT_EQ(row.clientId, "k1");
    EXPECT_EQ(row.body, "body k1");
    EXPECT_EQ(row.at, 1000.0);
    // This is below the revision 1 that the messages here carry, so a row cannot pass for a newer
    // copy.
    EXPECT_EQ(row.revision, -1);
    EXPECT_EQ(row.status, "queued");
    // The key is the bare client id, without the "local:" of the row's id.
    EXPECT_EQ(row.key(), "k1");
    EXPECT_EQ(shown[3].status, "failed");
}

// The limit counts what a reader sees as one character, not code units. The emoji takes four units
// and the accented letter two, so `sixty` is 180 units long and still fits whole.
TEST(InboxReply, QuoteIsFlattenedAndCutAtSixtyGraphemes) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, tone
    const QString accented = QStringLiteral("e\u0301"); // e + combining acute
    const QString sixty = repeated(emoji, 30) + repeated(accented, 30);
    // Skips the arrow and its space, keeps the first line and drops "Ivo: ". It therefore works
    // just for that author name.
    const auto quoteOf = [](const QString& body) {
        return body.mid(2).section(QLatin1Char('\n'), 0, 0).mid(QStringLiteral("Ivo: ").size());
    };
    EXPECT_EQ(quoteOf(Inbox::replyBody("ok", "Ivo", sixty)), sixty);
    const QString cut = quoteOf(Inbox::replyBody("ok", "Ivo", sixty + emoji));
    // With 61 graphemes the quote keeps 59 and adds the ellipsis, which makes 60 again. The last
    // accented letter goes along with the extra emoji.
    EXPECT_EQ(cut, repeated(emoji, 30) + repeated(accented, 29) + QChar(0x2026));

    // A run of line breaks becomes one space, so "one" and "two" stand one space apart. U+2028
    // becomes a space beside the space already there, hence two before "three". Ends are trimmed
    // in the name and the quote, but the reply's own text keeps its line feed.
    EXPECT_EQ(Inbox::replyBody("the text\n", " Ivo\nK ", "one\r\n\r\ntwo\u2028 three \n"),
              QStringLiteral("\u21B3 Ivo K: one two  three\nthe text\n"));
    // A quote of nothing but blanks leaves the header in place with an empty quote after the
    // colon.
    EXPECT_EQ(Inbox::replyBody("x", "Ivo", "\n \t\n"), QStringLiteral("\u21B3 Ivo: \nx"));
}

// The quote of a long message is read only as far as it shows: these meet the places where
// that reading stops.
TEST(InboxReply, QuoteOfALongMessageIsCutAsAShortOnesIs) {
    // One short of the limit, so that the next one or two graphemes decide between a fit and a
    // cut.
    const QString a59 = repeated("a", 59);
    const QString breaks = repeated("\n", 5000);
    const QString acute = QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 10);
    // The mark is a surrogate pair, so a grapheme here has three code units and a cut by units
    // could split the pair.
    const QString stem = QStringLiteral("a") + QString::fromUtf8("\xF0\x9D\x85\xA5"); // a + U+1D165
    const QString cut = QString(QChar(0x2026));
    struct Case {
        const char* name;
        QString quoting;
        QString quote;
    };
    // Blanks at the end do not count: 60 letters and a long blank tail stay uncut. Breaks in the
    // middle count as one space: 59 + 1 + 1 is 61 and is cut, 58 + 1 + 1 is 60 and fits. In the
    // words case 11 times "word " is 55, and "word" makes 59 before the ellipsis.
    const QList<Case> cases{
        {"a megabyte of words", repeated("word ", 200000), repeated("word ", 11) + "word" + cut},
        {"sixty and a long blank end", a59 + "a" + repeated(" ", 10000) + breaks, a59 + "a"},
        {"sixty-one over many breaks", a59 + breaks + "b", a59 + cut},
        {"sixty over many breaks", repeated("a", 58) + breaks + "b", repeated("a", 58) + " b"},
        {"blanks and breaks first", breaks + repeated(" ", 5000) + "hi" + breaks, "hi"},
        {"long graphemes", repeated(acute, 61), repeated(acute, 59) + cut},
        {"astral marks", "x" + repeated(stem, 100), "x" + repeated(stem, 58) + cut},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Inbox::replyBody("ok", "Ivo", c.quoting),
                  QStringLiteral("\u21B3 Ivo: ") + c.quote + QStringLiteral("\nok"))
            << c.name;
    }
}

// A body that fails any part of the header test is plain text: no quote, and the text is the whole
// body unchanged.
TEST(InboxReply, ParseFindsTheQuoteOnlyInAWellFormedHeader) {
    struct Case {
        QString body;
        std::optional<QString> quote;
        QString text;
    };
    const QString arrow = QStringLiteral("\u21B3 ");
    // A header needs the arrow and a space, a name with ": ", a bare line feed and a text that is
    // not blank. A combining mark on the arrow or on the space makes a different character, so the
    // last two bodies do not match although their code units begin alike.
    const QList<Case> cases{
        {arrow + "Ivo: hi\nyes", "Ivo: hi", "yes"},
        {arrow + "Ivo: hi\n  yes ", "Ivo: hi", "  yes "},
        {arrow + "Ivo: hi\n \n", {}, arrow + "Ivo: hi\n \n"},
        {arrow + "Ivo hi\nyes", {}, arrow + "Ivo hi\nyes"},
        {arrow + "Ivo: hi", {}, arrow + "Ivo: hi"},
        {arrow + "Ivo: hi\r\nyes", {}, arrow + "Ivo: hi\r\nyes"},
        {"Ivo: hi\nyes", {}, "Ivo: hi\nyes"},
        {QStringLiteral("\u21B3\u0301 Ivo: hi\nyes"),
         {},
         QStringLiteral("\u21B3\u0301 Ivo: hi\nyes")},
        {arrow + QStringLiteral("\u0301Ivo: hi\nyes"),
         {},
         arrow + QStringLiteral("\u0301Ivo: hi\nyes")},
    };
    for (const Case& c : cases) {
        const Inbox::ParsedReply parsed = Inbox::parseReply(c.body);
        EXPECT_EQ(parsed.quote, c.quote) << c.body.toStdString();
        EXPECT_EQ(parsed.text, c.text) << c.body.toStdString();
    }
    // What replyBody() builds, parseReply() takes apart, with the breaks in name and quote already
    // flattened.
    const Inbox::ParsedReply back =
        Inbox::parseReply(Inbox::replyBody("see you", "Ivo\nB", "at\n\nsix"));
    EXPECT_EQ(back.quote, "Ivo B: at six");
    EXPECT_EQ(back.text, "see you");
}

// Each limit is tested at its last valid and first invalid value, with the other limits kept out
// of the way.
TEST(InboxLimits, ScalarsBytesAndLineFeedsAtTheirBoundaries) {
    const QString astral = QString::fromUtf8("\xF0\x9F\x8E\xB2"); // 1 scalar, 4 bytes
    struct Case {
        const char* name;
        QString text;
        bool valid;
    };
    // The 4000 scalars take 7000 bytes, under the byte limit, and 5000 UTF-16 units, so counting
    // QChars would refuse them. The 2048 astral characters are exactly 8192 bytes but far fewer
    // than 4000 scalars. Carriage returns do not count as line feeds, and a text of whitespace
    // alone is refused.
    const QList<Case> cases{
        {"4000 scalars", repeated(astral, 1000) + repeated("a", 3000), true},
        {"4001 scalars", repeated(astral, 1000) + repeated("a", 3001), false},
        {"8192 bytes", repeated(astral, 2048), true},
        {"8193 bytes", repeated(astral, 2048) + "a", false},
        {"40 line feeds", "a" + repeated("\n", 40), true},
        {"41 line feeds", "a" + repeated("\n", 41), false},
        {"carriage returns", "a" + repeated("\r", 300), true},
        {"blank", QStringLiteral(" \n\t\r\u2028\u00A0"), false},
        {"empty", "", false},
        {"one letter", "a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Inbox::valid(c.text), c.valid) << c.name;
}

TEST(InboxPresence, StatusAndWhereWords) {
    // Takes `hasSection` before `section`, the reverse of the fields in Seen, so a table row reads
    // key first and value second.
    const auto seen = [](std::optional<QString> status, std::optional<QString> place,
                         bool hasSection, std::optional<QString> section,
                         std::optional<QString> game) {
        return std::optional<Seen>(Seen{"u", status, place, section, hasSection, game});
    };
    struct Case {
        const char* name;
        std::optional<Seen> seen;
        QString status;
        std::optional<QString> where;
        std::optional<QString> note;
    };
    // A missing record is the one way to be offline; a listed friend is online even with the word
    // "offline". Once the section key exists, `place` is ignored: the desk case has place "game"
    // and still gives "on Desk". The note puts "Away" or "Do not disturb" before the place and
    // adds nothing for plain online.
    const QList<Case> cases{
        {"none", std::nullopt, "offline", {}, {}},
        {"offline word is online", seen("offline", {}, false, {}, {}), "online", "on the site",
         "on the site"},
        {"null section", seen("idle", {}, true, {}, {}), "idle", "online", "Away, online"},
        {"game section", seen("dnd", {}, true, "play", "word_duel--x"), "dnd", "in Word duel x",
         "Do not disturb, in Word duel x"},
        {"game section no game", seen({}, {}, true, "play", {}), "online", "on Play", "on Play"},
        {"known section", seen({}, "game", true, "desk", {}), "online", "on Desk", "on Desk"},
        {"unknown section", seen({}, {}, true, "attic", {}), "online", "online", "online"},
        {"game place", seen({}, "game", false, {}, {}), "online", "on Play", "on Play"},
        {"social place", seen("idle", "social", false, {}, {}), "idle", "on Social",
         "Away, on Social"},
        {"other place", seen({}, "home", false, {}, {}), "online", "on the site", "on the site"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Inbox::status(c.seen), c.status) << c.name;
        EXPECT_EQ(Inbox::whereWords(c.seen), c.where) << c.name;
        EXPECT_EQ(Inbox::whereNote(c.seen), c.note) << c.name;
    }
    EXPECT_EQ(Inbox::statusWords().value("dnd"), "Do not disturb");
}

TEST(InboxPresence, KeyTitle) {
    // Runs of separators become one space and those at the ends go, so "-a__b-" gives "A b". A key
    // of separators alone would leave nothing and is returned as it is. Upper-casing the sharp s
    // yields two letters, so the title can be longer than the key.
    const QList<std::pair<QString, QString>> cases{
        {"word-duel", "Word duel"},
        {"__", "__"},
        {"-a__b-", "A b"},
        {"", ""},
        {QString::fromUtf8("\xC3\x9F"
                           "ig"),
         "SSig"},
        {"e\u0301t\u00e9", "E\u0301t\u00e9"},
        {"Go", "Go"},
    };
    for (const auto& [key, title] : cases)
        EXPECT_EQ(Inbox::keyTitle(key), title) << key.toStdString();
}

TEST(InboxPresence, OnlineFirstKeepsTheGivenOrderInEachGroup) {
    const QList<SPerson> people{{"1", "a", ""}, {"2", "b", ""}, {"3", "c", ""}, {"4", "d", ""}};
    QHash<QString, Seen> seen;
    // "c" goes in before "b", yet the result has "b" first: the order comes from the list of
    // people, not the hash. Its status "offline" does not matter, as being listed is enough.
    seen.insert("c", Seen{"c", "offline", {}, {}, false, {}});
    seen.insert("b", Seen{"b", {}, {}, {}, false, {}});
    QStringList order;
    for (const SPerson& p : Inbox::onlineFirst(people, seen))
        order << p.username;
    EXPECT_EQ(order, (QStringList{"b", "c", "a", "d"}));
}

TEST(InboxWords, MarksAndInvitations) {
    // A status the table of words does not know falls back to "sent".
    const QList<std::pair<QString, QString>> marks{
        {"sending", "sending\u2026"}, {"queued", "queued"},
        {"failed", "not sent"},       {"delivered", "\u2713 delivered"},
        {"read", "\u2713 read"},      {"sent", "sent"},
        {"whatever", "sent"}};
    for (const auto& [status, word] : marks)
        EXPECT_EQ(Inbox::mark(msg("m", 1, 0, 1, {}, status)), word);

    SInvite invite{"n1", SInvite::challengeKind, "g", "Word Duel", "/play/g/", {}, {}, 0};
    EXPECT_EQ(Inbox::inviteWords(invite), "Challenged you in Word Duel");
    invite.kind = SInvite::challengeResultKind;
    EXPECT_EQ(Inbox::inviteWords(invite), "Answered your challenge in Word Duel");
    invite.detail = "you won";
    EXPECT_EQ(Inbox::inviteWords(invite), "Answered your challenge in Word Duel, you won");
    // The detail "you won" is still set here and is not shown, as it belongs to a challenge
    // result.
    invite.kind = SInvite::partyKind;
    EXPECT_EQ(Inbox::inviteWords(invite), "Invited you to a party in Word Duel");
    invite.kind = "something";
    EXPECT_EQ(Inbox::inviteWords(invite), "Invited you to Word Duel");
}

TEST(InboxLinks, ConversationQueryItem) {
    // The first item with the name decides, even when it has no "=": then the result is nullopt
    // although a later one has a value. An empty value is kept apart from a missing one. Percent
    // escapes are decoded, but a plus sign stays a plus.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"https://h/social/?conversation=c1", "c1"},
        {"https://h/social/?a=1&conversation=c%20%2F1&conversation=c2", "c /1"},
        {"https://h/social/?conversation=", ""},
        {"https://h/social/?conversation", std::nullopt},
        {"https://h/social/?conversation&conversation=c2", std::nullopt},
        {"https://h/social/?conv=1", std::nullopt},
        {"https://h/social/", std::nullopt},
        {"https://h/social/?conversation=a+b", "a+b"},
        {"/social/?conversation=rel", "rel"},
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(Inbox::conversation(QUrl(link)), expected) << link.toStdString();
    EXPECT_EQ(Inbox::conversation(QUrl()), std::nullopt);
}

TEST(InboxRetry, FinalCodesAndErrorKinds) {
    // Taking the error by value as `auto` keeps its concrete type inside the exception_ptr, which
    // a test by type depends on.
    const auto of = [](auto e) { return std::make_exception_ptr(e); };
    EXPECT_TRUE(Inbox::retryable(of(std::runtime_error("decode"))));
    EXPECT_TRUE(Inbox::retryable(of(QuorbError::server("down"))));
    EXPECT_TRUE(Inbox::retryable(of(QuorbError::rejected("rate_limited", "slow"))));
    EXPECT_FALSE(Inbox::retryable(of(QuorbError::rejected("bad_body", "no"))));
    // A rejection is tried again unless its code is in this list; "rate_limited" above is not.
    for (const QString& code : Inbox::finalCodes())
        EXPECT_FALSE(Inbox::retryable(of(QuorbError::rejected(code, "no")))) << code.toStdString();
    // Fixes the size of the list, so that adding or dropping a code has to be done here too.
    EXPECT_EQ(Inbox::finalCodes().size(), 11);
    // Another try cannot help until the user's sign-in or access changes.
    EXPECT_FALSE(Inbox::retryable(of(QuorbError::notSignedIn())));
    EXPECT_FALSE(Inbox::retryable(of(QuorbError::noAccess())));
}

TEST(InboxOrder, PinnedFirstThenNewestStable) {
    const auto conv = [](const QString& id, bool pinned, double updatedAt) {
        SConversation c;
        c.id = id;
        c.pinned = pinned;
        c.updatedAt = updatedAt;
        return c;
    };
    QStringList order;
    // The pinned conversation from time 1 comes before the unpinned one from 100, so the pin
    // outweighs the time. The two ties keep the order they were given in.
    for (const SConversation& c :
         Inbox::sorted({conv("new", false, 100), conv("old-pin", true, 1), conv("tie1", false, 50),
                        conv("tie2", false, 50), conv("pin", true, 9)}))
        order << c.id;
    EXPECT_EQ(order, (QStringList{"pin", "old-pin", "new", "tie1", "tie2"}));
}

} // namespace
