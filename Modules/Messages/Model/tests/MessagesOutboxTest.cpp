/*
 * Checks how queued messages survive in a file and reach the service once. Tests write entries
 * with MessagesOutbox::save, or call send on the model; the first refresh loads the file, a flush
 * sends the entries in order, and the outcome decides whether an entry leaves the outbox, stays
 * queued or is marked failed. The client id ties the stages together: it names the entry in the
 * file, the send command, the service's message and the row shown. Further tests put damaged
 * files, links and a FIFO at the file's path and check what load and save do with them.
 */
#include "MessagesFixture.h"

#include "MessagesOutbox.h"
#include "Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace quorb;
using namespace quorb::messages;
using namespace quorb::messages::test;
using quorb::standin::Reply;
using quorb::standin::Request;

namespace {

// The subject of the signed-in user ada. The outbox file's name is built from it, so entries saved
// under another subject would not be found by the model.
constexpr auto me = "sub-ada";

// The body follows from the id, so entry("k1", ...) holds "text k1". createdAt is in seconds, like
// the fixture's clock, and is cut to whole milliseconds.
OutboxItem entry(const QString& clientId, const QString& conversation, double createdAt,
                 OutboxItem::State state = OutboxItem::State::queued) {
    return OutboxItem{clientId,
                      conversation,
                      "text " + clientId,
                      QDateTime::fromMSecsSinceEpoch(qint64(createdAt * 1000), Qt::UTC),
                      state,
                      std::nullopt};
}

// url gives no value for a subject that cannot name a file; "sub-ada" can, so the result is
// dereferenced unchecked.
QString outboxPath() {
    return *MessagesOutbox::url(me);
}

// The mask drops the file type and keeps the permission bits. A failed stat gives -1, which equals
// no mode, so a missing file fails the comparison.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Turns the outbox into strings such as "k2=queued", so that one comparison checks ids, states,
// order and length together.
QStringList states(const QList<OutboxItem>& outbox) {
    QStringList list;
    for (const OutboxItem& e : outbox)
        list << e.clientId + "=" + OutboxItem::stateName(e.state);
    return list;
}

// Tells attempts from deliveries: sends() counts the send commands that arrived, whatever the
// answer, while countWithClientId counts the messages the service holds. A retried entry may have
// two attempts but must leave one message.
class MessagesDelivery : public MessagesFixture {
protected:
    // Three queued entries in the user's file, read by the first refresh and sent by its flush.
    void queueThree(double age = 10) {
        // Must run before the first cycle, since the model reads the file in its first refresh.
        // The default age of 10 s is far below the one-day limit for sending.
        MessagesOutbox::save({entry("k1", chat, clock - age), entry("k2", chat, clock - age),
                              entry("k3", chat, clock - age)},
                             me);
    }
    // `reply` answers the first send of `clientId`, whenever it comes.
    void failSend(const QString& clientId, Reply reply) {
        // Shared through a pointer because the slot is a const call on a stored copy of the
        // lambda; the flag has to outlast one call for later sends of the same id to get the
        // ordinary answer.
        auto once = std::make_shared<bool>(false);
        QObject::connect(&standIn, &standin::ServiceStandIn::requestReceived,
                         [this, clientId, reply, once](const Request& r) {
                             if (!*once && r.json().value("type") == "send" &&
                                 r.json().value("clientId") == clientId) {
                                 *once = true;
                                 // Scripted only when the matching send arrives. A reply scripted
                                 // in advance would go to whichever command came first, such as
                                 // the send of k1 or an end of typing.
                                 standIn.script("POST", "social/api/command", reply);
                             }
                         });
    }
    // Send attempts that reached the service, answered or not.
    int sends(const QString& clientId) const {
        int n = 0;
        for (const Request& r : standIn.requests("social/api/command"))
            n += r.json().value("type") == "send" && r.json().value("clientId") == clientId;
        return n;
    }
};

TEST_F(MessagesDelivery, TheFirstRefreshReadsTheFileAndSendsEachEntryOnce) {
    queueThree();
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_TRUE(model->outbox().isEmpty());
    for (const char* k : {"k1", "k2", "k3"}) {
        EXPECT_EQ(social().countWithClientId(k), 1) << k;
        EXPECT_EQ(sends(k), 1) << k;
    }
    // An emptied outbox removes its file instead of leaving an empty list behind.
    EXPECT_FALSE(QFileInfo::exists(outboxPath()));
}

TEST_F(MessagesDelivery, ARetryableFailureStopsTheFlush) {
    queueThree();
    failSend("k2", Reply::error(503, "busy", "Try later."));
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    // k1 went out before the failure. k3 is held back although nothing is wrong with it, so that
    // it cannot arrive ahead of k2.
    EXPECT_EQ(states(model->outbox()), (QStringList{"k2=queued", "k3=queued"}));
    EXPECT_EQ(sends("k3"), 0);
    EXPECT_EQ(model->error(), "Delivery unconfirmed. quorb retries safely.");
    // The file is compared as well as the model: a restart at this point must find the same two
    // entries.
    EXPECT_EQ(
        states(MessagesOutbox::load(me, QDateTime::fromMSecsSinceEpoch(qint64(clock * 1000)))),
        (QStringList{"k2=queued", "k3=queued"}));
    // The next cycle sends them, k2 under the same client id.
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_TRUE(model->outbox().isEmpty());
    // Two attempts but one message: the retry reuses the client id.
    EXPECT_EQ(sends("k2"), 2);
    EXPECT_EQ(social().countWithClientId("k2"), 1);
}

TEST_F(MessagesDelivery, AFinalFailureFailsTheEntryAndGoesOn) {
    queueThree();
    failSend("k1", Reply::error(400, "bad_body", "That message can't be sent."));
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    // Unlike a 503, a 400 will not pass by waiting, so the entry is marked failed and the flush
    // goes on to k2 and k3.
    EXPECT_EQ(states(model->outbox()), QStringList{"k1=failed"});
    EXPECT_EQ(model->outboxError("k1"), "That message can't be sent.");
    EXPECT_EQ(social().countWithClientId("k2"), 1);
    EXPECT_EQ(social().countWithClientId("k3"), 1);
    // The reason belongs to the entry, under outboxError, and the model's general error stays
    // empty.
    EXPECT_FALSE(model->error());

    // A failed entry is passed over until the user retries it.
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(sends("k1"), 1);
    model->retry("k1");
    // No cycle runs here, so retry has to start the delivery by itself.
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model->outbox().isEmpty(); }));
    EXPECT_EQ(social().countWithClientId("k1"), 1);
}

