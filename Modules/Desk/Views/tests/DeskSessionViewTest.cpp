#include "DeskSessionView.h"

#include "AsyncTest.h"
#include "Gallery.h"
#include "LiveSession.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "ServiceStandIn.h"
#include "StandInDesk.h"
#include "StandInDeskSidebar.h"
#include "StandInSession.h"
#include "Status.h"
#include "TestHome.h"
#include "TranscriptRow.h"
#include "WindowedList.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::ManualSleep;
using quorb::test::spinUntil;

namespace {

Account ada() {
    return Account(QStringLiteral("ada"), QStringLiteral("Ada"), {}, QSet<QString>{"desk"});
}

// Without a task the record's task stays nullopt; the first test relies on that when its ended
// record must leave the subtitle empty.
DeskSession record(const QString& name, const QString& state,
                   std::optional<QString> task = std::nullopt) {
    DeskSession s;
    s.name = name;
    s.role = QStringLiteral("worker");
    s.lead = QStringLiteral("games lead");
    s.state = state;
    s.task = std::move(task);
    return s;
}

// Builds one conversation answer. With an empty state the "state" key is left out altogether
// instead of being sent as an empty text, which is how a test serves a page that says nothing
// about the state.
QJsonObject page(const QList<QJsonObject>& messages, const QString& state = {}) {
    QJsonArray list;
    for (const QJsonObject& m : messages)
        list.append(m);
    QJsonObject o{{QStringLiteral("messages"), list}, {QStringLiteral("more"), false}};
    if (!state.isEmpty())
        o.insert(QStringLiteral("state"), state);
    return o;
}

// One session's view over a live session, signed in to a fresh stand-in over real TLS.
class DeskSessionViewLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session =
            standin::signedInSession(standIn, QStringLiteral("ada"), test::TestHome::tokenFile());
    }

    // The context gets a raw pointer to the fixture's session and a callback that captures the
    // fixture, so the view must go before the fixture does. The tests keep it in a local
    // unique_ptr, which ends with the test body.
    std::unique_ptr<DeskSessionView> make(const DeskSession& s) {
        ModuleContext context(session.get(), ada(), Theme::standard(), [this] { ++signOuts; });
        auto view = std::make_unique<DeskSessionView>(s, context, nullptr, sleep.fn());
        view->resize(520, 420);
        return view;
    }

    // Takes the name as it stands percent-encoded in the path, so finding a request here also
    // shows how the view encoded it. The log adds up over a test: the first one sees 1, 2 and then
    // 3.
    QList<standin::Request> asked(const QString& encodedName) const {
        return standIn.requests(QStringLiteral("desk/api/sessions/") + encodedName +
                                QStringLiteral("/conversation"));
    }

    QHash<QString, QJsonObject>& pages() {
        return standIn.part<standin::StandInDeskSidebar>().conversations;
    }

    standin::ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    ManualSleep sleep;
    int signOuts = 0;
};

} // namespace

TEST_F(DeskSessionViewLiveTest, RefreshesUntilTheSessionHasEndedAndEncodesItsName) {
    const QString name = QStringLiteral("games: level two");
    const QString encoded = QStringLiteral("games%3A%20level%20two");
    pages()[name] = page({standin::StandInDesk::message("1", "games lead", "Make level two.")},
                         QStringLiteral("working"));
    // The record says idle while the page says working, so the status checked after the load can
    // only have come from the page.
    auto view = make(record(name, QStringLiteral("idle"), QStringLiteral("The second level.")));
    EXPECT_EQ(view->titleLabel()->text(), name);
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("The second level."));
    view->show();

    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    ASSERT_EQ(asked(encoded).size(), 1);
    EXPECT_EQ(asked(encoded)[0].query, QByteArray("limit=100"));
    EXPECT_EQ(view->timeline().size(), 1);
    EXPECT_EQ(sleep.waits, QList<double>{5});
    EXPECT_EQ(view->status()->label(), QStringLiteral("working"));
    EXPECT_TRUE(view->status()->isActive());
    EXPECT_FALSE(view->emptyLabel()->isVisible());
    view->list()->layoutNow();
    auto* row = qobject_cast<TranscriptRow*>(view->list()->rowWidget(QStringLiteral("1")));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->mine());

    // A second message arrives; a page without a state keeps the status as it was.
    pages()[name] = page({standin::StandInDesk::message("1", "games lead", "Make level two."),
                          standin::StandInDesk::message("2", "Claude", "On it.")});
    sleep.release();
    // One sleeper was also there before the release, so that alone need not tell the new sleep
    // from the old; the second request does.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1 && asked(encoded).size() == 2; }));
    EXPECT_EQ(view->timeline().size(), 2);
    EXPECT_EQ(view->status()->label(), QStringLiteral("working"));
    test::saveToGallery(view->grab().toImage(), QStringLiteral("desk-session-view"));

    // The record now says ended: one more load, then no more asking.
    view->setSession(record(name, QStringLiteral("ended")));
    EXPECT_EQ(view->status()->label(), QStringLiteral("ended"));
    EXPECT_FALSE(view->status()->isActive());
    EXPECT_TRUE(view->subtitleLabel()->text().isEmpty());
    sleep.release();
    // The view was already asleep when the record changed. Waking it brings request 3, after which
    // the loop ends without sleeping again, so the waits stay at 2.
    ASSERT_TRUE(spinUntil([&] { return !view->isRunning(); }));
    EXPECT_EQ(asked(encoded).size(), 3);
    // A count that must not change cannot be waited for, so the event loop runs for 50 ms to give
    // a stray request time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(asked(encoded).size(), 3);
    EXPECT_EQ(sleep.waits.size(), 2);
}

