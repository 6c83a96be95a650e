/*
 * Drives the transcript window from its parts up to the whole: the status text, the speaker menu,
 * single rows, the scrolling view and the window controller. Tests write to a TranscriptFeed, let
 * the event loop lay out the rows where needed, and read the widgets back. What the user chooses
 * comes back through the callbacks of Reports. Most views get a fixed clock and answer engine, so
 * texts such as "Heard 40 s ago" are exact.
 */
#include "Accessibility.h"
#include "BrandTheme.h"
#include "FocusRing.h"
#include "KeyboardFocus.h"
#include "SpeakerButton.h"
#include "SpeakerMenu.h"
#include "SystemTray.h"
#include "TranscriptDates.h"
#include "TranscriptFeed.h"
#include "TranscriptRowView.h"
#include "TranscriptRowsArea.h"
#include "TranscriptStatus.h"
#include "TranscriptView.h"
#include "TranscriptWindowController.h"
#include "WindowedList.h"

#include "Gallery.h"
#include "Preferences.h"
#include "TestHome.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// The moment the tests pass as the present. Elapsed times are measured from it, not from the real
// clock.
const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0), Qt::UTC);

TranscriptFeed::Row transcriptRow(qint64 id, const QString& speaker, const QString& text,
                                  bool teacher = false) {
    TranscriptFeed::Row row;
    row.id = id;
    // Rows are 7 s apart, so id 2 was said at 10:00:14 UTC. The spoken names checked further down
    // count on this step.
    row.time = now.addSecs(id * 7);
    row.speaker = speaker;
    row.isTeacher = teacher;
    row.text = text;
    return row;
}

VoiceProfile bareVoice(const QString& name, SpeakerRole role) {
    VoiceProfile profile;
    // The id is random, so an expected choice has to take it from the same profile object.
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.role = role;
    return profile;
}

// What the window reported, with saved voices to offer.
struct Reports {
    std::vector<std::pair<qint64, SpeakerChoice>> labels;
    std::vector<qint64> answers;
    std::vector<VoiceProfile> voices;
    // What the name prompt gives back; no value stands for a prompt the user cancelled.
    std::optional<QString> typedName;
    int profileCalls = 0;

    // The callbacks hold this, so a Reports must outlive the views and menus that use its actions.
    // They read voices and typedName when called, which lets a test change either one after the
    // actions were handed out.
    TranscriptActions actions() {
        TranscriptActions a;
        a.profiles = [this] {
            ++profileCalls;
            return voices;
        };
        a.onLabel = [this](qint64 id, const SpeakerChoice& c) { labels.emplace_back(id, c); };
        a.onAnswer = [this](qint64 id) { answers.push_back(id); };
        a.askName = [this] { return typedName; };
        return a;
    }
};