TEST_F(MessagesDelivery, OneDayOldIsSentOlderFails) {
    // The limit is inclusive. The clock stands still until the first wait, so at the flush one
    // entry counts as exactly 86400 s old and is sent, while the other is half a second past it
    // and fails without an attempt.
    MessagesOutbox::save({entry("day", chat, clock - 86400), entry("older", chat, clock - 86400.5)},
                         me);
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(social().countWithClientId("day"), 1);
    EXPECT_EQ(sends("older"), 0);
    EXPECT_EQ(states(model->outbox()), QStringList{"older=failed"});
    EXPECT_EQ(model->outboxError("older"),
              "This message is over a day old. Review it before retrying.");
}

TEST_F(MessagesDelivery, DiscardDuringASendIsNotBroughtBack) {
    queueThree();
    // Discards k1 while its request is under way: the service has received it, and the answer is
    // still to come.
    QObject::connect(&standIn, &standin::ServiceStandIn::requestReceived, [this](const Request& r) {
        if (r.json().value("clientId") == "k1")
            model->discard("k1");
    });
    // The 50 ms delay makes the failure arrive after the discard. Handling it must neither queue
    // the entry again nor record an error for an id that is gone.
    failSend("k1", Reply::error(503, "busy", "Later.").after(50));
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(model->outboxError("k1"), std::nullopt);
    for (const OutboxItem& e : model->outbox())
        EXPECT_NE(e.clientId, "k1");
}

