/*
 * Drives the sign-in view through real key presses and clicks, from the two-field form through a
 * held login to the approval code and its polling. A Screen joins a session, a model and the view,
 * and the tests read the view's widgets and the model's phase. Time is under the tests' control:
 * each poll wait stays held until released, so a test steps the polling one answer at a time.
 * Results arrive through the event loop, so tests spin until a state shows before checking it. The
 * session's answers have to be set before the sign-in that reads them.
 */
#include "SignInView.h"
#include "AppModel.h"
#include "AsyncTest.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "ScriptedSession.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::ManualSleep;
using quorb::test::ScriptedSession;
using quorb::test::spinUntil;
using Kind = AppModel::Phase::Kind;

namespace {

// A sign-in screen on a session, with its login wait (offline session) and its approval poll
// waits held until the test lets them go.
struct Screen {
    // Declared before the model and the view, so it is built first and destroyed last: the view
    // gets its wait function from here.
    ManualSleep polls;
    AppModel model;
    SignInView view;

    // The session moves into the model. Tests that script it keep a raw pointer from before the
    // move, which they may use while the Screen lives.
    explicit Screen(std::unique_ptr<QuorbSession> session)
        : model(std::move(session), {})
        , view(model, Theme::standard(), polls.fn()) {
        // isVisible() is true just for widgets whose parents are shown too, so the visibility
        // checks below depend on this.
        view.show();
    }
    // The session waits through the caller's object, so tests declare that wait before the Screen
    // and it outlives the session.
    static std::unique_ptr<QuorbSession> offline(ManualSleep& wait) {
        return std::make_unique<MockSession>(QSet<QString>{"desk"}, wait.fn());
    }

    // These lookups go by object name and return null when none matches, so renaming a widget in
    // the view breaks the tests at the first use.
    QLineEdit* username() { return view.findChild<QLineEdit*>("username"); }
    QLineEdit* password() { return view.findChild<QLineEdit*>("password"); }
    QPushButton* button() { return view.findChild<QPushButton*>("signIn"); }
    QLabel* code() { return view.findChild<QLabel*>("code"); }
    QLabel* error() { return view.findChild<QLabel*>("error"); }
    // Both halves count: the code must be showing and the form must be gone, so a screen with both
    // at once does not pass.
    bool approvalShown() { return code()->isVisible() && !username()->isVisible(); }

    // Emptying both fields first makes repeated calls independent. The text then goes in as key
    // events, so the view sees edits as it would from a user.
    void type(const QString& user, const QString& pass) {
        username()->clear();
        password()->clear();
        QTest::keyClicks(username(), user);
        QTest::keyClicks(password(), pass);
    }
    // Lets the held poll wait go and waits until its answer was handled: the next wait began,
    // the code went, or the model moved on.
    void pollOnce() {
        // Counted before the release, so that a next wait that begins at once is still noticed:
        // with one wait so far, the second makes the size 2 and ends the spin.
        const qsizetype before = polls.waits.size();
        polls.release();
        spinUntil([&] {
            return polls.waits.size() > before || !view.code() || !model.phase().is(Kind::checking);
        });
    }
};

} // namespace

TEST(SignInView, TheButtonAndReturnNeedBothFieldsAndNoRequestInFlight) {
    ManualSleep loginWait;
    Screen s(Screen::offline(loginWait));
    EXPECT_EQ(s.view.findChildren<QLabel*>().first()->text(), "quorb");

    const struct {
        const char *user, *pass;
        bool enabled;
    } cases[] = {{"", "", false},
                 {"ada", "", false},
                 {"", "pw", false},
                 {"ada", "pw", true},
                 {" ", "pw", true}};
    for (const auto& c : cases) {
        s.type(c.user, c.pass);
        EXPECT_EQ(s.button()->isEnabled(), c.enabled) << c.user << "/" << c.pass;
        QTest::keyClick(s.password(), Qt::Key_Return);
        // Read straight after the key press, with no spin: the view has to turn busy while it
        // handles the key. The login itself stays held by loginWait.
        EXPECT_EQ(s.view.isBusy(), c.enabled) << c.user << "/" << c.pass;
        if (c.enabled)
            break;
    }

    // Busy: the button says so and nothing starts a second request.
    EXPECT_EQ(s.button()->text(), "Signing in…");
    EXPECT_FALSE(s.button()->isEnabled());
    QTest::keyClick(s.password(), Qt::Key_Return);
    QTest::keyClick(s.username(), Qt::Key_Return);
    // One wait means one login reached the session; the two Return presses above added none.
    EXPECT_EQ(loginWait.waits.size(), 1);

    loginWait.release();
    ASSERT_TRUE(spinUntil([&] { return s.model.phase().is(Kind::signedIn); }));
    EXPECT_TRUE(s.password()->text().isEmpty());
    EXPECT_FALSE(s.view.isBusy());
    EXPECT_EQ(s.button()->text(), "Sign in");
}

