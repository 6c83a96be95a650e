/*
 * Checks what a TranscriptFeed stores and how often it notifies. The fixture fills a feed with
 * three rows, then joins the feed's signals and those of its live part to one counter, so a test
 * can make a write and compare both the stored state and the count. The rule behind the expected
 * numbers is that a write that changes nothing sends nothing, and a write to a row that does not
 * exist is ignored.
 */
#include "TranscriptFeed.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Times rise with the id, one second per row. The speaker is "Unknown" because the label test
// relies on rows that start with that text.
TranscriptFeed::Row feedRow(qint64 id, const QString& text) {
    TranscriptFeed::Row row;
    row.id = id;
    row.time = QDateTime::fromSecsSinceEpoch(1'700'000'000 + id);
    row.speaker = QStringLiteral("Unknown");
    row.text = text;
    return row;
}

// A feed of three rows and a count of every notification it sends after that.
struct FeedFixture {
    TranscriptFeed feed;
    int notifications = 0;

    FeedFixture() {
        for (qint64 i = 0; i < 3; ++i)
            feed.append(feedRow(i, QStringLiteral("row %1").arg(i)));
        // Connected only after the three appends, so the count starts at 0 and a test sees just
        // its own writes. The lambda holds this, which ties the count to the one fixture object.
        const auto count = [this] { ++notifications; };
        for (const auto signal : {&TranscriptFeed::rowsReset, &TranscriptFeed::classNameChanged,
                                  &TranscriptFeed::listeningChanged, &TranscriptFeed::askingChanged,
                                  &TranscriptFeed::noticeChanged, &TranscriptFeed::canLabelChanged})
            QObject::connect(&feed, signal, count);
        // A braced list needs one pointer type for all its elements, so signals of another
        // signature or class are connected singly.
        QObject::connect(&feed, &TranscriptFeed::rowAppended, count);
        QObject::connect(&feed, &TranscriptFeed::rowChanged, count);
        QObject::connect(&feed.live(), &TranscriptFeed::Live::partialChanged, count);
        QObject::connect(&feed.live(), &TranscriptFeed::Live::lastHeardAtChanged, count);
    }
};

} // namespace

TEST(TranscriptFeedTest, NewFeedIsEmpty) {
    TranscriptFeed feed;
    EXPECT_TRUE(feed.rows().empty());
    EXPECT_EQ(feed.className(), QString());
    EXPECT_EQ(feed.notice(), QString());
    EXPECT_FALSE(feed.listening());
    EXPECT_FALSE(feed.asking());
    EXPECT_FALSE(feed.canLabel());
    EXPECT_EQ(feed.live().partial(), QString());
    EXPECT_FALSE(feed.live().lastHeardAt());
}

// With ids 0 to 2 present, id 3 equals the row count and is added, while id 1 replaces the row
// there and leaves the count at 3. Id 5 would leave a gap and -1 is below the range, so both are
// dropped without a signal.
TEST(TranscriptFeedTest, AppendPlacesRowsByIdOnly) {
    const struct {
        qint64 id;
        size_t count;
        bool notifies;
    } cases[] = {{3, 4, true}, {1, 3, true}, {5, 3, false}, {-1, 3, false}};
    for (const auto& c : cases) {
        FeedFixture f;
        f.feed.append(feedRow(c.id, QStringLiteral("new")));
        EXPECT_EQ(f.feed.rows().size(), c.count) << c.id;
        EXPECT_EQ(f.notifications, c.notifies ? 1 : 0) << c.id;
        if (c.notifies) {
            EXPECT_EQ(f.feed.rows()[size_t(c.id)].text, QStringLiteral("new"));
        }
        // The rule that must survive each case: a row's id is its index, which is what lets
        // setNote and setSpeaker find a row by number.
        for (size_t i = 0; i < f.feed.rows().size(); ++i)
            EXPECT_EQ(f.feed.rows()[i].id, qint64(i));
    }
    // Replacing a row with an equal one is not a change.
    FeedFixture same;
    same.feed.append(same.feed.rows()[1]);
    EXPECT_EQ(same.notifications, 0);
}

TEST(TranscriptFeedTest, NotesChangeOnlyWhenDifferent) {
    FeedFixture f;
    f.feed.setNote(QStringLiteral("answered"), 3); // the row count: out of range
    f.feed.setNote(QStringLiteral("answered"), -1);
    EXPECT_EQ(f.notifications, 0);
    f.feed.setNote(QStringLiteral("answered"), 1);
    EXPECT_EQ(f.feed.rows()[1].note, QStringLiteral("answered"));
    EXPECT_EQ(f.notifications, 1);
    f.feed.setNote(QStringLiteral("answered"), 1);
    EXPECT_EQ(f.notifications, 1);
    f.feed.setNote(QString(), 1); // an empty note is a note
    EXPECT_EQ(f.feed.rows()[1].note, QString());
    EXPECT_EQ(f.notifications, 2);
}