TEST_F(MessagesDelivery, SendingQueuesSignalsTheEndOfTypingAndDelivers) {
    social().post(chat, "bea", "hi");
    makeModel();
    model->setOpen(chat);
    EXPECT_FALSE(model->send("hello")); // not loaded: the conversation is not known yet
    ASSERT_TRUE(cycles(1).ok());
    // A draft of nothing but white space is refused silently, so no error is set.
    EXPECT_FALSE(model->send(" \r\n\t "));
    EXPECT_FALSE(model->error());
    model->setReplyingTo(model->threads().value(chat).value(0));
    ASSERT_TRUE(model->send("a\r\nb\rc\n"));
    ASSERT_EQ(model->outbox().size(), 1);
    const OutboxItem queued = model->outbox()[0];
    // The quoted message comes first, on a line of its own. Then CRLF and a lone CR each become
    // one LF and the newline at the end is cut, so "a\r\nb\rc\n" turns into three lines.
    EXPECT_EQ(queued.body, QStringLiteral("\u21B3 bea: hi\na\nb\nc"));
    // The id is a UUID in its lower-case text form, 36 characters with the hyphens and without
    // braces.
    EXPECT_EQ(queued.clientId.size(), 36);
    EXPECT_EQ(queued.clientId, queued.clientId.toLower());
    EXPECT_FALSE(model->replyingTo());
    // Until the service confirms it, the message appears as a local row, its id made from the
    // client id.
    EXPECT_EQ(model->shown(chat).last().id, "local:" + queued.clientId);
    // Unsent messages are private text, so only the owner may read the file or enter its folder.
    EXPECT_EQ(modeOf(outboxPath()), 0600);
    EXPECT_EQ(modeOf(QFileInfo(outboxPath()).path()), 0700);

    // Spins the event loop without running a cycle: send starts its own flush.
    ASSERT_TRUE(quorb::test::spinUntil([&] { return model->outbox().isEmpty(); }));
    const QList<standin::StandInMessages::Command>& commands = social().commands();
    const auto typing = std::find_if(commands.begin(), commands.end(), [](const auto& c) {
        return c.body.value("type") == "typing";
    });
    ASSERT_NE(typing, commands.end());
    EXPECT_EQ(typing->body.value("active"), false);
    // Compares positions in the service's list of commands, so the end of typing must have arrived
    // before the message did.
    EXPECT_LT(typing - commands.begin(),
              std::find_if(commands.begin(), commands.end(), [](const auto& c) {
                  return c.body.value("type") == "send";
              }) - commands.begin());
    // The service's copy is in the thread, under the same row key.
    EXPECT_EQ(model->shown(chat).last().key(), queued.clientId);
    EXPECT_FALSE(QFileInfo::exists(outboxPath()));
}

// The loop's own flushes wait for an end of typing still unanswered: the message never overtakes
// it, however often the loop turns meanwhile.
TEST_F(MessagesDelivery, TheMessageWaitsForTheEndOfTypingWhileTheLoopTurns) {
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    const int answerMs = 400;
    // The one scripted reply goes to the first command, the end of typing, and holds its answer
    // back for 400 ms.
    standIn.script("POST", "social/api/command", Reply::json(QJsonObject()).after(answerMs), 1);
    QElapsedTimer since;
    qint64 typingAt = -1;
    qint64 sendAt = -1;
    QObject::connect(&standIn, &standin::ServiceStandIn::requestReceived, [&](const Request& r) {
        const QString type = r.json().value("type").toString();
        if (type == "typing" && typingAt < 0)
            typingAt = since.elapsed();
        if (type == "send" && sendAt < 0)
            sendAt = since.elapsed();
    });
    since.start();
    ASSERT_TRUE(model->send("hello"));
    int turns = 0;
    // The sleep hook returns at once, so the loop can turn many times in the 400 ms of real time.
    // The run stops at the first wait that finds the outbox empty.
    ASSERT_TRUE(runUntil([&] {
                    ++turns;
                    return model->outbox().isEmpty();
                }).ok());
    ASSERT_GE(typingAt, 0);
    ASSERT_GE(sendAt, 0);
    // Both times are taken on arrival at the service. A gap of at least 400 ms means the message
    // left only after the end of typing was answered.
    EXPECT_GE(sendAt - typingAt, answerMs);
    EXPECT_GT(turns, 1) << "the loop did not turn while the end of typing was held";
    EXPECT_EQ(sends(model->shown(chat).last().key()), 1);
}

TEST_F(MessagesDelivery, DraftsOverTheLimitAndClosedConversationsAreRefused) {
    makeModel();
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_FALSE(model->send("hi")); // nothing open
    model->setOpen(chat);
    // 41 newlines between two letters make 42 lines but only 43 characters, so the line limit
    // alone refuses the draft. The letters keep the newlines from being trimmed away at the ends.
    EXPECT_FALSE(model->send(QString(41, QLatin1Char('\n')).prepend("a").append("b")));
    EXPECT_EQ(model->error(), "That's over the limit: 4,000 characters and 40 lines.");
    social().unfriend("ada", "bea");
    // The model learns of the ended friendship from this refresh; until then it would still accept
    // a draft.
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_FALSE(model->send("hi")); // canSend is false now
    EXPECT_TRUE(model->outbox().isEmpty());
}