// Separators have no text of their own to compare, so they are written as "---" and the sections
// of a menu can be checked in one list.
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// Looks for the exact text the action holds, so an ampersand must be given doubled, as in "Mira &&
// Co". The result is null when no action matches.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// When not listening, nothing else matters, not even a question being asked. Otherwise the last
// words decide: under 2 s old, or in the future, gives "Hearing you", and from 2 s on the whole
// seconds are shown, cut and not rounded, so 5999 ms reads "5 s". The engine's name follows only
// while asking.
TEST(TranscriptWindowTest, StatusLineForEachMoment) {
    const struct {
        bool listening;
        std::optional<QDateTime> heard;
        bool asking;
        AnswerEngine engine;
        QString text;
    } cases[] = {
        {false, std::nullopt, true, AnswerEngine::claudeCLI, QStringLiteral("Not listening")},
        {false, now.addSecs(-9), false, AnswerEngine::codexCLI, QStringLiteral("Not listening")},
        {true, std::nullopt, false, AnswerEngine::claudeCLI, QStringLiteral("Listening")},
        {true, std::nullopt, true, AnswerEngine::codexCLI,
         QStringLiteral("Listening, asking Codex")},
        {true, now.addMSecs(-1900), false, AnswerEngine::claudeCLI, QStringLiteral("Hearing you")},
        {true, now.addMSecs(-2000), false, AnswerEngine::claudeCLI,
         QStringLiteral("Heard 2 s ago")},
        {true, now.addMSecs(-5999), true, AnswerEngine::claudeCLI,
         QStringLiteral("Heard 5 s ago, asking Claude")},
        {true, now.addSecs(30), false, AnswerEngine::claudeCLI, QStringLiteral("Hearing you")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptStatus::text(c.listening, c.heard, c.asking, c.engine, now), c.text);
}

TEST(TranscriptWindowTest, SpeakerMenuOffersStudentsAndReportsChoices) {
    Reports reports;
    // Qt takes a single "&" in an action's text as the mark of a shortcut letter. The menu has to
    // double it, or the name would lose its ampersand on screen.
    const VoiceProfile mira = bareVoice(QStringLiteral("Mira & Co"), SpeakerRole::student);
    const VoiceProfile jon = bareVoice(QStringLiteral("Jon"), SpeakerRole::student);
    // The teacher's profile stands between the two students to show that it is left out and that
    // the students keep the order given.
    reports.voices = {mira, bareVoice(QStringLiteral("Prof. Ada"), SpeakerRole::teacher), jon};
    const TranscriptActions actions = reports.actions();
    QMenu menu;
    SpeakerMenu::populate(&menu, 7, actions);
    EXPECT_EQ(menuTexts(menu),
              (QStringList{"Teacher", "---", "Mira && Co", "Jon", "---", "New student…",
                           "Not this person", "---", "Answer this"}));

    actionNamed(menu, QStringLiteral("Teacher"))->trigger();
    actionNamed(menu, QStringLiteral("Mira && Co"))->trigger();
    actionNamed(menu, QStringLiteral("Not this person"))->trigger();
    actionNamed(menu, QStringLiteral("New student…"))->trigger(); // cancelled: nothing
    // Setting the name after the menu was filled works because the prompt is called when the item
    // is triggered.
    reports.typedName = QStringLiteral("Emrik");
    actionNamed(menu, QStringLiteral("New student…"))->trigger();
    actionNamed(menu, QStringLiteral("Answer this"))->trigger();
    // Five label items were triggered but four choices are expected: the cancelled prompt reports
    // nothing. Each carries 7, the row id the menu was filled for. "Answer this" reports through
    // its own callback.
    const std::vector<std::pair<qint64, SpeakerChoice>> expected{
        {7, SpeakerChoice::teacher()},
        {7, SpeakerChoice::profile(mira.id)},
        {7, SpeakerChoice::notThisPerson()},
        {7, SpeakerChoice::newStudent(QStringLiteral("Emrik"))},
    };
    EXPECT_EQ(reports.labels, expected);
    EXPECT_EQ(reports.answers, std::vector<qint64>{7});

    // Without students: no student section.
    reports.voices = {bareVoice(QStringLiteral("Prof. Ada"), SpeakerRole::teacher)};
    // Filling the same menu a second time replaces its items, so none of the earlier entries may
    // remain in the list.
    SpeakerMenu::populate(&menu, 7, actions);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Teacher", "---", "New student…", "Not this person",
                                            "---", "Answer this"}));
}

