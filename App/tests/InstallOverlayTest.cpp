/*
 * Drives the overlay that shows an Install's state in a host window: the card for a staged update,
 * the toast after a version change and the sheet that offers the move to Applications. The
 * fixture's tests write a bundle to disk, call launch() or staged() on an Install and look up the
 * resulting widgets by object name. The sleep is passed in, so a test decides when a timed wait
 * ends. The overlay holds on to the Install, which each test therefore declares first, so that it
 * is destroyed last.
 */
#include "InstallOverlay.h"
#include "ComposeActivity.h"
#include "Install.h"
#include "InstallCard.h"
#include "ShownText.h"
#include "Theme.h"

#include "AsyncTest.h"
#include "AwaitSignal.h"
#include "TestHome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorb;
using quorb::test::TestHome;

namespace {

// The last path component is cut off to make the parent folder first. A failed ASSERT returns from
// this helper alone, not from the test that called it.
void putFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Matches the visible text in full, so a renamed button is reported by the title that was looked
// for.
QPushButton* button(QWidget* in, const QString& text) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QStringList texts(QWidget* in) {
    QStringList out;
    for (QLabel* label : in->findChildren<QLabel*>())
        out << label->text();
    return out;
}

class InstallOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestHome::reset();
        host.resize(960, 820);
        host.show();
        // isVisible() is false for a child of a hidden window, so the host must be up before a
        // test can ask about the overlay's widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // An install in a bundle at `folder` with version 2.0.
    std::unique_ptr<Install> install(const QString& folder) {
        putFile(Install::versionFile(folder), R"({"version": "2.0", "build": "10"})");
        Install::Options o;
        o.bundle = folder;
        o.applications = TestHome::path() + "/Applications";
        // Does nothing, so an Install that asks to terminate leaves the test process running.
        o.terminate = [] {};
        return std::make_unique<Install>(o);
    }

    std::unique_ptr<InstallOverlay> overlay(Install& install, SleepFn sleep) {
        return std::make_unique<InstallOverlay>(&host, install, drafts, Theme::standard(),
                                                std::move(sleep));
    }

    QWidget host;
    ComposeActivity drafts;
    Preferences defaults;
};

// A sleep that ends only when cancelled.
QCoro::Task<void> untilCancelled(double, CancelToken cancel) {
    co_await awaitSignal(cancel.notifier(), &CancelState::cancelled, cancel);
}

TEST_F(InstallOverlayTest, UpdateCardWaitsForTheDraftAndIsOfferedWhenShown) {
    auto inst = install(TestHome::path() + "/Applications/quorb.app");
    auto view = overlay(*inst, untilCancelled);
    auto* card = host.findChild<QWidget*>("updateCard");
    ASSERT_TRUE(card);
    int installs = 0;

    drafts.setHasDraft(true);
    // The action is accepted and kept while the draft hides the card. The version is not stored as
    // offered yet, since nobody has seen the card.
    EXPECT_TRUE(inst->staged("3.0", [&] { ++installs; }));
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(defaults.contains("quorb.restartOffered"));

    drafts.setHasDraft(false);
    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(texts(card).contains("quorb 3.0 is ready."));
    EXPECT_TRUE(texts(card).contains("Restart now? Later installs it when you quit."));
    EXPECT_EQ(defaults.stringValue("quorb.restartOffered"), "3.0");
    // QRect's right edge is left + width - 1, so in a host 960 wide a margin of 16 puts the corner
    // at x = 960 - 1 - 16 = 943.
    EXPECT_EQ(card->geometry().topRight(), QPoint(host.width() - 1 - 16, 16));

    // A draft hides it again; it returns without being offered anew.
    drafts.setHasDraft(true);
    EXPECT_FALSE(card->isVisible());
    drafts.setHasDraft(false);
    EXPECT_TRUE(card->isVisible());

    button(card, "Restart")->click();
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(card->isVisible());

    // Restart used up 3.0. With no draft in the way the newer version shows at once and replaces
    // the stored one.
    EXPECT_TRUE(inst->staged("3.1", [&] { ++installs; }));
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(defaults.stringValue("quorb.restartOffered"), "3.1");
    // Later drops the action without running it, so installs stays 1. Because 3.1 is already
    // stored as offered, staging it again is refused.
    button(card, "Later")->click();
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(inst->ready());
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(inst->staged("3.1", [&] { ++installs; }));
}