TEST_F(MessagesDelivery, TheFileKeepsSevenDaysAndReadsSendingAsQueued) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(clock * 1000), Qt::UTC);
    // The age limit is exclusive here: at exactly 604800 s (7 x 86400) an entry is dropped, one
    // second younger it is kept. An entry dated 60 s ahead is kept too. One saved as sending comes
    // back as queued, since no request survives a restart and it has to be sent again.
    MessagesOutbox::save({entry("week", chat, clock - 604800),
                          entry("almost", chat, clock - 604799),
                          entry("future", chat, clock + 60, OutboxItem::State::sending)},
                         me);
    EXPECT_EQ(states(MessagesOutbox::load(me, now)),
              (QStringList{"almost=queued", "future=queued"}));
    EXPECT_EQ(QFileInfo(outboxPath()).fileName(), "messages-outbox-sub-ada.json");
    // The subject is percent-encoded, so a slash in it cannot turn into a folder separator.
    EXPECT_EQ(QFileInfo(*MessagesOutbox::url("a b/c")).fileName(),
              "messages-outbox-a%20b%2Fc.json");

    QFile file(outboxPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(
        R"([{"clientId":"a","conversationId":"c","body":"b","createdAt":1,"state":"lost"}])");
    file.close();
    EXPECT_TRUE(MessagesOutbox::load(me, now).isEmpty());
}

