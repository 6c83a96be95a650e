/*
 * Pins which JSON the Messages records accept and what survives encoding and decoding again. Small
 * builders supply one valid object per record, and the table changes them, mostly one key at a
 * time, so that a refusal points at the altered key. Each row then goes through its record's
 * decoder, which must either accept the whole input or throw DecodeError. The separate tests below
 * cover what a yes-or-no row cannot show: decoded values, keys left out on encoding, and the
 * outbox's date format.
 */
#include "OutboxItem.h"
#include "RecordReader.h"
#include "SAck.h"
#include "SEvents.h"
#include "SHistory.h"
#include "SSnapshot.h"
#include "SeenList.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace quorb::messages;

namespace {

// Rows hold objects but the decoders read text, so each case passes through real JSON, where a
// whole number and a fraction are told apart by the parser.
QByteArray bytes(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// `base` with `key` replaced by `value`, or removed when `value` is undefined.
QJsonObject with(QJsonObject base, const QString& key, const QJsonValue& value) {
    // The base is this function's own copy, so calls can be nested: a message without "at" can be
    // placed inside a conversation in a single expression.
    if (value.isUndefined())
        base.remove(key);
    else
        base.insert(key, value);
    return base;
}

// Stands for a key that is absent, which decoders may treat differently from one present with
// null: a snapshot without "outgoing" is refused, while one without "invites" is accepted.
const QJsonValue missing = QJsonValue(QJsonValue::Undefined);
const QJsonValue null = QJsonValue(QJsonValue::Null);

// Every key is filled in, including the optional clientId and body, so a row can take one away and
// test just that.
QJsonObject messageJson() {
    return QJsonObject{{"id", "m1"},
                       {"conversationId", "c1"},
                       {"ordinal", 3},
                       {"author", "ivo"},
                       {"clientId", "k1"},
                       {"body", "hi"},
                       {"at", qint64(1700000000000)},
                       {"deleted", false},
                       {"revision", 2},
                       {"status", "read"}};
}

QJsonObject personJson() {
    return QJsonObject{{"subject", "s-ivo"}, {"username", "ivo"}, {"name", "Ivo"}};
}

// Embeds a person and a message, so a fault in the nested record can be shown to refuse the
// conversation around it.
QJsonObject conversationJson() {
    return QJsonObject{{"id", "c1"},
                       {"peerId", "s-ivo"},
                       {"peer", personJson()},
                       {"canSend", true},
                       {"total", 3},
                       {"readThrough", 2},
                       {"unread", 1},
                       {"muted", false},
                       {"pinned", true},
                       {"updatedAt", 5.5},
                       {"lastMessage", messageJson()}};
}

// Typing maps a conversation id to a number. The sender of an invite has no subject, unlike the
// other people here, and the snapshot is still accepted.
QJsonObject snapshotJson() {
    return QJsonObject{
        {"epoch", "e1"},
        {"cursor", 7},
        {"user", personJson()},
        {"invites",
         QJsonArray{QJsonObject{{"id", "n1"},
                                {"kind", "play.challenge"},
                                {"game", "word-duel"},
                                {"title", "Word Duel"},
                                {"url", "/play/word-duel/"},
                                {"sender", QJsonObject{{"username", "tam"}, {"name", "Tam"}}},
                                {"at", 0}}}},
        {"conversations", QJsonArray{conversationJson()}},
        {"friends", QJsonArray{personJson()}},
        {"incoming", QJsonArray{}},
        {"outgoing", QJsonArray{}},
        {"presence",
         QJsonObject{{"friends", QJsonArray{QJsonObject{
                                     {"subject", "s"}, {"username", "u"}, {"status", "online"}}}},
                     {"typing", QJsonObject{{"c1", qint64(1700000000000)}}}}}};
}

// The second event has no conversationId and a lower seq than the first; both are accepted, so the
// decoder demands neither that key nor rising order.
QJsonObject eventsJson() {
    return QJsonObject{
        {"epoch", "e1"},
        {"cursor", 4},
        {"high", 9},
        {"reset", false},
        {"events",
         QJsonArray{QJsonObject{{"seq", 4}, {"kind", "message"}, {"conversationId", "c1"}},
                    QJsonObject{{"seq", 3}, {"kind", "policy"}}}}};
}

// A single entry, not a file: the outbox is stored as a list, and the tests add the brackets
// around it.
QJsonObject outboxJson() {
    return QJsonObject{{"clientId", "0b9e"}, {"conversationId", "c1"}, {"body", "hey"},
                       {"createdAt", 1.5},   {"state", "queued"},      {"error", "no"}};
}

// One row of the table. The decoded record is thrown away, since a row asks only whether decoding
// succeeds; the name also becomes the test's name, so it must be unique and made of letters,
// digits or underscores.
struct DecodeCase {
    const char* name;
    std::function<void(const QByteArray&)> decode;
    QJsonObject json;
    bool ok;
};

// GoogleTest finds this by argument type and prints the name in failure messages; without it, it
// would fall back to dumping the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class SocialDecode : public ::testing::TestWithParam<DecodeCase> {};

// A refusal has to be a DecodeError. Any other exception type fails the row just as acceptance
// would.
TEST_P(SocialDecode, AcceptsOrRefusesTheWholeReply) {
    const DecodeCase& c = GetParam();
    if (c.ok)
        EXPECT_NO_THROW(c.decode(bytes(c.json)));
    else
        EXPECT_THROW(c.decode(bytes(c.json)), DecodeError);
}

// SMessage and SConversation decode from a parsed object, so these two go through RecordReader
// first; most of the other records take the bytes themselves.
const auto message = [](const QByteArray& b) { SMessage::decode(RecordReader::parse(b)); };
const auto conversation = [](const QByteArray& b) {
    SConversation::decode(RecordReader::parse(b));
};
const auto snapshot = [](const QByteArray& b) { SSnapshot::fromJson(b); };
const auto events = [](const QByteArray& b) { SEvents::fromJson(b); };
const auto history = [](const QByteArray& b) { SHistory::fromJson(b); };
const auto ack = [](const QByteArray& b) { SAck::fromJson(b); };
const auto seenList = [](const QByteArray& b) { SeenList::fromJson(b); };
const auto presence = [](const QByteArray& b) { SPresenceBlock::fromJson(b); };
// Wraps the row's object as a list of one, because listFromJson expects an array at the top level.
const auto outbox = [](const QByteArray& b) {
    OutboxItem::listFromJson(QByteArray("[") + b + "]");
};

// A page of one message, so a bad ordinal such as 2.5 in that message shows that the whole page is
// refused rather than the message skipped.
QJsonObject historyWith(const QJsonObject& m) {
    return QJsonObject{{"conversationId", "c1"}, {"messages", QJsonArray{m}}, {"hasMore", true}};
}

// Patterns to keep when adding rows: optional keys such as a message's body or a conversation's
// peer may be null, but a value of the wrong type is refused even there. Counts and ordinals
// refuse fractions such as 1.5, while times like "at" take whole numbers too. Nothing is
// converted, so "17" is not 17 and 0 is not false. Unknown keys are ignored, as the extra "v" in
// an acknowledgement shows. An outbox date of 1e300 is a number, yet refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, SocialDecode,
    ::testing::Values(
        DecodeCase{"message", message, messageJson(), true},
        DecodeCase{"messageBodyNull", message, with(messageJson(), "body", null), true},
        DecodeCase{"messageBodyMissing", message, with(messageJson(), "body", missing), true},
        DecodeCase{"messageClientIdNumber", message, with(messageJson(), "clientId", 5), false},
        DecodeCase{"messageIdMissing", message, with(messageJson(), "id", missing), false},
        DecodeCase{"messageStatusNull", message, with(messageJson(), "status", null), false},
        DecodeCase{"messageAtInteger", message, with(messageJson(), "at", 17), true},
        DecodeCase{"messageAtText", message, with(messageJson(), "at", "17"), false},
        DecodeCase{"messageOrdinalFraction", message, with(messageJson(), "ordinal", 1.5), false},
        DecodeCase{"messageRevisionText", message, with(messageJson(), "revision", "2"), false},
        DecodeCase{"messageDeletedNumber", message, with(messageJson(), "deleted", 0), false},
        DecodeCase{"conversation", conversation, conversationJson(), true},
        DecodeCase{"conversationPeerNull", conversation, with(conversationJson(), "peer", null),
                   true},
        DecodeCase{"conversationPeerText", conversation, with(conversationJson(), "peer", "ivo"),
                   false},
        DecodeCase{"conversationBadLastMessage", conversation,
                   with(conversationJson(), "lastMessage", with(messageJson(), "at", missing)),
                   false},
        DecodeCase{"conversationUnreadFraction", conversation,
                   with(conversationJson(), "unread", 0.5), false},
        DecodeCase{"snapshot", snapshot, snapshotJson(), true},
        DecodeCase{"snapshotInvitesMissing", snapshot, with(snapshotJson(), "invites", missing),
                   true},
        DecodeCase{"snapshotInvitesNull", snapshot, with(snapshotJson(), "invites", null), true},
        DecodeCase{"snapshotOutgoingMissing", snapshot, with(snapshotJson(), "outgoing", missing),
                   false},
        DecodeCase{"snapshotUserWithoutUsername", snapshot,
                   with(snapshotJson(), "user", QJsonObject{{"name", "A"}}), false},
        DecodeCase{
            "snapshotTypingText", snapshot,
            with(snapshotJson(), "presence",
                 QJsonObject{{"friends", QJsonArray{}}, {"typing", QJsonObject{{"c1", "soon"}}}}),
            false},
        DecodeCase{"snapshotCursorFraction", snapshot, with(snapshotJson(), "cursor", 7.25), false},
        DecodeCase{"events", events, eventsJson(), true},
        DecodeCase{"eventsResetMissing", events, with(eventsJson(), "reset", missing), false},
        DecodeCase{"eventsEventWithoutKind", events,
                   with(eventsJson(), "events", QJsonArray{QJsonObject{{"seq", 1}}}), false},
        DecodeCase{"eventsHighFraction", events, with(eventsJson(), "high", 9.5), false},
        DecodeCase{"history", history, historyWith(messageJson()), true},
        DecodeCase{"historyOneBadMessage", history,
                   historyWith(with(messageJson(), "ordinal", 2.5)), false},
        DecodeCase{"historyHasMoreNull", history, with(historyWith(messageJson()), "hasMore", null),
                   false},
        DecodeCase{"ackEmpty", ack, QJsonObject{}, true},
        DecodeCase{"ackExtraKeys", ack,
                   QJsonObject{{"v", 1}, {"conversationId", null}, {"messageId", "m"}}, true},
        DecodeCase{"ackNumber", ack, QJsonObject{{"conversationId", 4}}, false},
        DecodeCase{"seen", seenList,
                   QJsonObject{{"friends", QJsonArray{QJsonObject{{"username", "ivo"}}}}}, true},
        DecodeCase{"seenWithoutUsername", seenList,
                   QJsonObject{{"friends", QJsonArray{QJsonObject{{"status", "idle"}}}}}, false},
        DecodeCase{
            "seenSectionNumber", seenList,
            QJsonObject{{"friends", QJsonArray{QJsonObject{{"username", "ivo"}, {"section", 1}}}}},
            false},
        DecodeCase{"presence", presence,
                   QJsonObject{{"friends", QJsonArray{}}, {"typing", QJsonObject{}}}, true},
        DecodeCase{"presenceFriendsMissing", presence, QJsonObject{{"typing", QJsonObject{}}},
                   false},
        DecodeCase{"outbox", outbox, outboxJson(), true},
        DecodeCase{"outboxErrorNull", outbox, with(outboxJson(), "error", null), true},
        DecodeCase{"outboxUnknownState", outbox, with(outboxJson(), "state", "sent"), false},
        DecodeCase{"outboxCreatedAtText", outbox, with(outboxJson(), "createdAt", "now"), false},
        DecodeCase{"outboxCreatedAtHuge", outbox, with(outboxJson(), "createdAt", 1e300), false},
        DecodeCase{"outboxBodyMissing", outbox, with(outboxJson(), "body", missing), false}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Covers empty input, a cut-off object, and valid JSON whose top level is an array or a number. An
// acknowledgement accepts {}, so these fail because of their shape and not for lack of keys.
TEST(SocialRecords, NotJsonOrNotAnObjectFails) {
    for (const QByteArray& b : {QByteArray(), QByteArray("{"), QByteArray("[]"), QByteArray("7")})
        EXPECT_THROW(SAck::fromJson(b), DecodeError) << b.constData();
    // The outbox is the reverse case: its top level must be an array, so an object is refused.
    EXPECT_THROW(OutboxItem::listFromJson("{}"), DecodeError);
}

// An optional value alone cannot separate the two cases, because both leave section empty;
// hasSection records whether the key was there at all.
TEST(SocialRecords, SeenTellsAMissingSectionFromANullOne) {
    const SeenList list = SeenList::fromJson(bytes(QJsonObject{
        {"friends",
         QJsonArray{QJsonObject{{"username", "a"}, {"section", null}},
                    QJsonObject{{"username", "b"}, {"place", "desk"}},
                    QJsonObject{{"username", "c"}, {"section", "play"}, {"game", "go"}}}}}));
    ASSERT_EQ(list.friends.size(), 3);
    EXPECT_TRUE(list.friends[0].hasSection);
    EXPECT_FALSE(list.friends[0].section);
    EXPECT_FALSE(list.friends[1].hasSection);
    EXPECT_EQ(list.friends[1].place, "desk");
    EXPECT_TRUE(list.friends[2].hasSection);
    EXPECT_EQ(list.friends[2].section, "play");
    EXPECT_EQ(list.friends[2].game, "go");
}

TEST(SocialRecords, AMessageWithoutOptionalsRoundTripsWithTheKeysLeftOut) {
    SMessage m = SMessage::decode(RecordReader::parse(bytes(messageJson())));
    // The client id is preferred as key, and once it is cleared below, the message's own id m1
    // takes its place.
    EXPECT_EQ(m.key(), "k1");
    m.clientId.reset();
    m.body.reset();
    EXPECT_EQ(m.key(), "m1");
    const QJsonObject encoded = m.toJson();
    // An empty optional must leave its key out entirely; writing null would decode to the same
    // message but change the stored form.
    EXPECT_FALSE(encoded.contains("clientId"));
    EXPECT_FALSE(encoded.contains("body"));
    EXPECT_EQ(SMessage::decode(encoded), m);
}

// The second decode reads text made from toJson, so a key that is written under a different name
// than it is read would show up here.
TEST(SocialRecords, ASnapshotRoundTrips) {
    const SSnapshot s = SSnapshot::fromJson(bytes(snapshotJson()));
    const SSnapshot again = SSnapshot::fromJson(bytes(s.toJson()));
    EXPECT_EQ(again.epoch, "e1");
    EXPECT_EQ(again.cursor, 7);
    EXPECT_EQ(again.user, s.user);
    EXPECT_EQ(again.invites, s.invites);
    EXPECT_EQ(again.conversations, s.conversations);
    EXPECT_EQ(again.presence, s.presence);
    // Typing times are held as doubles, and a value of this size is still exact in one.
    EXPECT_EQ(again.presence.typing.value("c1"), 1700000000000.0);
    // Null invites are accepted and give an empty optional, not an empty list.
    EXPECT_FALSE(SSnapshot::fromJson(bytes(with(snapshotJson(), "invites", null))).invites);
}

TEST(SocialRecords, AnOutboxRoundTripsWithItsDateInSecondsSince2001) {
    OutboxItem item;
    item.clientId = "6f1c1c5e-0000-4000-8000-000000000001";
    item.conversationId = "c1";
    item.body = "hello";
    // Ten and a quarter seconds after the start of 2001, hence 10.25 below. The time is given in
    // UTC, since local time would shift the number by the zone's offset, and the 250 milliseconds
    // show that fractions are kept.
    item.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 250), Qt::UTC);
    item.state = OutboxItem::State::sending;
    const QByteArray file = OutboxItem::listToJson({item});
    const QJsonObject o = QJsonDocument::fromJson(file).array().at(0).toObject();
    EXPECT_DOUBLE_EQ(o.value("createdAt").toDouble(), 10.25);
    EXPECT_EQ(o.value("state").toString(), "sending");
    EXPECT_FALSE(o.contains("error"));
    EXPECT_EQ(OutboxItem::listFromJson(file), QList<OutboxItem>{item});
    // The file is written in compact form. The check works only because no field of this item
    // contains a space.
    EXPECT_FALSE(file.contains(' '));

    // The first pass had no error and left the key out; this one shows that a set error survives
    // as well.
    item.error = "Nope.";
    EXPECT_EQ(OutboxItem::listFromJson(OutboxItem::listToJson({item})), QList<OutboxItem>{item});
}

// The first entry is valid, so the throw proves that the list is refused as a whole instead of
// being returned without the bad entry.
TEST(SocialRecords, OneBadOutboxEntryFailsTheList) {
    const QByteArray file =
        "[" + bytes(outboxJson()) + "," + bytes(with(outboxJson(), "state", "lost")) + "]";
    EXPECT_THROW(OutboxItem::listFromJson(file), DecodeError);
}

} // namespace