TEST_F(InstallOverlayTest, UpdatedToastLeavesAfterSixSeconds) {
    // launch() compares this with the bundle's 2.0, and the difference is what brings up the
    // toast.
    defaults.setValue("quorb.lastVersion", "1.0");
    auto inst = install(TestHome::path() + "/Applications/quorb.app");
    inst->launch();

    std::vector<double> slept;
    // Records the seconds asked for but waits for a zero timer, so the test sees the 6 without
    // spending it. The list is compared before the event loop runs again, so the overlay has to
    // start its wait while it is constructed.
    auto view = overlay(*inst, [&](double seconds, CancelToken cancel) -> QCoro::Task<void> {
        slept.push_back(seconds);
        QTimer timer;
        timer.start(0);
        co_await awaitSignal(&timer, &QTimer::timeout, cancel);
    });
    auto* toast = host.findChild<QLabel*>("updatedToast");
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), "Updated to 2.0");
    // In a host 820 high this is 820 - 1 - 96 = 723.
    EXPECT_EQ(toast->geometry().bottom(), host.height() - 1 - 96);
    EXPECT_EQ(slept, std::vector<double>{6});

    EXPECT_TRUE(test::spinUntil([&] { return inst->updatedTo().isEmpty(); }));
    EXPECT_FALSE(toast->isVisible());
}

TEST_F(InstallOverlayTest, UpdatedToastEndsWithTheView) {
    // Newer than the bundle's 2.0: going back to an older version raises the toast too.
    defaults.setValue("quorb.lastVersion", "2.5");
    auto inst = install(TestHome::path() + "/Applications/quorb.app");
    inst->launch();
    auto view = overlay(*inst, untilCancelled);
    EXPECT_EQ(inst->updatedTo(), "2.0");
    // This sleep can end only by cancellation, so the destroyed overlay must cancel it. The
    // cleanup may run on a later turn of the event loop, hence the wait, and it needs the Install
    // to be alive still.
    view.reset();
    EXPECT_TRUE(test::spinUntil([&] { return inst->updatedTo().isEmpty(); }));
}

TEST_F(InstallOverlayTest, MoveSheetShowsTheOfferAndItsFailure) {
    const QString bundle = TestHome::path() + "/Downloads/quorb.app";
    auto inst = install(bundle);
    // The copy stops at a named pipe.
    ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + "/pipe").constData(), 0600), 0);
    inst->launch();
    ASSERT_TRUE(inst->offerMove());
    auto view = overlay(*inst, untilCancelled);

    auto* sheet = host.findChild<QDialog*>("moveSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::spinUntil([&] { return sheet->isVisible(); }));
    EXPECT_TRUE(sheet->isModal());
    EXPECT_TRUE(texts(sheet).contains("Move quorb to Applications?"));
    EXPECT_TRUE(texts(sheet).contains("Needed for automatic updates."));

    // Only its buttons close it.
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());

    // Qt matches shortcuts in the active window, so the keys must wait until the sheet is that
    // window.
    ASSERT_TRUE(test::spinUntil([&] { return QApplication::activeWindow() == sheet; }));
    QTest::keyClick(sheet, Qt::Key_Return); // "Move"
    // Read straight after the key press, so the copy has to fail within it and not on a later turn
    // of the loop.
    EXPECT_FALSE(inst->moveError().isEmpty());
    EXPECT_TRUE(texts(sheet).contains(inst->moveError()));
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClick(sheet, Qt::Key_Escape); // "Not now", clicked the way a shortcut clicks
    // A shortcut animates the button and the click follows a moment later, so the refusal has to
    // be waited for.
    EXPECT_TRUE(test::spinUntil([&] { return !inst->offerMove(); }));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(defaults.stringValue("quorb.moveDeclined"), "2.0");
}

// Quitting (the menu, the system tray, SIGTERM, the session's end) is not stopped by the
// sheet, which otherwise only its buttons close.
TEST_F(InstallOverlayTest, TheMoveSheetDoesNotStopTheApplicationQuitting) {
    auto inst = install(TestHome::path() + "/Downloads/quorb.app");
    inst->launch();
    ASSERT_TRUE(inst->offerMove());
    auto view = overlay(*inst, untilCancelled);
    auto* sheet = host.findChild<QDialog*>("moveSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::spinUntil([&] { return sheet->isVisible(); }));

    // Posted so that it runs inside exec(): a quit() before the loop starts has no effect.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the sheet refused the quit, exec() would not return. After 10 seconds this ends it with
    // 1, which fails the comparison with 0.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    EXPECT_EQ(QApplication::exec(), 0) << "the quit was refused";
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace

namespace {

// One label is filled by the constructor and one by setText(). Both must show the string
// literally, so text that looks like markup stays visible as typed.
TEST(InstallCard, ShowsOutsideTextAsItIs) {
    for (const QString& text : test::hostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        InstallCard card(Theme::standard(), text);
        card.setText(text);
        QStringList shown;
        for (const QLabel* label : card.findChildren<QLabel*>())
            shown << test::shownText(label);
        EXPECT_EQ(shown, (QStringList{text, text}));
    }
}

} // namespace
