/*
 * Drives AppModel through its phases on a scripted session, with every effect and wait written to
 * one log, so that the order of what happened can be compared as plain text. A test queues the
 * session's answers first, then calls start(), load() or signOut(), and spins the event loop until
 * the expected phase arrives. Held answers stay back until release(), which lets a test act in the
 * middle of a fetch. Waits are recorded and end at once, so long retry delays cost no time.
 */
#include "AppModel.h"
#include "AsyncTest.h"
#include "ScriptedSession.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace quorb;
using quorb::test::ScriptedSession;
using quorb::test::spinUntil;
using Kind = AppModel::Phase::Kind;

namespace {

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a kind is added.
QString name(Kind kind) {
    switch (kind) {
    case Kind::signedIn:
        return QStringLiteral("signedIn");
    case Kind::checking:
        return QStringLiteral("checking");
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::signedOut:
        return QStringLiteral("signedOut");
    }
    return {};
}

// A model on a scripted session whose effects and waits are written into one log.
struct AppModelFixture {
    // Declared before the model and so destroyed after it: an effect that runs while the model
    // goes away still has a log to write to.
    QStringList log;
    std::vector<double> waits;
    // Owned by the model once the constructor has run; the pointer is valid only as long as the
    // model lives.
    ScriptedSession* session = new ScriptedSession;
    std::unique_ptr<AppModel> model;

    // The effects capture this, so a fixture must stay at the address where it was built.
    AppModelFixture() {
        AppModel::Effects effects;
        effects.menuBar = [this](const AppModel::Phase& p) { log << "menuBar " + name(p.kind()); };
        effects.signedOut = [this] { log << "modules signedOut"; };
        effects.startSocialWatch = [this](QuorbSession& s) {
            log << (&s == session ? "watch start" : "watch start on another session");
        };
        effects.stopSocialWatch = [this] { log << "watch stop"; };
        effects.socialCount = [this](int n) { log << QStringLiteral("count %1").arg(n); };
        // Cancellation is checked before anything is recorded, so a cancelled wait leaves no entry
        // in waits or log.
        auto sleep = [this](double seconds, CancelToken cancel) -> QCoro::Task<void> {
            cancel.throwIfCancelled();
            waits.push_back(seconds);
            log << QStringLiteral("sleep %1").arg(seconds);
            co_return;
        };
        model = std::make_unique<AppModel>(std::unique_ptr<QuorbSession>(session),
                                           std::move(effects), sleep);
    }

    // Empties the log as it returns it, so the next check sees only what happened since this one.
    QStringList take() { return std::exchange(log, {}); }
};

// Compared as a whole list, so the order counts as much as the entries.
const QStringList signedOutEffects = {"menuBar signedOut", "modules signedOut", "watch stop",
                                      "count 0"};

} // namespace

TEST(AppModel, EveryPhaseChangeRunsItsEffectsInOrder) {
    AppModelFixture f;
    EXPECT_TRUE(f.model->phase().is(Kind::checking));
    EXPECT_TRUE(f.log.isEmpty()) << "the initial phase runs no effects";

    f.model->start();
    EXPECT_EQ(f.take(), signedOutEffects);

    // Signing out again while signed out runs every signed-out effect again.
    f.model->signOut();
    EXPECT_EQ(f.take(), signedOutEffects);

    // Holding the answer keeps the model in loading, so that phase's effects can be read apart
    // from those of signing in.
    f.session->answer(ScriptedSession::account("ada"), /*held=*/true);
    f.model->load();
    // Loading stops the watch and clears the count, but does not tell the modules of a sign-out.
    EXPECT_EQ(f.take(), (QStringList{"menuBar loading", "watch stop", "count 0"}));

    f.session->release();
    ASSERT_TRUE(spinUntil([&] { return f.model->phase().is(Kind::signedIn); }));
    EXPECT_EQ(f.take(), (QStringList{"menuBar signedIn", "watch start"}));
    EXPECT_EQ(f.model->phase().account()->username, "ada");
}

TEST(AppModel, OfflineSwitch) {
    // Either switch is enough, and each must match exactly: "--mock" with the variable at "0" is
    // still wanted, while "01" or "--mock=1" alone is not.
    const struct {
        QStringList arguments;
        const char* mock; // nullptr: the variable is not set
        bool wanted;
    } cases[] = {
        {{"quorb", "--mock"}, nullptr, true},
        {{"quorb", "--mock=1"}, nullptr, false},
        {{"quorb", "-mock"}, nullptr, false},
        {{"quorb"}, "1", true},
        {{"quorb"}, "true", false},
        {{"quorb"}, "01", false},
        {{"quorb"}, "", false},
        {{"quorb"}, " 1", false},
        {{"quorb"}, nullptr, false},
        {{"quorb", "--mock"}, "0", true},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        if (c.mock)
            environment.insert(QStringLiteral("QUORB_MOCK"), QString::fromUtf8(c.mock));
        EXPECT_EQ(AppModel::wantsMock(c.arguments, environment), c.wanted)
            << c.arguments.join(' ').toStdString() << " QUORB_MOCK=" << (c.mock ? c.mock : "-");
    }
}

TEST(AppModel, StartLoadsOnlyWithAStoredTokenAndOnlyOnce) {
    AppModelFixture f;
    f.session->token = true;
    f.session->answer(ScriptedSession::account("ada"));
    f.model->start();
    ASSERT_TRUE(spinUntil([&] { return f.model->phase().is(Kind::signedIn); }));

    f.model->start();
    EXPECT_TRUE(f.model->phase().is(Kind::signedIn));
    EXPECT_EQ(f.session->fetches, 1);
}