TEST(TranscriptWindowTest, RowsShowSpeakersNotesAndTheirMenus) {
    test::TestHome::reset();
    TranscriptFeed feed;
    Reports reports;
    TranscriptView view(
        feed, reports.actions(), BrandTheme::shared(), [] { return now; },
        [] { return AnswerEngine::claudeCLI; });
    TranscriptRowsArea* rows = view.rows();
    // Rows exist as widgets only near the viewport of a shown list.
    view.resize(480, 600);
    view.show();
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Transcript"));
    // Listen is in the system tray, or, on a desktop without one, on the Lecture screen.
    quorb::SystemTray::setAvailable(true);
    // The tray setting is not part of the feed, so listening is switched on and off to send a
    // change that makes the view work out its empty text again.
    feed.setListening(true);
    feed.setListening(false);
    EXPECT_EQ(rows->emptyLabel()->text(),
              QStringLiteral("Press Listen in the system tray to start."));
    quorb::SystemTray::setAvailable(false);
    feed.setListening(true);
    feed.setListening(false);
    EXPECT_EQ(rows->emptyLabel()->text(),
              QStringLiteral("Press Listen on the Lecture screen to start."));
    // The tray setting belongs to the process and not to this view, so the forced value is taken
    // off again before the rest runs.
    quorb::SystemTray::setAvailable(std::nullopt);
    feed.setListening(true);
    EXPECT_EQ(rows->emptyLabel()->text(), QStringLiteral("Waiting for speech…"));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Listening"));
    EXPECT_FALSE(rows->emptyLabel()->isHidden());
    // Words being recognised replace the waiting line, which comes back if they come to nothing.
    feed.live().setPartial(QStringLiteral("Good morning"));
    EXPECT_TRUE(rows->emptyLabel()->isHidden());
    feed.live().setPartial(QString());
    EXPECT_FALSE(rows->emptyLabel()->isHidden());

    // A new lecture counts from nothing, not from the last lecture's last words.
    feed.live().setLastHeardAt(now.addSecs(-40));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Heard 40 s ago"));
    // Reset drops the time of the last words but keeps the listening flag, so the status falls
    // back to "Listening" and not to "Not listening".
    feed.reset(QStringLiteral("Physics 101"));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Physics 101"));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Listening"));
    EXPECT_EQ(rows->emptyLabel()->text(), QStringLiteral("Waiting for speech…"));
    feed.append(transcriptRow(0, QStringLiteral("Ada"), QStringLiteral("Welcome back."), true));
    feed.append(transcriptRow(1, QStringLiteral("Unknown"), QStringLiteral("Why?")));
    EXPECT_TRUE(rows->emptyLabel()->isHidden());
    // Row widgets are made when the list is laid out, which happens in the event loop. Asking for
    // a row view before this could give null.
    QApplication::processEvents();
    TranscriptRowView* first = rows->rowView(0);
    ASSERT_NE(first, nullptr);
    // Not labelling: plain speaker text, no menu.
    EXPECT_FALSE(first->speakerLabel()->isHidden());
    EXPECT_TRUE(first->speakerButton()->isHidden());
    EXPECT_EQ(first->speakerLabel()->text(), QStringLiteral("Ada"));
    // The parent is checked because isHidden() tells only whether that very widget was hidden; a
    // label inside a hidden parent can still answer false.
    EXPECT_TRUE(first->noteLabel()->parentWidget()->isHidden());

    feed.setCanLabel(true);
    QApplication::processEvents(); // row changes are laid out together
    // The view is looked up again after the layout, since the list decides which widgets exist and
    // an older pointer need not be the row's current one.
    first = rows->rowView(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->speakerLabel()->isHidden());
    EXPECT_FALSE(first->speakerButton()->isHidden());
    EXPECT_EQ(first->speakerButton()->speaker(), QStringLiteral("Ada"));
    EXPECT_EQ(first->speakerButton()->toolTip(),
              QStringLiteral("Who said this? Labels help it tell the teacher's questions apart."));
    // The menu's items are made when it opens, from the profiles of that moment.
    EXPECT_EQ(reports.profileCalls, 0);
    // Sending the signal by hand fills the menu as opening it would, without putting a popup on
    // the screen.
    emit first->speakerMenu()->aboutToShow();
    EXPECT_EQ(reports.profileCalls, 1);
    actionNamed(*first->speakerMenu(), QStringLiteral("Teacher"))->trigger();
    ASSERT_EQ(reports.labels.size(), 1u);
    // The menu must carry the id of the row it belongs to, here row 0.
    EXPECT_EQ(reports.labels[0].first, 0);

    // A row relabelled as the diarizer settles shows its speaker once the change is laid out.
    SpeakerLabel settled;
    settled.name = QStringLiteral("Speaker 2");
    // High enough that the name is shown without the "(?)" that marks a doubtful label.
    settled.confidence = 0.9;
    settled.isSettled = true;
    feed.setSpeaker(settled, 1);
    QApplication::processEvents();
    ASSERT_NE(rows->rowView(1), nullptr);
    EXPECT_EQ(rows->rowView(1)->speakerButton()->speaker(), QStringLiteral("Speaker 2"));

    // The mark goes with the exact text "answered". A capital letter or another note shows its
    // words but no mark.
    const struct {
        QString note;
        bool mark;
    } notes[] = {{QStringLiteral("answered"), true},
                 {QStringLiteral("Answered"), false},
                 {QStringLiteral("asking…"), false}};
    for (const auto& n : notes) {
        feed.setNote(n.note, 1);
        QApplication::processEvents();
        TranscriptRowView* second = rows->rowView(1);
        ASSERT_NE(second, nullptr);
        // The note's box was hidden while the row had no note, so it must come back together with
        // the text.
        EXPECT_FALSE(second->noteLabel()->parentWidget()->isHidden());
        EXPECT_EQ(second->noteLabel()->text(), n.note);
        EXPECT_EQ(!second->answeredMark()->isHidden(), n.mark) << n.note.toStdString();
    }

    feed.setNotice(QStringLiteral("No voice yet for that line."));
    EXPECT_FALSE(view.noticeLabel()->isHidden());
    feed.setAsking(true);
    // "Claude" comes from the engine callback given to the view, which it calls for the text; the
    // feed knows only that something is being asked.
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Listening, asking Claude"));
}

