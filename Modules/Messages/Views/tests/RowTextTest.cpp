/*
 * Checks the texts that the message views derive: conversation previews and names, unread counts,
 * date separators, menus, accessible names, reply quotes and the look of a message row. Many
 * checks call static functions on plain records built by the two helpers below; others construct a
 * widget, feed it data and read its labels, fonts or geometry back. Several tests feed the same
 * widget twice, so that state left over from the first data would show. Ada, with the subject
 * "sub-ada", is the local user throughout, and Bea is the peer. Tests that turn wall-clock times
 * into texts run in a fixture that pins zone and locale before the first of them starts.
 */
#include "BaselineGlyph.h"
#include "ConversationRow.h"
#include "DateText.h"
#include "ElidedLabel.h"
#include "Gallery.h"
#include "MessageRow.h"
#include "MessageText.h"
#include "PresenceDot.h"
#include "Theme.h"
#include "ThreadPane.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace quorb;
using namespace quorb::messages;

namespace {

// Fields not passed here, such as the deleted flag, the client id and the status, keep the
// record's defaults, and a test that needs them sets them afterwards. A null body differs from an
// empty string, and the preview and menu tables use that.
SMessage message(QString id, QString author, std::optional<QString> body, double at = 0) {
    SMessage m;
    m.id = std::move(id);
    m.author = std::move(author);
    m.body = std::move(body);
    m.at = at;
    return m;
}

SConversation conversation(std::optional<SMessage> last, bool canSend = true) {
    SConversation c;
    c.id = "c1";
    // The display name is empty on purpose: texts derived from this peer have to fall back to
    // "bea".
    c.peer = SPerson{QStringLiteral("sub-bea"), QStringLiteral("bea"), QString()};
    c.canSend = canSend;
    c.lastMessage = std::move(last);
    return c;
}

// A fixed zone and locale for the whole suite: day boundaries and date texts depend on both.
class FixedZone : public ::testing::Test {
protected:
    // Both settings hold for the whole process. tzset makes the C library read the new TZ value,
    // so the zone has to be in place before the first local time is converted.
    static void SetUpTestSuite() {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    static void TearDownTestSuite() { QLocale::setDefault(QLocale::system()); }

    // Milliseconds since 1970 of a local wall-clock time in Berlin.
    static double at(int y, int mo, int d, int h, int mi) {
        // QDateTime reads the date and time as local, so call this from a test body, after the
        // suite's set-up. Berlin is one hour ahead of UTC in December: 0:01 on December 16 is
        // 23:01 UTC on December 15.
        return double(QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch());
    }
};

} // namespace

TEST(ConversationRowText, PreviewTable) {
    // The body stays filled, so the case fails if the preview shows the words of a deleted
    // message.
    SMessage deleted = message("m1", "sub-bea", "gone");
    deleted.deleted = true;
    struct Case {
        std::optional<SMessage> last;
        const char* preview;
    };
    // "You: " marks the viewer's own messages and stays even when nothing follows it. A line of
    // blanks counts as non-empty: once the quote and the empty line are passed over, the two
    // spaces are the preview, which makes "You:" plus three spaces. The Unicode line and paragraph
    // separators end a line just as a newline does.
    const Case cases[] = {
        {std::nullopt, "No messages yet"},
        {deleted, "Deleted"},
        {message("m1", "sub-bea", "hello\nsecond"), "hello"},
        {message("m1", "sub-ada", "hello"), "You: hello"},
        // A reply shows the first non-empty line of its own words, not the quote.
        {message("m1", "sub-ada", "↳ Bea: what time?\n\n  \r\nat six"), "You:   "},
        {message("m1", "sub-bea", "↳ Bea: what time?\n\u2028at six\u2029later"), "at six"},
        {message("m1", "sub-bea", "\n\n\r\n"), ""},
        {message("m1", "sub-ada", "\n\u2029\u0085"), "You: "},
        {message("m1", "sub-ada", std::nullopt), "You: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationRow::preview(conversation(c.last), QStringLiteral("sub-ada")),
                  QString::fromUtf8(c.preview))
            << (c.last && c.last->body ? c.last->body->toStdString() : "(none)");
    }
}

TEST(ConversationRowText, NamesUnreadCountsAndTheAccessibleName) {
    SConversation c = conversation(message("m1", "sub-bea", "hi"));
    EXPECT_EQ(ConversationRow::name(c), "bea"); // an empty name falls back to the user name
    // Without a peer the name comes from the former person, and with neither a fixed text stands
    // in.
    c.peer.reset();
    c.former = SPerson{std::nullopt, "cy", "Cy"};
    EXPECT_EQ(ConversationRow::name(c), "Cy");
    c.former.reset();
    EXPECT_EQ(ConversationRow::name(c), "Former friend");

    // 99 is the last count shown exactly. The spoken text has no such cap and leaves the unread
    // part out at 0.
    EXPECT_EQ(ConversationRow::unreadFace(7), "7");
    EXPECT_EQ(ConversationRow::unreadFace(99), "99");
    EXPECT_EQ(ConversationRow::unreadFace(100), "99+");
    EXPECT_EQ(ConversationRow::spoken("Bea", "hi", 0), "Bea, hi");
    EXPECT_EQ(ConversationRow::spoken("Bea", "hi", 250), "Bea, hi, 250 unread");

    // The row itself: the face cut short, the accessible name in full; none shown at 0.
    ConversationRow row(Theme::standard());
    c = conversation(message("m1", "sub-bea", "hi"));
    c.unread = 250;
    row.set(c, QStringLiteral("sub-ada"), QStringLiteral("online"), false);
    EXPECT_EQ(row.unreadLabel()->text(), "99+");
    EXPECT_FALSE(row.unreadLabel()->isHidden());
    EXPECT_EQ(row.accessibleName(), "bea, hi, 250 unread");
    EXPECT_EQ(row.nameLabel()->font(), Theme::standard().current);
    // The same row is set again, so it has to undo what 250 unread did: hide the count, return to
    // the normal font and drop the number from the accessible name.
    c.unread = 0;
    row.set(c, QStringLiteral("sub-ada"), QStringLiteral("online"), false);
    EXPECT_TRUE(row.unreadLabel()->isHidden());
    EXPECT_EQ(row.nameLabel()->font(), Theme::standard().label);
    EXPECT_EQ(row.accessibleName(), "bea, hi");
}

TEST(PresenceDotText, AccessibleWordFromTheTable) {
    PresenceDot dot(QStringLiteral("online"), Theme::standard());
    EXPECT_EQ(dot.accessibleName(), "Online");
    dot.setStatus(QStringLiteral("offline"));
    EXPECT_EQ(dot.accessibleName(), "Offline");
    // A status without a word of its own is read out as it came, hence the small letter.
    dot.setStatus(QStringLiteral("away"));
    EXPECT_EQ(dot.accessibleName(), "away");
}

TEST_F(FixedZone, RowDerivationAcrossMidnight) {
    // The current time is passed in, so "Today" and "Yesterday" do not depend on the day the test
    // runs.
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
    const QList<SMessage> shown = {
        message("m1", "sub-bea", "a", at(2026, 12, 1, 12, 0)),
        message("m2", "sub-bea", "b", at(2026, 12, 15, 23, 58)),
        message("m3", "sub-bea", "c", at(2026, 12, 15, 23, 59)),
        message("m4", "sub-bea", "d", at(2026, 12, 16, 0, 1)), // after midnight: new run
        message("m5", "sub-ada", "e", at(2026, 12, 16, 0, 2)), // another author: new run
        message("m6", "sub-ada", "f", at(2026, 12, 16, 8, 0)),
    };
    // The error lookup answers for whatever it is asked, so a confirmed row that consulted it
    // would show "never asked" and fail below.
    const auto rows = MessageRow::derive(
        shown, QStringLiteral("sub-ada"),
        [](const QString& subject) { return subject == "sub-ada" ? "Ada" : "Bea"; },
        [](const QString&) { return std::optional<QString>("never asked"); }, now);
    struct Expect {
        std::optional<QString> separator;
        bool first;
        bool mine;
    };
    // A separator appears on the first row of a day and also starts a run. m3 and m4 are two
    // minutes apart and share a UTC day, yet local midnight parts them. m6 comes almost eight
    // hours after m5 and still continues its run: a gap in time alone does not break one.
    const Expect expected[] = {
        {QStringLiteral("Dec 1, 2026"), true, false},
        {QStringLiteral("Yesterday"), true, false},
        {std::nullopt, false, false},
        {QStringLiteral("Today"), true, false},
        {std::nullopt, true, true},
        {std::nullopt, false, true},
    };
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].separator, expected[i].separator) << i;
        EXPECT_EQ(rows[i].first, expected[i].first) << i;
        EXPECT_EQ(rows[i].mine, expected[i].mine) << i;
        EXPECT_FALSE(rows[i].error) << i; // only outbox rows carry an error
    }
    EXPECT_EQ(rows[4].name, "Ada");

    // Without my subject nothing is mine; an outbox row asks for its client id's error.
    SMessage local = message("local:k1", "sub-ada", "g", at(2026, 12, 16, 8, 1));
    local.clientId = "k1";
    QString askedFor;
    const auto more = MessageRow::derive(
        {local}, std::nullopt, [](const QString&) { return QStringLiteral("Ada"); },
        [&](const QString& clientId) {
            askedFor = clientId;
            return std::optional<QString>("Too late.");
        },
        now);
    EXPECT_FALSE(more[0].mine);
    EXPECT_EQ(more[0].separator, "Today");
    EXPECT_EQ(more[0].error, "Too late.");
    EXPECT_EQ(askedFor, "k1");
}