// The faces the screen really gets, not the ones it asks for: a missing instance would fall
// back to another family without a word.
TEST(SignInView, TheTitleAndCodeAreSetInTheirOwnFaces) {
    auto* session = new ScriptedSession;
    session->loginResult = LoginResult::pending(QStringLiteral("QX7K2M"));
    Screen s{std::unique_ptr<QuorbSession>(session)};
    s.type("ada", "pw");
    // Started by a direct call, since this test is about fonts and not about input.
    s.view.signIn();
    ASSERT_TRUE(spinUntil([&] { return s.approvalShown(); }));

    // Finds a label by its exact text, first match first; null tells the caller that no label
    // carries it.
    const auto labelWith = [&](const QString& text) -> QLabel* {
        for (auto* label : s.view.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    const struct {
        QString text, family;
        int size;
    } cases[] = {{"quorb", "Archivo 850 112", 40}, {"Waiting for approval", "Archivo 760 112", 15}};
    for (const auto& c : cases) {
        QLabel* label = labelWith(c.text);
        ASSERT_NE(label, nullptr) << c.text.toStdString();
        EXPECT_EQ(label->fontInfo().family(), c.family) << c.text.toStdString();
        EXPECT_EQ(label->fontInfo().pixelSize(), c.size) << c.text.toStdString();
    }
    const QFontInfo code = s.code()->fontInfo();
    // Measured, not QFontInfo::fixedPitch(): fontconfig leaves some monospaced faces unmarked.
    const QFontMetrics metrics(s.code()->font());
    // A narrow and a wide letter take the same advance just when the face is monospaced.
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')))
        << code.family().toStdString();
    EXPECT_EQ(code.pixelSize(), 30);
    EXPECT_GE(code.weight(), int(QFont::DemiBold));
}

TEST(SignInView, AFailedSignInShowsItsTextAndKeepsTheFields) {
    auto* session = new ScriptedSession;
    session->loginError =
        std::make_exception_ptr(QuorbError::rejected("bad_login", "Wrong password."));
    Screen s{std::unique_ptr<QuorbSession>(session)};
    s.type("ada", "pw");
    QTest::mouseClick(s.button(), Qt::LeftButton);
    // A failure leaves the phase at checking, so the end of the busy state is what shows that the
    // answer came.
    ASSERT_TRUE(spinUntil([&] { return !s.view.isBusy(); }));
    EXPECT_TRUE(s.error()->isVisible());
    EXPECT_EQ(s.error()->text(), "Wrong password.");
    EXPECT_EQ(s.username()->text(), "ada");
    EXPECT_EQ(s.password()->text(), "pw");
    EXPECT_TRUE(s.button()->isEnabled());
    EXPECT_TRUE(s.model.phase().is(Kind::checking));
}

// The form keeps its place when an error line appears under it, one line or several.
TEST(SignInView, TheFormKeepsItsPlaceWhenAnErrorShows) {
    for (const char* text :
         {"Wrong password.",
          "The service could not be reached. Check the connection and try again; if it keeps "
          "failing, the service may be down for maintenance."}) {
        auto* session = new ScriptedSession;
        session->loginError =
            std::make_exception_ptr(QuorbError::rejected("bad_login", QString::fromUtf8(text)));
        Screen s{std::unique_ptr<QuorbSession>(session)};
        // A fixed size keeps the two positions comparable.
        s.view.resize(960, 800);
        s.type("ada", "pw");
        // Lets the pending resize and layout finish, or the position taken next could be one from
        // before the layout settled.
        QCoreApplication::processEvents();
        const QPoint before = s.username()->mapTo(&s.view, QPoint());
        QTest::mouseClick(s.button(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !s.view.isBusy(); }));
        ASSERT_TRUE(s.error()->isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(s.username()->mapTo(&s.view, QPoint()), before) << text;
        // The line sits under the button, inside the window.
        const QRect line(s.error()->mapTo(&s.view, QPoint()), s.error()->size());
        // y plus height is the first pixel row below the button, so the line must start at least
        // one row further down.
        EXPECT_GT(line.top(), s.button()->mapTo(&s.view, QPoint()).y() + s.button()->height());
        EXPECT_LE(line.bottom(), s.view.height());
    }
}

TEST(SignInView, OfflinePendingIsApprovedOnTheThirdPoll) {
    ManualSleep loginWait;
    // The login's wait no longer holds anything up; the poll waits are separate and stay held.
    loginWait.instant = true;
    Screen s(Screen::offline(loginWait));
    // This user name gets a pending answer from the offline session, where "ada" is signed in
    // directly.
    s.type("pending", "pw");
    QTest::keyClick(s.password(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s.view.code().has_value(); }));

    EXPECT_TRUE(s.approvalShown());
    EXPECT_EQ(s.code()->text(), MockSession::approvalCode);
    // The field that had the focus went: the code takes it, for a screen reader to read.
    EXPECT_EQ(s.view.focusWidget(), s.code());
    EXPECT_TRUE(s.code()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(s.password()->text().isEmpty());
    EXPECT_EQ(s.polls.waits, QList<double>{2}) << "the first request waits 2 seconds";

    s.pollOnce();
    s.pollOnce();
    EXPECT_TRUE(s.model.phase().is(Kind::checking)) << "still pending after two polls";
    s.pollOnce();
    // pollOnce() may return as soon as the code is gone, so the phase gets its own wait.
    ASSERT_TRUE(spinUntil([&] { return s.model.phase().is(Kind::signedIn); }));
    // One wait before each of the three polls; the approval starts no fourth.
    EXPECT_EQ(s.polls.waits, (QList<double>{2, 2, 2}));
    // The account comes from the session's answer and not from the name typed.
    EXPECT_EQ(s.model.phase().account()->username, "orvid");
}

TEST(SignInView, AFailedPollKeepsPollingUntilTheAnswerEndsIt) {
    const struct {
        SigninState end;
        const char* message;
    } cases[] = {{SigninState::denied, "That sign-in was denied."},
                 {SigninState::expired, "That sign-in expired. Sign in again."}};
    for (const auto& c : cases) {
        auto* session = new ScriptedSession;
        session->loginResult = LoginResult::pending("K3Y9");
        // The answers are used in order, one per poll: an error, then still pending, then the end
        // under test. That makes the three status requests counted below.
        session->statuses.push_back(
            std::make_exception_ptr(QuorbError::server("Status unavailable.")));
        session->statuses.push_back(SigninState::pending);
        session->statuses.push_back(c.end);
        Screen s{std::unique_ptr<QuorbSession>(session)};
        s.type("ada", "pw");
        QTest::mouseClick(s.button(), Qt::LeftButton);
        // A held poll wait shows that the login was answered and polling has begun.
        ASSERT_TRUE(spinUntil([&] { return s.polls.waiting == 1; }));

        s.pollOnce();
        EXPECT_TRUE(s.approvalShown());
        EXPECT_EQ(s.error()->text(), "Status unavailable.");
        EXPECT_EQ(s.polls.waiting, 1) << "polling goes on";
        s.pollOnce();
        EXPECT_EQ(s.error()->text(), "Status unavailable.") << "stays until replaced";
        s.pollOnce();
        EXPECT_FALSE(s.approvalShown());
        EXPECT_EQ(s.error()->text(), c.message);
        // With no wait left, the final answer has stopped the polling.
        EXPECT_EQ(s.polls.waiting, 0);
        EXPECT_EQ(session->statusRequests, 3);
        EXPECT_EQ(s.username()->text(), "ada");
        EXPECT_FALSE(s.button()->isEnabled()) << "the password was emptied";
    }
}

TEST(SignInView, CancelReturnsToTheFormAndANewCodeStartsANewPoll) {
    auto* session = new ScriptedSession;
    session->loginResult = LoginResult::pending("");
    Screen s{std::unique_ptr<QuorbSession>(session)};
    s.type("ada", "pw");
    QTest::mouseClick(s.button(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return s.polls.waiting == 1; }));
    EXPECT_TRUE(s.approvalShown()) << "an empty code still shows the approval screen";
    EXPECT_EQ(s.code()->text(), "");

    // Gives the button the focus as tabbing to it would, so the focus check below starts from a
    // widget that cancelling hides.
    s.view.findChild<QPushButton*>("cancel")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.view.findChild<QPushButton*>("cancel"), Qt::Key_Space);
    EXPECT_FALSE(s.approvalShown());
    EXPECT_EQ(s.username()->text(), "ada");
    // The focus goes back to the form, to the field to fill in.
    EXPECT_EQ(s.view.focusWidget(), s.password());
    EXPECT_TRUE(s.password()->text().isEmpty());
    EXPECT_FALSE(s.error()->isVisible());
    EXPECT_TRUE(spinUntil([&] { return s.polls.waiting == 0; }))
        << "the poll's wait ends with the code";
    // A poll that had survived the cancel would now go on and ask for the status; the count
    // staying at 0 shows that none did.
    s.polls.release();
    QCoreApplication::processEvents();
    EXPECT_EQ(session->statusRequests, 0);

    session->loginResult = LoginResult::pending("N3W");
    // The user name was kept, so the password alone completes the form.
    QTest::keyClicks(s.password(), "pw");
    QTest::keyClick(s.password(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s.polls.waiting == 1; }));
    EXPECT_EQ(s.code()->text(), "N3W");
    s.pollOnce();
    // One release gives one request: the cancelled poll does not run on beside the new one.
    EXPECT_EQ(session->statusRequests, 1);
}
