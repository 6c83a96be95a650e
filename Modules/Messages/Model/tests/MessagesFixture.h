/*
 * Runs the model's sync loop in simulated time against a local service. SetUp signs ada in, makes
 * her a friend of bea and looks up their conversation; makeModel then builds the model over that
 * session with the hooks from environment(). The sleep hook drives the rest: it moves the clock,
 * records the interval in waits and asks stopWhen whether to cancel the run, so runUntil and
 * cycles stop the loop at an exact wait. A test calls makeModel before it runs a cycle.
 */
#pragma once

// A Messages model over the live session against a fresh stand-in, with a wall clock that only
// the model's own waits move forward.

#include "AsyncTest.h"
#include "LiveSession.h"
#include "MessagesModel.h"
#include "QuorbError.h"
#include "ServiceStandIn.h"
#include "SocialCalls.h"
#include "StandInMessages.h"
#include "StandInSession.h"
#include "StandInSocial.h"
#include "TestHome.h"

#include <QDateTime>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorb::messages::test {

class MessagesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        quorb::test::TestHome::reset();
        ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
        session = standin::signedInSession(standIn, QStringLiteral("ada"),
                                           quorb::test::TestHome::path() +
                                               QStringLiteral("/data/quorb/session"));
        social().befriend("ada", "bea");
        chat = social().conversation("ada", "bea");
        clock = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }

    standin::StandInMessages& social() { return standIn.part<standin::StandInMessages>(); }
    standin::StandInSocial& feed() { return standIn.part<standin::StandInSocial>(); }

    MessagesModel::Environment environment() {
        MessagesModel::Environment env;
        env.now = [this] { return clock; };
        env.sleep = [this](double seconds, CancelToken) -> QCoro::Task<void> {
            clock += seconds;
            // A wait slept in slices is noted once, by its due time. The clock has already moved
            // here, so the step is added back: due at 110, slept from 100 by 1, gives 110 - 101 +
            // 1 = 10.
            if (model && model->due() != lastDue) {
                lastDue = model->due();
                waits.append(lastDue - clock + seconds);
            }
            if (stopWhen && stopWhen())
                stop.cancel();
            co_return;
        };
        env.isActive = [this] { return active; };
        env.openUrl = [this](const QUrl& url) { opened.append(url); };
        env.origin = ServiceOrigin::parse(standIn.hostAndPort());
        return env;
    }

    void makeModel(bool persist = true) {
        model = std::make_unique<MessagesModel>(
            SocialCalls::from(session.get()), [this] { ++signedOut; }, persist, environment());
    }

    // Runs the sync loop until `until` holds at the start of a wait (or the loop ends).
    quorb::test::Outcome<void> runUntil(std::function<bool()> until) {
        stop = CancelToken();
        stopWhen = std::move(until);
        return quorb::test::runAsync(model->run(stop));
    }
    // Runs `n` sync cycles.
    quorb::test::Outcome<void> cycles(int n) {
        int started = 0;
        double due = std::numeric_limits<double>::quiet_NaN();
        // Counts distinct due times, so slices of one wait make one cycle; NaN equals nothing, so
        // the first wait counts. The state is captured by value because stopWhen keeps the
        // predicate after this method returns.
        return runUntil([this, n, started, due]() mutable {
            if (model->due() != due) {
                due = model->due();
                ++started;
            }
            return started >= n;
        });
    }

    int count(const QString& path) const { return int(standIn.requests(path).size()); }
    // Returns void because ASSERT_TRUE needs that; a failure leaves this helper, not the calling
    // test.
    template <class T> void await(QCoro::Task<T> task) {
        auto outcome = quorb::test::runAsync(std::move(task));
        ASSERT_TRUE(outcome.ok());
    }

    standin::ServiceStandIn standIn;
    std::unique_ptr<LiveSession> session;
    QString chat;
    double clock = 0;
    bool active = true;
    int signedOut = 0;
    QList<QUrl> opened;
    QList<double> waits;
    double lastDue = std::numeric_limits<double>::quiet_NaN();
    std::function<bool()> stopWhen;
    CancelToken stop;
    // Declared last and so destroyed first: its hooks use the fields above.
    std::unique_ptr<MessagesModel> model;
};

} // namespace quorb::messages::test