TEST(AppModel, FailedFetchesShowTheLatestErrorAndBackOffToThirtySeconds) {
    AppModelFixture f;
    // With the noAccess below this makes seven failures, hence seven waits: the delay doubles from
    // 1 to 16, and the next step, 32, is capped at 30.
    for (int i = 0; i < 6; ++i)
        f.session->fail(QuorbError::server(QStringLiteral("down %1").arg(i)));
    f.session->fail(QuorbError::noAccess());
    f.session->answer(ScriptedSession::account("ada"));
    f.model->load();
    ASSERT_TRUE(spinUntil([&] { return f.model->phase().is(Kind::signedIn); }));

    EXPECT_EQ(f.waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30}));
    EXPECT_EQ(f.model->loadError(), std::nullopt);
    EXPECT_EQ(f.session->logouts, 0) << "noAccess is retried, not signed out";
}

TEST(AppModel, TheLoadingErrorIsSetBeforeTheFirstWait) {
    AppModelFixture f;
    std::optional<QString> errorAtFirstWait;
    f.session->fail(QuorbError::noAccess());
    // Reads the error only while no wait is recorded. Were it set after the sleep, waits would
    // already hold 1 and the optional would stay empty.
    QObject::connect(f.model.get(), &AppModel::loadErrorChanged, [&] {
        if (f.waits.empty())
            errorAtFirstWait = f.model->loadError();
    });
    f.model->load();
    // The second fetch follows the first wait, so by now both the error and the wait are on
    // record.
    ASSERT_TRUE(spinUntil([&] { return f.session->fetches == 2; }));
    EXPECT_EQ(errorAtFirstWait, QStringLiteral("This account doesn't have access to this."));
    EXPECT_EQ(f.waits, std::vector<double>{1});
    EXPECT_TRUE(f.model->phase().is(Kind::loading));
}

TEST(AppModel, NotSignedInDuringLoadingSignsOut) {
    AppModelFixture f;
    f.session->token = true;
    f.session->fail(QuorbError::notSignedIn());
    f.model->start();
    ASSERT_TRUE(spinUntil([&] { return f.model->phase().is(Kind::signedOut); }));
    EXPECT_EQ(f.session->logouts, 1);
    EXPECT_FALSE(f.session->hasSession());
    EXPECT_TRUE(f.waits.empty());
    const QStringList log = f.take();
    // The log also holds the effects of loading, so only its last four entries are compared.
    EXPECT_EQ(log.mid(log.size() - signedOutEffects.size()), signedOutEffects);
}

TEST(AppModel, StaleOutcomesAreIgnored) {
    // A fetch that succeeds after a sign-out leaves the user signed out.
    {
        AppModelFixture f;
        f.session->answer(ScriptedSession::account("ada"), /*held=*/true);
        f.model->load();
        f.model->signOut();
        f.take();
        f.session->release();
        // The phase is signedOut already and cannot show that the late answer came, so the
        // session's own counter is awaited. The extra event pass then gives the model its chance
        // to react wrongly.
        ASSERT_TRUE(spinUntil([&] { return f.session->answered == 1; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.model->phase().is(Kind::signedOut));
        EXPECT_TRUE(f.log.isEmpty()) << f.log.join(", ").toStdString();
    }
    // An older load that fails with notSignedIn after a newer one started does not sign out,
    // and only the newer load's account lands.
    {
        AppModelFixture f;
        // Answers are used in the order queued: the older load gets the failure, the newer one the
        // account.
        f.session->fail(QuorbError::notSignedIn(), /*held=*/true);
        f.session->answer(ScriptedSession::account("newer"), /*held=*/true);
        f.model->load();
        f.model->load();
        f.session->release(); // both fetches answer
        ASSERT_TRUE(spinUntil([&] { return f.model->phase().is(Kind::signedIn); }));
        EXPECT_EQ(f.model->phase().account()->username, "newer");
        EXPECT_EQ(f.session->logouts, 0);
    }
}

TEST(AppModel, SignOutClearsTheErrorAndForgetsTheSession) {
    AppModelFixture f;
    f.session->token = true;
    f.session->fail(QuorbError::server(QStringLiteral("down")));
    f.model->start();
    ASSERT_TRUE(spinUntil([&] { return f.model->loadError().has_value(); }));
    f.model->signOut();
    EXPECT_TRUE(f.model->phase().is(Kind::signedOut));
    EXPECT_EQ(f.model->loadError(), std::nullopt);
    EXPECT_EQ(f.session->logouts, 1);
}

TEST(AppModel, StartWaitsUntilTheStoredSessionIsRead) {
    for (const bool stored : {true, false}) {
        AppModelFixture f;
        f.session->reading = true;
        f.session->token = stored;
        f.session->answer(ScriptedSession::account("ada"));
        f.model->start();
        // A second start() during the read must not lead to a second fetch, which the count below
        // checks.
        f.model->start();
        EXPECT_TRUE(f.model->phase().is(Kind::checking)) << stored;
        f.session->finishReading();
        EXPECT_TRUE(spinUntil([&] {
            return f.model->phase().is(stored ? Kind::signedIn : Kind::signedOut);
        })) << stored;
        EXPECT_EQ(f.session->fetches, stored ? 1 : 0);
    }
    // The model going away while the session is read ends the wait quietly.
    AppModelFixture f;
    f.session->reading = true;
    f.model->start();
    // Destroys the session too, while its read is still pending. There is nothing to compare: the
    // test passes if this neither crashes nor hangs.
    f.model.reset();
}