// A screen reader hears each row as Desk and Messages rows read (speaker, words, then the row's
// note), and each speaker button with the time and words of its row: rows of one speaker, even
// of the same words, read apart. The keyboard's ring goes round the button, which is no larger
// than its text.
TEST(TranscriptWindowTest, RowsAndTheirSpeakersReadApart) {
    test::TestHome::reset();
    // Installed before any interface is queried, because Qt keeps the interface it first made for
    // an object.
    Accessibility::install();
    TranscriptFeed feed;
    Reports reports;
    TranscriptView view(
        feed, reports.actions(), BrandTheme::shared(), [] { return now; },
        [] { return AnswerEngine::claudeCLI; });
    view.resize(480, 600);
    view.show();
    feed.setListening(true);
    feed.setCanLabel(true);
    // Long enough to pass the limit on the words a button speaks, so that the cut and its "…" can
    // be seen.
    const QString longWords = QString(300, QLatin1Char('w'));
    feed.append(transcriptRow(0, QStringLiteral("Speaker 1"), QStringLiteral("Why?")));
    feed.append(transcriptRow(1, QStringLiteral("Speaker 1"), QStringLiteral("Why?")));
    feed.append(transcriptRow(2, QStringLiteral("Speaker 1"), longWords));
    feed.setNote(QStringLiteral("answered"), 1);
    QApplication::processEvents();
    TranscriptRowsArea* rows = view.rows();

    // Rows 7 s apart, from 10:00:00.
    const auto said = [](qint64 id) {
        // Uses the same 7 s step as transcriptRow, so row 1 is expected with the time of 10:00:07
        // UTC. The time is what tells rows 0 and 1 apart, as their speaker and words are equal.
        return "Speaker 1, who said at " + TranscriptDates::rowTime(now.addSecs(id * 7)) + ": ";
    };
    // The row's own name has all the words, then a comma and the note if there is one. The
    // button's name leaves the note out and cuts long words at spokenWordsOfButton.
    const struct {
        qint64 id;
        QString row;
        QString speaker;
    } heard[] = {
        {0, "Speaker 1: Why?", said(0) + "Why?"},
        {1, "Speaker 1: Why?, answered", said(1) + "Why?"},
        {2, "Speaker 1: " + longWords,
         said(2) + longWords.left(TranscriptRowView::spokenWordsOfButton) + "…"},
    };
    for (const auto& h : heard) {
        TranscriptRowView* row = rows->rowView(h.id);
        ASSERT_NE(row, nullptr) << h.id;
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), h.row);
        EXPECT_EQ(
            QAccessible::queryAccessibleInterface(row->speakerButton())->text(QAccessible::Name),
            h.speaker);
    }

    // Keyboard focus goes only to widgets of the active window, so the focus checks below would
    // mean nothing before the window is active.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    SpeakerButton* speaker = rows->rowView(1)->speakerButton();
    // The ring is for keyboard users, so keyboard use is switched on here and the focus is given
    // with the reason a Tab press would have.
    KeyboardFocus::instance().setOn(true);
    speaker->setFocus(Qt::TabFocusReason);
    // Looks the ring up afresh at each call and matches it by target, since a row may hold rings
    // for other widgets. It is a direct child of the row view and not of the button: Qt clips a
    // child to its parent, and the ring must reach past the button's edges.
    const auto ring = [&]() -> FocusRing* {
        for (auto* r :
             rows->rowView(1)->findChildren<FocusRing*>(QString(), Qt::FindDirectChildrenOnly))
            if (r->target() == speaker)
                return r;
        return nullptr;
    };
    ASSERT_NE(ring(), nullptr);
    EXPECT_TRUE(ring()->isVisible());
    EXPECT_TRUE(ring()->geometry().contains(speaker->geometry()));
    // Containing the button is not enough, as equal rectangles would pass; the ring has to be
    // wider.
    EXPECT_GT(ring()->geometry().width(), speaker->width());
    // Focus on the same speaker's button in another row must take the ring away from this one.
    rows->rowView(0)->speakerButton()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(ring()->isVisible());
}