TEST_F(DeskSessionViewLiveTest, AnEndedSessionIsLoadedOnceAndAnEmptyOneSaysSo) {
    auto view = make(record(QStringLiteral("site: copy"), QStringLiteral("ended")));
    // Connected before show(), so that the signal of the very first load is counted.
    QSignalSpy refreshed(view.get(), &DeskSessionView::refreshed);
    view->show();
    ASSERT_TRUE(spinUntil([&] { return refreshed.count() == 1 && !view->isRunning(); }));
    EXPECT_EQ(asked(QStringLiteral("site%3A%20copy")).size(), 1);
    EXPECT_TRUE(sleep.waits.isEmpty());
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("Nothing said yet."));
    EXPECT_EQ(view->status()->label(), QStringLiteral("ended"));
    EXPECT_FALSE(view->status()->isPulsing());

    // Shown again (a window restored, the detail pane back): nothing more is asked.
    for (int i = 0; i < 2; ++i) {
        view->hide();
        view->show();
        // Checked straight after show(), before the event loop runs again, so a loop started by
        // showing would be seen.
        EXPECT_FALSE(view->isRunning());
    }
    QTest::qWait(50);
    EXPECT_EQ(asked(QStringLiteral("site%3A%20copy")).size(), 1);
    EXPECT_EQ(refreshed.count(), 1);
}

TEST_F(DeskSessionViewLiveTest, FailuresShowOnlyOverAnEmptyListAndALostSignInSignsOut) {
    const QString name = QStringLiteral("site lead");
    const QString path = QStringLiteral("desk/api/sessions/site%20lead/conversation");
    standIn.script("GET", path,
                   standin::Reply::error(500, QStringLiteral("boom"), QStringLiteral("It broke.")),
                   1);
    auto view = make(record(name, QStringLiteral("working")));
    view->show();
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    ASSERT_TRUE(view->error().has_value());
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), *view->error());
    EXPECT_NE(view->emptyLabel()->text(), QStringLiteral("Nothing said yet."));

    // The next load succeeds with nothing said: the error goes.
    sleep.release();
    // The number of waits tells the rounds apart, and the sleeper shows that this round has been
    // worked through.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1 && sleep.waits.size() == 2; }));
    EXPECT_FALSE(view->error());
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("Nothing said yet."));

    // Messages come, then a failure: the transcript stays and no text covers it.
    pages()[name] = page({standin::StandInDesk::message("1", "Claude", "Hello.")});
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return sleep.waits.size() == 3 && sleep.waiting == 1; }));
    standIn.script("GET", path,
                   standin::Reply::error(500, QStringLiteral("boom"), QStringLiteral("It broke.")),
                   1);
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return sleep.waits.size() == 4 && sleep.waiting == 1; }));
    EXPECT_TRUE(view->error().has_value());
    EXPECT_EQ(view->timeline().size(), 1);
    EXPECT_FALSE(view->emptyLabel()->isVisible());

    // A lost sign-in signs out, shows nothing and the loop goes on.
    standIn.script("GET", path,
                   standin::Reply::error(401, QStringLiteral("not_signed_in"),
                                         QStringLiteral("Sign in again.")),
                   1);
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return signOuts == 1 && sleep.waiting == 1; }));
    EXPECT_EQ(view->timeline().size(), 1);

    // Going away cancels the wait; nothing more is asked.
    const int before = int(standIn.requests(path).size());
    // The view is destroyed while its sleep is still pending, so the loop has to end in the middle
    // of a wait.
    view.reset();
    QTest::qWait(50);
    EXPECT_EQ(int(standIn.requests(path).size()), before);
}

TEST(DeskSessionView, OfflineShowsTheTwoSampleMessages) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    ModuleContext context(&session, ada(), Theme::standard(), [] {});
    DeskSessionView view(record(QStringLiteral("games lead"), QStringLiteral("working")), context,
                         nullptr, sleep.fn());
    view.resize(480, 360);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    ASSERT_EQ(view.timeline().size(), 2);
    EXPECT_EQ(view.timeline().messages()[0].text, QStringLiteral("Make the second level."));
    EXPECT_EQ(view.timeline().messages()[1].speaker, QStringLiteral("Claude"));
    // The record says working, so "ready" has come with the sample conversation.
    EXPECT_EQ(view.status()->label(), QStringLiteral("ready"));
    view.list()->layoutNow();
    EXPECT_EQ(view.list()->keys(), (QStringList{"1", "2"}));
    test::saveToGallery(view.grab().toImage(), QStringLiteral("desk-session-view-offline"));
}
