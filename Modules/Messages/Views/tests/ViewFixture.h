#pragma once

// A Messages screen over a model on the live session against a fresh stand-in. The test drives
// the sync loop itself: the model's waits only move a fake wall clock forward.

#include "AsyncTest.h"
#include "ComposeActivity.h"
#include "LiveSession.h"
#include "MessagesModel.h"
#include "MessagesRoute.h"
#include "MessagesView.h"
#include "ServiceStandIn.h"
#include "SocialCalls.h"
#include "StandInMessages.h"
#include "StandInSession.h"
#include "TestHome.h"
#include "Theme.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace quorb::messages::test {

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        quorb::test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session = standin::signedInSession(standIn, QStringLiteral("ada"),
                                           quorb::test::TestHome::path() +
                                               QStringLiteral("/data/quorb/session"));
        clock = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }
    // The view goes first, while the session, route and drafts it was built on still exist.
    void TearDown() override { view.reset(); }

    standin::StandInMessages& social() { return standIn.part<standin::StandInMessages>(); }

    // Makes the screen (not shown).
    void makeView() {
        MessagesModel::Environment env;
        env.now = [this] { return clock; };
        env.sleep = [this](double seconds, CancelToken) -> QCoro::Task<void> {
            // A wait of 25 adds 25 to the clock and returns at once, after asking stopWhen whether
            // the loop should end.
            clock += seconds;
            if (stopWhen && stopWhen())
                stop.cancel();
            co_return;
        };
        env.isActive = [] { return true; };
        env.openUrl = [](const QUrl&) {};
        env.origin = ServiceOrigin::parse(standIn.hostAndPort());
        auto model = std::make_unique<MessagesModel>(
            SocialCalls::from(session.get()), [] {}, false, env);
        view = std::make_unique<MessagesView>(std::move(model), route, &drafts, Theme::standard(),
                                              MessagesView::Options{false, "quorb.example"});
        view->resize(1000, 700);
    }
    MessagesModel& model() { return view->model(); }

    // Runs `n` sync cycles, then draws the screen.
    bool cycles(int n) {
        // A cancelled token stays cancelled, so each call needs a new one.
        stop = CancelToken();
        int started = 0;
        // NaN differs from every value, so the first wait always counts as a cycle; later ones
        // count only when due() has changed. With n = 2 and due times 10, 10, 15 seen at three
        // waits, the third one cancels.
        double due = std::numeric_limits<double>::quiet_NaN();
        stopWhen = [this, n, started, due]() mutable {
            if (model().due() != due) {
                due = model().due();
                ++started;
            }
            return started >= n;
        };
        const auto outcome = quorb::test::runAsync(model().run(stop));
        view->refresh();
        return outcome.ok();
    }

    standin::ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    MessagesRoute route;
    ComposeActivity drafts;
    double clock = 0;
    std::function<bool()> stopWhen;
    CancelToken stop;
    std::unique_ptr<MessagesView> view;
};

} // namespace quorb::messages::test