// Subjects that encode to nothing would all share "messages-outbox-.json": they get no file.
TEST_F(MessagesDelivery, SubjectsWithoutAFileNameOfTheirOwnGetNoFile) {
    for (const char* subject : {"", ".", "..", "%2E"}) {
        EXPECT_EQ(MessagesOutbox::url(subject), std::nullopt) << subject;
        MessagesOutbox::save({entry("k", chat, clock)}, subject);
        EXPECT_TRUE(MessagesOutbox::load(subject, QDateTime::currentDateTimeUtc()).isEmpty());
    }
    // Looks in the folder itself, because an empty result from load would not show whether save
    // had written something.
    EXPECT_EQ(QDir(Paths::caches()).entryList({"messages-*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

TEST_F(MessagesDelivery, AnUnreadableFileIsMovedAsideBeforeItIsWrittenOver) {
    const QByteArray damaged =
        R"([{"clientId":"a","conversationId":"c","body":"keep me","createdAt":1,"state":"gone"}])";
    // QFile::open does not create missing folders, and no model has made this one yet.
    Paths::ensurePrivateFolder(Paths::caches());
    QFile file(outboxPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    makeModel();
    model->setOpen(chat);
    // Reading the damaged file gives an empty outbox, and the loop goes on as usual.
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_TRUE(model->outbox().isEmpty());
    social().unfriend("ada", "bea"); // the send stays queued in the file
    // No cycle runs after the unfriend, so the model still goes by its earlier snapshot and
    // accepts the draft. The 503 then keeps the entry from leaving the outbox.
    standIn.script("POST", "social/api/command", Reply::error(503, "busy", "Later."), -1);
    ASSERT_TRUE(model->send("new"));

    const QStringList aside =
        QDir(Paths::caches()).entryList({"messages-outbox-sub-ada.json.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QDir(Paths::caches()).filePath(aside[0]);
    QFile kept(asidePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes must match exactly: the text in them is the only copy of a message the user wrote.
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(modeOf(asidePath), 0600);
    EXPECT_EQ(MessagesOutbox::load(me, QDateTime::currentDateTimeUtc()).size(), 1);

    // Signing out deletes it with the outbox files, and nothing else.
    QFile other(QDir(Paths::caches()).filePath("desk-ada.json"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    MessagesOutbox::clearAll();
    // clearAll goes by the outbox names and not by the folder, so another file in the same place
    // stays.
    EXPECT_EQ(QDir(Paths::caches()).entryList(QDir::Files), QStringList{"desk-ada.json"});
}

// An outbox file kept elsewhere through a link: its bytes are copied aside (a file, not a second
// link) and the link's target is left as it was.
TEST_F(MessagesDelivery, AnUnreadableFileReachedThroughALinkIsCopiedAside) {
    const QByteArray damaged = R"([{"clientId":"a","body":"keep me","state":"gone"}])";
    // Lies one level above the cache folder, so the listing below does not pick it up.
    const QString target = QDir(Paths::caches()).filePath("../elsewhere.json");
    Paths::ensurePrivateFolder(Paths::caches());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    ASSERT_TRUE(QFile::link(target, outboxPath()));
    EXPECT_TRUE(MessagesOutbox::load(me, QDateTime::currentDateTimeUtc()).isEmpty());

    MessagesOutbox::save({entry("new", chat, clock)}, me);

    // QDir::System makes the listing include broken links and special files, so a leftover of an
    // unexpected kind would be counted too.
    QStringList aside =
        QDir(Paths::caches())
            .entryList({"messages-outbox-sub-ada.*"}, QDir::AllEntries | QDir::System);
    aside.removeAll(QFileInfo(outboxPath()).fileName());
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QDir(Paths::caches()).filePath(aside[0]);
    // Moving the link aside would have kept a second way to the target and not a copy of its
    // bytes.
    EXPECT_FALSE(QFileInfo(asidePath).isSymLink());
    QFile kept(asidePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(modeOf(asidePath), 0600);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    EXPECT_EQ(MessagesOutbox::load(me, QDateTime::currentDateTimeUtc()).size(), 1);
}

// The file is read on the main thread at start: a link put in its place is never read through
// (its entries would go out as the user's), a FIFO there never holds the start, and a file larger
// than any outbox is not read but kept aside whole, as an unreadable one is.
TEST_F(MessagesDelivery, TheFileIsNeverReadThroughALinkOrFromAFifo) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(clock * 1000), Qt::UTC);
    const QDir folder(Paths::caches());
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const QString planted = folder.filePath("../planted.json");
    // Written by save itself, so the content is valid. An empty result through the link then shows
    // that the link was refused, and not that the parsing failed.
    MessagesOutbox::save({entry("planted", chat, clock)}, me);
    ASSERT_TRUE(QFile::rename(outboxPath(), planted));
    const QByteArray plantedBytes = bytes(planted);
    ASSERT_TRUE(QFile::link(planted, outboxPath()));
    EXPECT_TRUE(MessagesOutbox::load(me, now).isEmpty());
    MessagesOutbox::save({entry("new", chat, clock)}, me);
    // save replaces the link with a regular file. Writing through it would have changed the
    // planted file, whose bytes are compared below.
    EXPECT_FALSE(QFileInfo(outboxPath()).isSymLink());
    EXPECT_EQ(states(MessagesOutbox::load(me, now)), QStringList{"new=queued"});
    EXPECT_EQ(bytes(planted), plantedBytes);

    ASSERT_TRUE(QFile::remove(outboxPath()));
    // No writer ever comes: a blocking open would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(outboxPath()).constData(), 0600), 0);
    EXPECT_TRUE(MessagesOutbox::load(me, now).isEmpty());
    MessagesOutbox::save({entry("after", chat, clock)}, me);
    EXPECT_EQ(states(MessagesOutbox::load(me, now)), QStringList{"after=queued"});

    // One byte more than 32 MiB.
    constexpr qint64 huge = 32 * 1024 * 1024 + 1;
    {
        // ReadWrite does not truncate as WriteOnly would, so resize extends the file that is
        // there. The inner scope closes it before load looks at it.
        QFile file(outboxPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(huge));
    }
    EXPECT_TRUE(MessagesOutbox::load(me, now).isEmpty());
    MessagesOutbox::save({entry("last", chat, clock)}, me);
    EXPECT_EQ(states(MessagesOutbox::load(me, now)), QStringList{"last=queued"});
    QStringList kept;
    // The earlier steps may have left files aside as well, so the oversized one is picked out by
    // its size, which also shows that it was kept whole.
    for (const QFileInfo& aside : folder.entryInfoList({"messages-outbox-sub-ada.json.damaged-*"}))
        if (aside.size() == huge)
            kept << aside.fileName();
    EXPECT_EQ(kept.size(), 1);
}

TEST_F(MessagesDelivery, SettleRemovesWhatTheServiceHoldsButNeverASendInFlight) {
    social().post(chat, "ada", "sent earlier", QStringLiteral("k1"));
    // Saved as failed because a flush passes over failed entries. The entry can then leave the
    // outbox only by being matched with the message the service already holds under k1.
    MessagesOutbox::save({entry("k1", chat, clock - 5, OutboxItem::State::failed)}, me);
    makeModel();
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_TRUE(model->outbox().isEmpty());
    // Still the one message posted above: nothing was sent a second time.
    EXPECT_EQ(social().countWithClientId("k1"), 1);
}

TEST_F(MessagesDelivery, WithoutPersistNoFileIsReadOrWritten) {
    queueThree();
    makeModel(false);
    ASSERT_TRUE(cycles(1).ok());
    EXPECT_EQ(sends("k1"), 0);
    model->setOpen(chat);
    ASSERT_TRUE(cycles(1).ok());
    social().unfriend("ada", "bea");
    ASSERT_TRUE(cycles(1).ok());
    // The three entries are still in the file. Had the model written its own empty outbox, the
    // file would be gone.
    EXPECT_EQ(MessagesOutbox::load(me, QDateTime::currentDateTimeUtc()).size(), 3);
}

} // namespace