TEST(TranscriptWindowTest, CopyPutsOnlyTheWordsOnTheClipboard) {
    TranscriptFeed feed;
    Reports reports;
    const TranscriptActions actions = reports.actions();
    // A row view works without a feed or a list. It gets the address of the actions, so they are
    // declared first and outlive it.
    TranscriptRowView row(BrandTheme::shared(), &actions);
    row.bind(transcriptRow(3, QStringLiteral("Ada"), QStringLiteral("Light <b>bends</b> & waves."),
                           true),
             false);
    // A known older text makes sure the later check can pass only if Copy really wrote to the
    // clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    // Made without a parent widget, so the test owns the menu and the pointer deletes it.
    std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
    EXPECT_EQ(menuTexts(*menu), (QStringList{"Answer this", "Copy"}));
    actionNamed(*menu, QStringLiteral("Copy"))->trigger();
    // Neither the speaker nor the time is copied, and the tags and the ampersand arrive as they
    // were said, not turned into formatting or escaped.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Light <b>bends</b> & waves."));
    actionNamed(*menu, QStringLiteral("Answer this"))->trigger();
    EXPECT_EQ(reports.answers, std::vector<qint64>{3});
    // With Qt's automatic format the label could take "<b>" for markup and hide it; plain text
    // shows the words as they are.
    EXPECT_EQ(row.textLabel()->textFormat(), Qt::PlainText);
}

