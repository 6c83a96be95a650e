#include "DeskCompletions.h"
#include "DraftInsert.h"

#include "AsyncTest.h"
#include "LiveSession.h"
#include "ManualSleep.h"
#include "ServiceStandIn.h"
#include "StandInDesk.h"
#include "StandInSession.h"
#include "TestHome.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::ManualSleep;
using quorb::test::spinUntil;

TEST(DraftInsert, SpacesTheReferenceFromWhatStandsBeforeTheCaret) {
    const QString ref = QStringLiteral("@/up/a.png ");
    struct Case {
        QString draft;
        qsizetype caret;
        QString draftAfter;
        qsizetype caretAfter;
    };
    // The reference is 11 characters long, its closing space included. After "look" a space is
    // added first, so the caret lands at 4 + 1 + 11 = 16. In "look at this" the draft's own space
    // stays too, which leaves two in a row.
    const QList<Case> cases{
        {"", 0, "@/up/a.png ", 11},
        {"look", 4, "look @/up/a.png ", 16},
        {"look ", 5, "look @/up/a.png ", 16},
        {"look\n", 5, "look\n@/up/a.png ", 16},
        {"look at this", 4, "look @/up/a.png  at this", 16},
        {"look", 99, "look @/up/a.png ", 16}, // a caret past the end stands at the end
        {"look", 0, "@/up/a.png look", 11},
        {"tab\t", 4, "tab\t @/up/a.png ", 16}, // only a space or a line feed counts
    };
    for (const Case& c : cases) {
        const auto [draft, caret] = insertAtCaret(c.draft, c.caret, ref);
        EXPECT_EQ(draft, c.draftAfter) << c.draft.toStdString();
        EXPECT_EQ(caret, c.caretAfter) << c.draft.toStdString();
    }
}

namespace {

// In "plugin:debug" the letters "de" occur only after the colon, so finding it with "/de" shows
// that a match need not begin at the start of the name.
QList<DeskSkill> skills() {
    return {{QStringLiteral("deploy"), QStringLiteral("Ship it."), QStringLiteral("personal")},
            {QStringLiteral("plugin:debug"), QStringLiteral("Find the bug."),
             QStringLiteral("plugin")}};
}

// Completions over the live client, against a fresh stand-in over real TLS; the debounce
// waits on a sleep the test lets go.
class DeskCompletionsTest : public ::testing::Test {
protected:
    // The order matters: the home is emptied before the token file is used, and the service must
    // be running before a session can sign in to it.
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session =
            standin::signedInSession(standIn, QStringLiteral("ada"), test::TestHome::tokenFile());
        standIn.part<standin::StandInDesk>().paths =
            QStringList{"src/", "src/app.ts", "src/main.c", "src/make/", "README.md"};
        completions = std::make_unique<DeskCompletions>(DeskAPI::forSession(*session), sleep.fn());
    }

    // The queries the service was asked, in order.
    QStringList asked() const {
        // The first two characters of the query string are cut off, and percent-decoding restores
        // characters such as the slash in "src/m".
        QStringList out;
        for (const standin::Request& r : standIn.requests(QStringLiteral("desk/api/paths")))
            out.append(QUrl::fromPercentEncoding(r.query.mid(2)));
        return out;
    }

    QStringList inserts() const {
        QStringList out;
        for (const CompletionItem& item : completions->items())
            out.append(item.insert);
        return out;
    }

    // The caret goes to the end of the draft. Tests that need it elsewhere call update themselves.
    void type(const QString& draft, bool editing = true) {
        completions->update(draft, draft.size(), editing);
    }

    // Members are destroyed in reverse order, so completions goes first, while the sleep, the
    // session and the service it works with still exist.
    standin::ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    ManualSleep sleep;
    std::unique_ptr<DeskCompletions> completions;
};

} // namespace

TEST_F(DeskCompletionsTest, TypingOnCancelsThePendingLookupAndOnlyTheLastQueryIsAsked) {
    type(QStringLiteral("see @s"));
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    // The debounce asks for 0.12 seconds, but the time never has to pass: the wait ends by release
    // or by cancellation.
    EXPECT_EQ(sleep.waits, QList<double>{0.12});
    type(QStringLiteral("see @sr"));
    // The first wait ended with its cancellation; only the second one is left.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1 && sleep.waits.size() == 2; }));
    EXPECT_TRUE(completions->items().isEmpty());
    // Until this call no lookup has passed its debounce, which is why "s" never reaches the
    // service.
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return !completions->items().isEmpty(); }));
    EXPECT_EQ(asked(), QStringList{"sr"});
    EXPECT_EQ(inserts(), (QStringList{"src/", "src/app.ts", "src/main.c", "src/make/"}));
}

TEST_F(DeskCompletionsTest, AStaleAnswerIsNeverShown) {
    sleep.instant = true;
    // The answer for "src/m" comes late; by then the query is "src/ma".
    standIn.script("GET", QStringLiteral("desk/api/paths"),
                   standin::Reply::json(QJsonObject{{QStringLiteral("paths"),
                                                     QJsonArray{QStringLiteral("src/mistaken")}}})
                       .after(200));
    type(QStringLiteral("@src/m"));
    // Typing on before the request has arrived could cancel it early, and then there would be no
    // late answer to test.
    ASSERT_TRUE(spinUntil([&] { return asked().size() == 1; }));
    type(QStringLiteral("@src/ma"));
    // Results of the previous query are not reused while the new one is asked.
    EXPECT_TRUE(completions->items().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !completions->items().isEmpty(); }));
    EXPECT_EQ(inserts(), (QStringList{"src/main.c", "src/make/"}));
    // This outlasts the 200 ms delay of the scripted reply, so a stale "src/mistaken" would have
    // had time to appear.
    QTest::qWait(300);
    EXPECT_EQ(completions->found()->query, QStringLiteral("src/ma"));
    EXPECT_EQ(inserts(), (QStringList{"src/main.c", "src/make/"}));

    // The caret leaves the "@" word: the answer is dropped and the list closes.
    completions->update(QStringLiteral("@src/ma plain"), 13, true);
    EXPECT_FALSE(completions->found());
    EXPECT_TRUE(completions->items().isEmpty());
}