TEST_F(FixedZone, TimeTexts) {
    const QDateTime t = QDateTime(QDate(2026, 12, 16), QTime(15, 4));
    // Comparing just the start leaves out the day-period marker and the way the locale joins date
    // and time.
    EXPECT_TRUE(DateText::shortTime(t).startsWith("3:04"));
    EXPECT_TRUE(DateText::completeDateShortTime(t).startsWith("Wednesday, December 16, 2026"));
    EXPECT_EQ(DateText::abbreviatedDate(t), "Dec 16, 2026");
    // The formatters kept between calls follow a change of the locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(DateText::abbreviatedDate(t), "16.12.2026");
    // Going back proves that the change is followed both ways, and restores the locale the suite
    // relies on. A failed EXPECT does not leave the test, so this line still runs.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateText::abbreviatedDate(t), "Dec 16, 2026");
}

TEST(MessageRowMenu, AvailabilityTable) {
    const SConversation open = conversation(std::nullopt, true);
    const SConversation readOnly = conversation(std::nullopt, false);
    SMessage deleted = message("m1", "sub-bea", "x");
    deleted.deleted = true;
    SMessage local = message("local:k1", "sub-ada", "x");
    local.clientId = "k1";
    struct Case {
        const char* what;
        SMessage m;
        std::optional<SConversation> record;
        // The first flag is Reply, the second Copy.
        MessageRow::Menu menu;
    };
    // Reply needs a record that allows sending and a message that is neither deleted nor still in
    // the outbox; a missing record counts as not allowed. Copy needs a body and no deletion, so it
    // works in a read-only conversation too.
    const Case cases[] = {
        {"plain", message("m1", "sub-bea", "x"), open, {true, true}},
        {"deleted", deleted, open, {false, false}},
        {"in the outbox", local, open, {false, true}},
        {"read-only", message("m1", "sub-bea", "x"), readOnly, {false, true}},
        {"no record yet", message("m1", "sub-bea", "x"), std::nullopt, {false, true}},
        {"no body", message("m1", "sub-bea", std::nullopt), open, {true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageRow::menu(c.m, c.record), c.menu) << c.what;
}

TEST(MessageRowMenu, CopyTakesOnlyTheMessagesWords) {
    MessageRow::Data data;
    data.m = message("m1", "sub-bea", "↳ Ada: lunch?\nyes, at noon\nsee you");
    data.name = "Bea";
    MessageRow row(data, Theme::standard());
    // Reply is offered only once the row has a record that can send; without this call the menu
    // would hold Copy alone.
    row.setRecord(conversation(std::nullopt));
    const auto items = row.menuItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, "Reply");
    EXPECT_EQ(items[1].title, "Copy");
    // A known text goes in first, so a clipboard already holding the expected words cannot pass
    // the check.
    QGuiApplication::clipboard()->setText("before");
    items[1].action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "yes, at noon\nsee you");
    // The spoken form turns the order round: the message's own words come first, then the quote
    // without its arrow.
    EXPECT_EQ(row.accessibleName(), "Bea: yes, at noon\nsee you, replying to Ada: lunch?");
}