// A confidence of 0.5 adds " (?)" to the name and 0.6 does not; "Unknown" stays bare even at 0.
// The teacher flag comes from the role, not from the name.
TEST(TranscriptFeedTest, SpeakerTextFromLabels) {
    const auto label = [](const QString& name, double confidence,
                          std::optional<SpeakerRole> role = std::nullopt) {
        SpeakerLabel l;
        l.name = name;
        l.confidence = confidence;
        l.role = role;
        return l;
    };
    const struct {
        SpeakerLabel label;
        QString speaker;
        bool isTeacher;
    } cases[] = {
        {label(QStringLiteral("Unknown"), 0), QStringLiteral("Unknown"), false},
        {label(QStringLiteral("Student 2"), 0.5), QStringLiteral("Student 2 (?)"), false},
        {label(QStringLiteral("Student 2"), 0.6), QStringLiteral("Student 2"), false},
        {label(QStringLiteral("Ada"), 0.9, SpeakerRole::teacher), QStringLiteral("Ada"), true},
    };
    for (const auto& c : cases) {
        FeedFixture f;
        f.feed.setSpeaker(c.label, 0);
        EXPECT_EQ(f.feed.rows()[0].speaker, c.speaker);
        EXPECT_EQ(f.feed.rows()[0].isTeacher, c.isTeacher);
        // "Unknown" to "Unknown" changes nothing.
        EXPECT_EQ(f.notifications, c.speaker == QLatin1String("Unknown") ? 0 : 1);
        // Neither the same label again nor a label for row 3, one past the end, may add to the
        // count.
        f.feed.setSpeaker(c.label, 0);
        f.feed.setSpeaker(c.label, 3);
        EXPECT_EQ(f.notifications, c.speaker == QLatin1String("Unknown") ? 0 : 1);
    }
    // The same text with another role still writes the row.
    FeedFixture f;
    f.feed.setSpeaker(label(QStringLiteral("Ada"), 0.9, SpeakerRole::teacher), 0);
    f.feed.setSpeaker(label(QStringLiteral("Ada"), 0.9, SpeakerRole::student), 0);
    EXPECT_FALSE(f.feed.rows()[0].isTeacher);
    EXPECT_EQ(f.notifications, 2);
}

TEST(TranscriptFeedTest, ResetKeepsTheFlagsAndForgetsTheLastLecture) {
    FeedFixture f;
    f.feed.setListening(true);
    f.feed.setAsking(true);
    f.feed.setCanLabel(true);
    f.feed.setNotice(QStringLiteral("No voice yet."));
    f.feed.live().setPartial(QStringLiteral("and so"));
    const QDateTime heard = QDateTime::fromSecsSinceEpoch(1'700'000'100);
    f.feed.live().setLastHeardAt(heard);
    // The setup writes were counted too, so the count starts again for reset alone.
    f.notifications = 0;

    f.feed.reset(QStringLiteral("Chemistry"));
    EXPECT_TRUE(f.feed.rows().empty());
    EXPECT_EQ(f.feed.live().partial(), QString());
    EXPECT_EQ(f.feed.notice(), QString());
    EXPECT_EQ(f.feed.className(), QStringLiteral("Chemistry"));
    EXPECT_TRUE(f.feed.listening());
    EXPECT_TRUE(f.feed.asking());
    EXPECT_TRUE(f.feed.canLabel());
    // A new lecture has heard nothing yet.
    EXPECT_FALSE(f.feed.live().lastHeardAt());
    // The three flags keep their values, so their signals are not among the five.
    EXPECT_EQ(f.notifications, 5); // rows, partial, last heard, notice, class name

    // Writes that change nothing notify nothing.
    f.feed.reset(QStringLiteral("Chemistry"));
    f.feed.setListening(true);
    f.feed.setAsking(true);
    f.feed.setCanLabel(true);
    EXPECT_EQ(f.notifications, 5);
}

// The live part has its own signals, so words that change many times during a sentence do not
// disturb listeners of the rows. The repeated "hello" is no change and sends nothing.
TEST(TranscriptFeedTest, LiveIsApartFromTheRows) {
    TranscriptFeed feed;
    QSignalSpy rows(&feed, &TranscriptFeed::rowAppended);
    QSignalSpy partial(&feed.live(), &TranscriptFeed::Live::partialChanged);
    feed.live().setPartial(QStringLiteral("hello"));
    feed.live().setPartial(QStringLiteral("hello"));
    EXPECT_EQ(partial.count(), 1);
    EXPECT_EQ(rows.count(), 0);
}