TEST_F(DeskCompletionsTest, AcceptingAFolderLeavesNoSpaceAndLooksUpInsideIt) {
    sleep.instant = true;
    QSignalSpy accepted(completions.get(), &DeskCompletions::accepted);
    // This puts the caret behind "more". The update that follows moves it to 8, directly after
    // "@sr", since "open " takes 5 characters and the word 3.
    type(QStringLiteral("open @sr and more"));
    completions->update(QStringLiteral("open @sr and more"), 8, true);
    ASSERT_TRUE(spinUntil([&] { return completions->items().size() == 4; }));
    completions->accept(3); // src/make/
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted[0][0].toString(), QStringLiteral("open @src/make/ and more"));
    // The caret stands right behind the folder's slash: 5 characters for "open " and 10 for
    // "@src/make/".
    EXPECT_EQ(accepted[0][1].value<qsizetype>(), 15);
    // Accepting the folder is enough to start the next lookup; the test sends no further update.
    ASSERT_TRUE(spinUntil([&] { return asked().contains(QStringLiteral("src/make/")); }));

    // A file gets one space; the one already following the word is absorbed.
    type(QStringLiteral("@READ"));
    ASSERT_TRUE(spinUntil([&] { return completions->items().size() == 1; }));
    // Return is reported as handled and accepts the selected item, here the only one.
    EXPECT_TRUE(completions->key(Qt::Key_Return));
    EXPECT_EQ(accepted.last()[0].toString(), QStringLiteral("@README.md "));
}

TEST_F(DeskCompletionsTest, KeysWrapEscapeClosesAndFocusIsNeeded) {
    completions->setSkills(skills());
    // Without keyboard focus there is no list.
    type(QStringLiteral("/de"), false);
    EXPECT_TRUE(completions->items().isEmpty());
    // False means that the key was not used, so it remains available to the text field.
    EXPECT_FALSE(completions->key(Qt::Key_Down));

    type(QStringLiteral("/"));
    const int n = int(completions->items().size());
    ASSERT_EQ(n, 2 + 8); // both skills, then the eight built-in commands
    // The selection starts at the first item, so Up wraps round to the last and Down comes back to
    // 0.
    EXPECT_TRUE(completions->key(Qt::Key_Up));
    EXPECT_EQ(completions->selected(), n - 1);
    EXPECT_TRUE(completions->key(Qt::Key_Down));
    EXPECT_EQ(completions->selected(), 0);

    // After other text only skills come; the list shrank under a high selection.
    completions->key(Qt::Key_Up);
    completions->update(QStringLiteral("/"), 1, true);
    // The same draft and caret again leave the selection alone. It stands at 9 of 10 items, which
    // makes the next, shorter list a real test.
    EXPECT_EQ(completions->selected(), n - 1);
    type(QStringLiteral("x /de"));
    EXPECT_EQ(inserts(), (QStringList{"/deploy", "/plugin:debug"}));
    // Only two items are left, so an index of 9 would point past the end; the selection returns to
    // the first.
    EXPECT_EQ(completions->selected(), 0);

    EXPECT_TRUE(completions->key(Qt::Key_Escape));
    EXPECT_TRUE(completions->items().isEmpty());
    EXPECT_FALSE(completions->key(Qt::Key_Tab));
    // Escape closes the list for the text as it stood; typing another letter opens it again.
    type(QStringLiteral("x /dep"));
    EXPECT_EQ(inserts(), QStringList{"/deploy"});
    EXPECT_EQ(completions->selected(), 0);
    EXPECT_TRUE(completions->key(Qt::Key_Tab));
    EXPECT_EQ(completions->items().size(), 0); // "/deploy " is a finished word
}

TEST_F(DeskCompletionsTest, AFailedLookupShowsNothingAndTheNextQueryTriesAgain) {
    sleep.instant = true;
    standIn.script("GET", QStringLiteral("desk/api/paths"),
                   standin::Reply::error(500, QStringLiteral("boom"), QStringLiteral("No.")));
    type(QStringLiteral("@s"));
    // An empty list proves nothing here, because it is empty before the lookup too. That found()
    // holds a value shows that the failed lookup has been dealt with.
    ASSERT_TRUE(spinUntil([&] { return completions->found().has_value(); }));
    EXPECT_TRUE(completions->items().isEmpty());
    type(QStringLiteral("@sr"));
    ASSERT_TRUE(spinUntil([&] { return !completions->items().isEmpty(); }));
    // The scripted error serves one request only, and the second query gets the usual answer.
    EXPECT_EQ(asked(), (QStringList{"s", "sr"}));
}

TEST_F(DeskCompletionsTest, AtMostSixtyItems) {
    sleep.instant = true;
    QStringList many;
    // The names run from f0 to f74. The first sixty are kept in the order given, so the last one
    // shown is f59.
    for (int i = 0; i < 75; ++i)
        many.append(QStringLiteral("f%1").arg(i));
    standIn.part<standin::StandInDesk>().paths = many;
    type(QStringLiteral("@f"));
    ASSERT_TRUE(spinUntil([&] { return !completions->items().isEmpty(); }));
    EXPECT_EQ(completions->items().size(), DeskCompletions::maxItems);
    EXPECT_EQ(completions->items().last().insert, QStringLiteral("f59"));
}