TEST(MessageRowLook, OutboxRowsAreFaintAndDeletedOnesSayDeleted) {
    MessageRow::Data data;
    data.m = message("local:k1", "sub-ada", "on its way");
    data.m.clientId = "k1";
    data.m.status = "sending";
    data.mine = true;
    MessageRow row(data, Theme::standard());
    EXPECT_DOUBLE_EQ(row.lineOpacity(), 0.7);
    EXPECT_EQ(row.accessibleName(), "You: on its way");

    // Confirmed by the service: the same row, at full opacity.
    data.m.id = "m9";
    data.m.status = "delivered";
    row.setData(data);
    EXPECT_DOUBLE_EQ(row.lineOpacity(), 1.0);

    data.m.deleted = true;
    row.setData(data);
    EXPECT_EQ(row.textLabel()->text(), "Deleted");
    EXPECT_TRUE(row.menuItems().isEmpty());
}

TEST(ReplyBanner, FirstLineOfOwnWords) {
    // Leading blanks of the chosen line are kept. Vertical tab, form feed and the Unicode
    // separators end lines as well, and text made of nothing but line ends gives an empty string.
    EXPECT_EQ(ThreadPane::firstLine("\n\n  two\nthree"), "  two");
    EXPECT_EQ(ThreadPane::firstLine("\u2028\u0085\vword"), "word");
    EXPECT_EQ(ThreadPane::firstLine("\r\n\f"), "");
}