TEST(TranscriptWindowTest, NewRowsAndWordsBringTheEndBack) {
    TranscriptFeed feed;
    feed.setListening(true);
    Reports reports;
    TranscriptView view(
        feed, reports.actions(), BrandTheme::shared(), [] { return now; },
        [] { return AnswerEngine::claudeCLI; });
    view.resize(480, 400);
    view.show();
    for (qint64 i = 0; i < 30; ++i)
        feed.append(transcriptRow(i, QStringLiteral("Unknown"),
                                  QStringLiteral("Line %1 of a long lecture about light.").arg(i)));
    QApplication::processEvents();
    QScrollBar* bar = view.rows()->verticalScrollBar();
    // Without something to scroll, value and maximum would both be 0 and the checks below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The user scrolled up to read; a new row brings the end back all the same.
    bar->setValue(0);
    // Kept to show that the range itself grows within append. If only the value moved, it would
    // stop at the old end, one row short.
    const int before = bar->maximum();
    feed.append(transcriptRow(30, QStringLiteral("Unknown"), QStringLiteral("And one more.")));
    // At once, without waiting for the event loop.
    EXPECT_GT(bar->maximum(), before);
    EXPECT_EQ(bar->value(), bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    feed.live().setPartial(QStringLiteral("and the words being heard right now"));
    // Unlike the appended row, the partial words are checked only after the event loop has run.
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(view.rows()->partialLabel()->isHidden());

    // A long lecture makes widgets only for the rows near the viewport.
    for (qint64 i = 31; i < 600; ++i)
        feed.append(transcriptRow(i, QStringLiteral("Unknown"), QStringLiteral("More light.")));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    // All 600 rows are in the feed, yet fewer than 60 widgets may exist. As the view stands at the
    // end, row 599 has one and row 0 has none.
    EXPECT_LT(view.rows()->list()->createdRows(), 60);
    EXPECT_NE(view.rows()->rowView(599), nullptr);
    EXPECT_EQ(view.rows()->rowView(0), nullptr);
}

TEST(TranscriptWindowTest, StatusLineRedrawsEverySecondOnceShown) {
    TranscriptFeed feed;
    feed.setListening(true);
    // The view reads this variable by reference, so the test moves time on by assigning to it and
    // need not wait.
    QDateTime clock = now;
    feed.live().setLastHeardAt(now);
    Reports reports;
    TranscriptView view(
        feed, reports.actions(), BrandTheme::shared(), [&clock] { return clock; },
        [] { return AnswerEngine::codexCLI; });
    // A view that was not shown yet has no reason to tick.
    EXPECT_FALSE(view.statusTimer()->isActive());
    view.show();
    EXPECT_TRUE(view.statusTimer()->isActive());
    EXPECT_EQ(view.statusTimer()->interval(), 1000);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Hearing you"));
    // Time alone changes the text here: the feed sends nothing, so without a refresh the label
    // would go on saying "Hearing you".
    clock = now.addSecs(4);
    view.refreshStatus(); // what the timer's tick does
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Heard 4 s ago"));
}

TEST(TranscriptWindowTest, WindowRemembersItsSizeAndCentresWhenShown) {
    test::TestHome::reset();
    TranscriptFeed feed;
    Reports reports;
    {
        // The window lives in its own scope, so it is closed and destroyed before the stored size
        // is read and a second window is made.
        TranscriptWindowController window(feed, reports.actions());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Transcript"));
        EXPECT_EQ(window.size(), QSize(560, 680));
        EXPECT_FALSE(window.isVisible());
        // Building the window must not store the standard size, or that size would look like one
        // the user chose.
        EXPECT_FALSE(Preferences().contains(TranscriptWindowController::frameKey));
        window.present();
        EXPECT_TRUE(window.isVisible());
        window.resize(600, 500);
        QApplication::processEvents();
        // A visible window keeps its place.
        window.move(5, 5);
        // Read back instead of assuming 5, 5, because the window system may place the window
        // elsewhere.
        const QPoint placed = window.pos();
        // Presenting centres a window that was hidden; for one already visible the place must stay
        // the same.
        window.present();
        EXPECT_EQ(window.pos(), placed);
        window.close();
        EXPECT_FALSE(window.isVisible());
    }
    // Stored as width and height with a space between. The position is not part of it.
    EXPECT_EQ(Preferences().stringValue(TranscriptWindowController::frameKey),
              QStringLiteral("600 500"));
    TranscriptWindowController again(feed, reports.actions());
    EXPECT_EQ(again.size(), QSize(600, 500));

    // Anything else stored gives the standard size.
    Preferences().setValue(TranscriptWindowController::frameKey, QStringLiteral("-3 x"));
    // "-3 x" is neither two numbers nor a possible size, so the window falls back to 560 by 680
    // instead of failing.
    TranscriptWindowController fresh(feed, reports.actions());
    EXPECT_EQ(fresh.size(), QSize(560, 680));
}

TEST(TranscriptWindowTest, GrabOfALiveLecture) {
    test::TestHome::reset();
    TranscriptFeed feed;
    Reports reports;
    TranscriptWindowController window(feed, reports.actions());
    window.present();
    QApplication::processEvents();
    // Taken before any lecture starts, so the gallery also has the window in its empty state.
    test::saveToGallery(window.grab().toImage(), QStringLiteral("transcript-window-off"));
    feed.reset(QStringLiteral("Physics 101"));
    feed.setListening(true);
    feed.setCanLabel(true);
    feed.setAsking(true);
    // The controller is given no clock, so this test works with the real time and places its rows
    // within the last two minutes.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-120);
    const std::pair<const char*, const char*> lines[] = {
        {"Ada", "Good morning. Today we look at why light bends when it enters water."},
        {"Student 2 (?)", "Is that the same reason a straw looks broken in a glass?"},
        {"Ada", "Exactly that. Who can tell me what changes when light crosses into water?"},
        {"Unknown", "Its speed?"},
        {"Ada", "Its speed, yes. And a change of speed at an angle means a change of direction."},
    };
    qint64 id = 0;
    for (const auto& [speaker, text] : lines) {
        TranscriptFeed::Row row =
            transcriptRow(id, QString::fromUtf8(speaker), QString::fromUtf8(text),
                          QString::fromUtf8(speaker) == QLatin1String("Ada"));
        // Replaces the time that transcriptRow took from the fixed moment. The five rows are 14 s
        // apart, the last one 56 s after the start.
        row.time = start.addSecs(id * 14);
        feed.append(row);
        ++id;
    }
    feed.setNote(QStringLiteral("answered"), 2);
    feed.setNote(QStringLiteral("asking…"), 4);
    // Three seconds is past the 2 s limit of "Hearing you", so the picture shows the status with a
    // count of seconds.
    feed.live().setLastHeardAt(QDateTime::currentDateTime().addSecs(-3));
    feed.live().setPartial(QStringLiteral("so the angle depends on"));
    window.present();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    test::saveToGallery(image, QStringLiteral("transcript-window"));
    QMenu* menu = window.view()->rows()->rowView(1)->speakerMenu();
    // Set only now, long after the window was built. The menu still shows both students because it
    // asks for the profiles when it is about to show.
    reports.voices = {bareVoice(QStringLiteral("Mira"), SpeakerRole::student),
                      bareVoice(QStringLiteral("Jon"), SpeakerRole::student)};
    emit menu->aboutToShow();
    // The menu is never opened, so it has to be sized to its items before it is drawn into an
    // image.
    menu->adjustSize();
    test::saveToGallery(menu->grab().toImage(), QStringLiteral("transcript-speaker-menu"));
    // The obsidian background fills the window.
    EXPECT_EQ(image.pixelColor(image.width() - 4, image.height() - 4).name(),
              BrandTheme::color(BrandTheme::shared().manifest().colors.obsidian).name());
}