TEST(MessageRowLook, AFailedMessageOffersRetryAndRemove) {
    MessageRow::Data data;
    data.m = message("local:k7", "sub-ada", "↳ Bea: lunch?\nnoon works");
    data.m.clientId = "k7";
    data.m.status = "failed";
    data.mine = true;
    data.first = true;
    data.separator = "Today";
    data.error = "Messages older than a day are not sent.";
    MessageRow row(data, Theme::standard());
    row.resize(560, row.sizeHint().height());
    // Lists rather than flags, so a signal sent twice would show. Both signals carry the client id
    // "k7", not the message id "local:k7".
    QStringList retried;
    QStringList removed;
    QObject::connect(&row, &MessageRow::retry, [&](const QString& id) { retried << id; });
    QObject::connect(&row, &MessageRow::remove, [&](const QString& id) { removed << id; });
    QStringList buttons;
    // Children are found in the order of the object tree, so the comparison below also fixes Retry
    // before Remove.
    for (QAbstractButton* button : row.findChildren<QAbstractButton*>()) {
        buttons << button->text();
        button->click();
    }
    EXPECT_EQ(buttons, (QStringList{"Retry", "Remove"}));
    EXPECT_EQ(retried, QStringList{"k7"});
    EXPECT_EQ(removed, QStringList{"k7"});
    QStringList texts;
    // The message's words are a MessageText too, so the error is looked for among several texts.
    for (const MessageText* text : row.findChildren<MessageText*>())
        texts << text->text();
    EXPECT_TRUE(texts.contains("Messages older than a day are not sent."));
    // Only "Copy": it has not reached the service.
    const auto items = row.menuItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].title, "Copy");
    quorb::test::saveToGallery(row.grab().toImage(), "messages-failed-row");

    // Without an error text the line holds only the two buttons.
    data.error.reset();
    // No event loop runs between this call and the searches below, so old widgets still attached
    // to the row and merely awaiting deletion would be found and counted.
    row.setData(data);
    texts.clear();
    for (const MessageText* text : row.findChildren<MessageText*>())
        texts << text->text();
    EXPECT_FALSE(texts.contains("Messages older than a day are not sent."));
    EXPECT_EQ(row.findChildren<QAbstractButton*>().size(), 2);
}

// A row is as tall as its words need at the width the thread gives it: no empty line under an own
// bubble's words in a wide thread, nothing cut off in a narrow one.
TEST(MessageRowLook, ItsHeightFollowsTheWidthItIsGiven) {
    const char* const texts[] = {
        "yes, after six",
        "rematch in Word Duel? I've been practising all week and I think I can beat you now"};
    for (const bool mine : {true, false}) {
        for (const char* text : texts) {
            // The narrowest width forces the long text to wrap, while the widest leaves the short
            // one plenty of spare room.
            for (const int width : {140, 300, 560, 900}) {
                // The two-string arg fills %1 and %2 in one step, and the number then takes %3, as
                // in "own yes, after six at 140".
                SCOPED_TRACE(QStringLiteral("%1 %2 at %3")
                                 .arg(mine ? "own" : "other", text)
                                 .arg(width)
                                 .toStdString());
                MessageRow::Data data;
                data.m = message("m1", mine ? "sub-ada" : "sub-bea", QString::fromUtf8(text));
                data.m.status = QStringLiteral("read");
                data.mine = mine;
                data.first = true;
                data.name = QStringLiteral("Bea");
                MessageRow row(data, Theme::standard());
                ASSERT_TRUE(row.hasHeightForWidth());
                // The height is asked for at the very width the row gets; show then applies the
                // layouts, so the children have their final geometry when measured.
                row.resize(width, row.heightForWidth(width));
                row.show();
                const MessageText* words = row.textLabel();
                // A taller label would leave an empty line under the words, a shorter one would
                // cut them off.
                EXPECT_EQ(words->height(), words->heightForWidth(words->width()));
                // The bubble holds the words and its padding, nothing more, whatever the
                // machine's fixed-width face that the prompt is set in.
                const QWidget* line = words->parentWidget();
                // Own bubbles add 14 px to the height of the words, others 6: words 20 px tall
                // make a line of 34 or 26.
                EXPECT_EQ(line->height(), words->height() + (mine ? 14 : 6));
                // The prompt stands on the words' first baseline.
                const auto* prompt = line->findChild<BaselineGlyph*>();
                // Only own messages carry a prompt, so for the others finding none is the expected
                // result.
                ASSERT_EQ(prompt != nullptr, mine);
                if (prompt) {
                    EXPECT_EQ(prompt->font(), MessageRow::promptFont());
                    // The right side is the words' first baseline: the label's top, plus its upper
                    // margin, plus the ascent of its font.
                    EXPECT_DOUBLE_EQ(prompt->y() + prompt->baseline(),
                                     words->y() + words->contentsMargins().top() +
                                         QFontMetricsF(words->font()).ascent());
                }
            }
        }
    }
}
