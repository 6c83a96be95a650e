/*
 * Checks the editing of one lecture class, from the bare draft up to the real window. The first
 * test feeds names, times, notes and a forgotten lecture straight into ClassDraft and compares
 * what applied() returns. The fixture tests put a class and its remembered lectures into a store
 * in a temporary directory, present the window through the controller, work the widgets by clicks
 * and keys, and then read the store back. A counter raised by the controller's callback tells a
 * finished save from a cancel or a failure. Changes to the rows leave old widgets waiting for
 * deletion, so settle() has to run before rows are looked up again.
 */
#include "Accessibility.h"
#include "ClassDraft.h"
#include "ClassSettingsView.h"
#include "ClassSettingsWindowController.h"
#include "Classes/ClassStore.h"
#include "FocusRing.h"
#include "Gallery.h"
#include "TestHome.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

// Times are minutes since midnight: 540 is 9:00 and 1440 is the midnight that ends the day.
// Weekday 2 is Monday, 3 Tuesday, 4 Wednesday. Nothing is checked here, so tests can pass values
// out of range such as -30 or 3000.
ClassSlot slot(std::set<int> days, int start, int end) {
    ClassSlot s;
    s.id = QUuid::createUuid();
    s.weekdays = std::move(days);
    s.start = start;
    s.end = end;
    return s;
}

// The date is counted back from now in UTC, so a larger daysAgo means an older lecture and 0 means
// one that has just ended.
ClassMemory::Lecture lecture(const QString& points, int daysAgo) {
    return {QUuid::createUuid(), QDateTime::currentDateTimeUtc().addDays(-daysAgo), points};
}

// Runs posted events, including the removal of rebuilt rows.
void settle() {
    // processEvents() called outside a running event loop leaves deferred deletes in the queue.
    // Without the second call a lookup could still find widgets of a row that has been replaced.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Hidden buttons are skipped. Where a text repeats, the first one in findChildren order wins, and
// the tests rely on that to reach the first time row or the newest lecture. Null means that no
// such button is visible.
QPushButton* button(QWidget& root, const QString& text) {
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisible())
            return b;
    }
    return nullptr;
}

// Needs no window: a table of names and times goes through applied(LectureClass), then the notes
// and the lectures go through applied(ClassMemory).
TEST(ClassDraftTest, SaveNormalisesWhatTheUserLeft) {
    LectureClass stored;
    stored.id = QUuid::createUuid();
    stored.name = QStringLiteral("Physics");
    stored.createdAt = QDateTime::currentDateTimeUtc();

    struct Case {
        const char* what;
        QString name;
        QList<ClassSlot> times;
        QString expectedName;
        QList<std::pair<int, int>> expectedTimes; // start, end of the kept slots
    };
    const QList<ClassSlot> none;
    // The limits at work: -30 rises to 0 while 20 stays; 2000 falls to 1439, the last minute at
    // which a class can start, and 3000 to 1440. An end that is not after its start becomes start
    // + 1, so 600-600 and 600-500 both give 600-601.
    const Case cases[] = {
        {"blank name keeps the stored one", QStringLiteral(" \n\t "), none, "Physics", {}},
        {"name trimmed, nothing else",
         QStringLiteral("  Physics & Lab\n"),
         none,
         "Physics & Lab",
         {}},
        {"a time without days is dropped",
         "Physics",
         {slot({}, 540, 600), slot({2}, 540, 600)},
         "Physics",
         {{540, 600}}},
        {"start and end clamped",
         "Physics",
         {slot({2}, -30, 20), slot({3}, 2000, 3000), slot({4}, 600, 600), slot({5}, 600, 500)},
         "Physics",
         {{0, 20}, {1439, 1440}, {600, 601}, {600, 601}}},
        {"23:59 with an end before it ends at midnight",
         "Physics",
         {slot({6}, 1439, 60)},
         "Physics",
         {{1439, 1440}}},
        {"midnight end kept, order and overlaps kept",
         "Physics",
         {slot({2}, 600, 1440), slot({2}, 540, 700)},
         "Physics",
         {{600, 1440}, {540, 700}}},
    };
    for (const Case& c : cases) {
        LectureClass edited = stored;
        edited.settings.schedule = c.times;
        ClassDraft draft(edited, ClassMemory{});
        draft.setName(c.name);
        // Set in each case, so a clean-up of the name or the times that lost the other settings
        // would show.
        draft.setMode(StudentQuestionMode::show);
        const LectureClass saved = draft.applied(stored);
        EXPECT_EQ(saved.name, c.expectedName) << c.what;
        EXPECT_EQ(saved.createdAt, stored.createdAt) << c.what;
        EXPECT_EQ(saved.settings.studentQuestionMode, StudentQuestionMode::show) << c.what;
        // Compared as an ordered list: a result sorted by start would put 540 before 600 and fail
        // the last case.
        QList<std::pair<int, int>> times;
        for (const ClassSlot& s : saved.settings.schedule)
            times.append({s.start, s.end});
        EXPECT_EQ(times, c.expectedTimes) << c.what;
    }

    // Notes as typed; only the forgotten lectures leave, even ones added meanwhile stay.
    const auto kept = lecture(QStringLiteral("Kept"), 3);
    const auto gone = lecture(QStringLiteral("Gone"), 2);
    ClassDraft draft(stored, ClassMemory{QStringLiteral("old"), {kept, gone}});
    draft.setNotes(QStringLiteral("  Dr Vale\n\n  "));
    draft.forget(gone.id);
    // The draft was built without this lecture. It survives only if applied() takes the forgotten
    // id out of the memory it is given, rather than returning the list the draft began with.
    const auto later = lecture(QStringLiteral("Later"), 0);
    const ClassMemory saved =
        draft.applied(ClassMemory{QStringLiteral("old"), {kept, gone, later}});
    EXPECT_EQ(saved.notes, QStringLiteral("  Dr Vale\n\n  "));
    EXPECT_EQ(saved.lectures, (QList{kept, later}));
}

// The order of the members matters. The store is built on the directory's path and the controller
// on the store, and destruction runs backwards, so the window goes before the store and the store
// before its directory is removed. The counter is declared before the controller because the
// callback writes to it.
class ClassSettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::TestHome::reset();
        physics = store.create(QStringLiteral("Physics"));
        // Monday and Wednesday, 9:00 to midnight. The end of 1440 is chosen because a time picker
        // has no 24:00 to show for it.
        physics.settings.schedule = {slot({2, 4}, 540, 1440)};
        // After this the local copy equals the stored class, which lets later tests compare the
        // two as a whole to prove that nothing was written.
        store.save(physics);
        // The older lecture is stored first, so a window that lists the newest first cannot be
        // showing plain stored order.
        store.saveMemory(
            ClassMemory{QStringLiteral("Notes"),
                        {lecture(QStringLiteral("Old"), 7), lecture(QStringLiteral("Newer"), 1)}},
            physics.id);
    }

    // The controller has no view until a class known to the store has been presented, so present()
    // has to come before this.
    ClassSettingsView& view() { return *controller.view(); }

    QTemporaryDir dir;
    ClassStore store{dir.path()};
    LectureClass physics;
    int saved = 0;
    ClassSettingsWindowController controller{store, [this] { ++saved; }};
};

TEST_F(ClassSettingsWindowTest, ShowsTheClassAndSavesTheEdits) {
    // An id the store does not know opens nothing: the window stays hidden and there is no view to
    // use yet.
    controller.present(QUuid::createUuid());
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(controller.view(), nullptr);

    controller.present(physics.id);
    ASSERT_TRUE(controller.window().isVisible());
    EXPECT_EQ(controller.window().windowTitle(), QStringLiteral("Class settings"));
    EXPECT_EQ(view().nameField()->text(), QStringLiteral("Physics"));
    EXPECT_EQ(view().notesEditor()->toPlainText(), QStringLiteral("Notes"));
    // Newest lecture first; an end of 1440 shows 23:00.
    QStringList points;
    // The labels come in the order of the widget tree, which here stands for the order on screen.
    // Other labels are passed over by their text.
    for (QLabel* label : view().findChildren<QLabel*>()) {
        if (label->text() == "Old" || label->text() == "Newer")
            points << label->text();
    }
    EXPECT_EQ(points, (QStringList{"Newer", "Old"}));
    auto* end = view().findChild<QTimeEdit*>(QStringLiteral("end"));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->time(), QTime(23, 0));

    // With the old text selected, typing replaces it. The blanks around the new name are there to
    // be trimmed at Save.
    view().nameField()->selectAll();
    QTest::keyClicks(view().nameField(), QStringLiteral("  Physics II "));
    view().findChild<QToolButton*>(QStringLiteral("day2"))->click(); // Monday off
    settle();
    // Looked up only after settle(), since a change of the days could have replaced the row and
    // its pickers.
    auto* start = view().findChild<QTimeEdit*>(QStringLiteral("start"));
    start->setTime(QTime(8, 15));
    view().notesEditor()->setPlainText(QStringLiteral(" Dr Vale \n"));
    // The first Forget belongs to the newest lecture. The loop stops after one click, because the
    // list it walks was taken before the click and may hold buttons that are now on their way out.
    for (QPushButton* forget : view().findChildren<QPushButton*>()) {
        if (forget->text() == QStringLiteral("Forget")) {
            forget->click();
            break;
        }
    }
    settle();
    button(view(), QStringLiteral("Save"))->click();

    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(controller.window().isVisible());
    const LectureClass after = *store.get(physics.id);
    EXPECT_EQ(after.name, QStringLiteral("Physics II"));
    ASSERT_EQ(after.settings.schedule.size(), 1);
    EXPECT_EQ(after.settings.schedule[0].weekdays, (std::set<int>{4}));
    // 8:15 is 8 * 60 + 15 = 495.
    EXPECT_EQ(after.settings.schedule[0].start, 495);
    EXPECT_EQ(after.settings.schedule[0].end, 1440); // its picker was left alone
    const ClassMemory memory = store.loadMemory(physics.id);
    // Unlike the name, the notes keep their outer blanks and line break.
    EXPECT_EQ(memory.notes, QStringLiteral(" Dr Vale \n"));
    ASSERT_EQ(memory.lectures.size(), 1);
    EXPECT_EQ(memory.lectures[0].keyPoints, QStringLiteral("Old"));
}

TEST_F(ClassSettingsWindowTest, Picture) {
    // A second time, 13:00 to 14:30, gives the picture two rows. It has to be saved before
    // present(), which is handed only the id.
    physics.settings.schedule.append(slot({3, 5}, 780, 870));
    physics.settings.schedule[1].autoListen = true;
    store.save(physics);
    controller.present(physics.id);
    settle();
    const QImage picture = controller.window().grab().toImage();
    // The image is measured in device pixels, so the expected size depends on the screen's scale
    // factor as well as on the window.
    EXPECT_EQ(picture.size(), QSize(620, 680));
    // The brand's dark ground, whatever the desktop's theme.
    EXPECT_EQ(picture.pixelColor(3, 3), QColor(0x0C, 0x0D, 0x11));
    test::saveToGallery(picture, QStringLiteral("class-settings"));
    // The whole scrolled column, the remembered lectures and the buttons included.
    auto* scroll = view().findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Grabbing the inner widget draws its full height, including what lies outside the viewport.
    test::saveToGallery(scroll->widget()->grab().toImage(), QStringLiteral("class-settings-all"));
}

// Edits reach the draft at once, while the store keeps the old class and lectures until Save.
TEST_F(ClassSettingsWindowTest, TimesCanBeAddedAndRemoved) {
    controller.present(physics.id);
    button(view(), QStringLiteral("Add a time"))->click();
    settle();
    ASSERT_EQ(controller.draft()->slotList().size(), 2);
    const ClassSlot added = controller.draft()->slotList().at(1);
    // A new time starts as Monday to Friday, 9:00 to 10:00. It has days and an end after its
    // start, so Save would keep it unchanged.
    EXPECT_EQ(added.weekdays, (std::set<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(added.start, 540);
    EXPECT_EQ(added.end, 600);
    EXPECT_FALSE(added.autoListen);
    // Rows are counted by their start pickers. A row still waiting for deletion would raise the
    // count, hence the settle() before.
    EXPECT_EQ(view().findChildren<QTimeEdit*>(QStringLiteral("start")).size(), 2);
    // Two buttons carry this text now; the first belongs to the stored time, so the added one
    // remains.
    button(view(), QStringLiteral("Remove"))->click();
    settle();
    EXPECT_EQ(controller.draft()->slotList(), QList{added});
    // Forgetting every lecture shows "None yet" at once; Cancel leaves them on disk.
    while (QPushButton* forget = button(view(), QStringLiteral("Forget"))) {
        // The loop ends when button() finds no visible Forget. settle() clears the clicked row
        // first, so the next lookup does not return the same button.
        forget->click();
        settle();
    }
    bool noneYet = false;
    // The label must be visible as well, since one that exists but is hidden tells the user
    // nothing.
    for (QLabel* label : view().findChildren<QLabel*>())
        noneYet = noneYet || (label->text() == QStringLiteral("None yet") && label->isVisible());
    EXPECT_TRUE(noneYet);
    button(view(), QStringLiteral("Cancel"))->click();
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(store.loadMemory(physics.id).lectures.size(), 2);
    EXPECT_EQ(*store.get(physics.id), physics);
    EXPECT_EQ(saved, 0);
}

// Closing the window is neither Save nor Cancel. Presenting the same class again must start from
// the store and not from the text typed before.
TEST_F(ClassSettingsWindowTest, PresentingAgainDiscardsEdits) {
    controller.present(physics.id);
    QTest::keyClicks(view().nameField(), QStringLiteral(" draft"));
    controller.window().close();
    EXPECT_FALSE(controller.window().isVisible());
    controller.present(physics.id);
    EXPECT_TRUE(controller.window().isVisible());
    EXPECT_EQ(view().nameField()->text(), QStringLiteral("Physics"));
    EXPECT_EQ(*store.get(physics.id), physics);
}

TEST_F(ClassSettingsWindowTest, AClassDeletedElsewhereClosesWithoutWriting) {
    controller.present(physics.id);
    // Deleted behind the window's back, so the open draft now belongs to a class the store no
    // longer has.
    store.deleteClass(physics.id);
    button(view(), QStringLiteral("Save"))->click();
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(saved, 0);
    // If the directory were back, Save would have written something for the deleted class.
    EXPECT_FALSE(QFileInfo::exists(store.directory(physics.id)));
}

TEST_F(ClassSettingsWindowTest, AFailedWriteKeepsTheDraftOpen) {
    controller.present(physics.id);
    QTest::keyClicks(view().nameField(), QStringLiteral(" II"));
    // A folder where the memory file goes: the memory cannot be written.
    const QString memory = store.memoryPath(physics.id);
    // The file has to go first, as a directory cannot be made where a file stands.
    QFile::remove(memory);
    // The inner folder keeps the directory from being empty, so a plain remove cannot clear it out
    // of the way.
    ASSERT_TRUE(QDir().mkpath(memory + QStringLiteral("/in-the-way")));
    button(view(), QStringLiteral("Save"))->click();
    EXPECT_TRUE(controller.window().isVisible());
    EXPECT_EQ(saved, 0);
    // Only the start of the message is fixed; the reason after it is left open.
    EXPECT_TRUE(view().error().startsWith(QStringLiteral("Couldn't save the class: ")));
    EXPECT_EQ(view().nameField()->text(), QStringLiteral("Physics II"));

    // Once the way is clear, Save again writes and closes.
    QDir(memory).removeRecursively();
    button(view(), QStringLiteral("Save"))->click();
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(store.get(physics.id)->name, QStringLiteral("Physics II"));
    // The file that held the notes was removed above, so this text has to come from what was still
    // held in memory.
    EXPECT_EQ(store.loadMemory(physics.id).notes, QStringLiteral("Notes"));
}

// The open draft knows Old and Newer. Save has to remove Newer from the memory as it stands at
// that moment, and so keep a lecture added since the window opened.
TEST_F(ClassSettingsWindowTest, ALectureRememberedMeanwhileSurvivesSave) {
    controller.present(physics.id);
    button(view(), QStringLiteral("Forget"))->click(); // the newest, shown first
    settle();
    // A lecture ends while the window is open.
    ClassMemory memory = store.loadMemory(physics.id);
    // Goes straight to the store, past the controller and the open draft.
    memory.addLecture(QStringLiteral("Just now"), QDateTime::currentDateTimeUtc());
    store.saveMemory(memory, physics.id);

    button(view(), QStringLiteral("Save"))->click();
    QStringList points;
    for (const auto& l : store.loadMemory(physics.id).lectures)
        points << l.keyPoints;
    EXPECT_EQ(points, (QStringList{"Old", "Just now"}));
}

TEST_F(ClassSettingsWindowTest, ReturnSavesButNotInTheNotes) {
    controller.present(physics.id);
    view().notesEditor()->setFocus();
    // In the multi-line notes Return is a line break and must not reach Save; the same key in the
    // single-line name field does save.
    QTest::keyClick(view().notesEditor(), Qt::Key_Return);
    EXPECT_TRUE(controller.window().isVisible());
    QTest::keyClick(view().nameField(), Qt::Key_Return);
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(saved, 1);
    // Where the cursor stood in the notes is not fixed, so the break is counted and then taken out
    // before the text is compared. The count must come first, since remove() changes the string
    // itself.
    QString notes = store.loadMemory(physics.id).notes;
    EXPECT_EQ(notes.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(notes.remove(QLatin1Char('\n')), QStringLiteral("Notes"));
}

// By keyboard and screen reader: the window opens on the name, every field says what it is,
// a day reads as its name and as chosen or not, Space on it keeps the focus there, and Escape
// closes the window as Cancel does.
TEST_F(ClassSettingsWindowTest, ReadsAndWorksFromTheKeyboard) {
    controller.present(physics.id);
    controller.window().activateWindow();
    // QApplication::focusWidget() reports the focus of the active window, so the check below has
    // to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&controller.window()));
    EXPECT_EQ(QApplication::focusWidget(), view().nameField());
    EXPECT_EQ(view().nameField()->accessibleName(), QStringLiteral("Name"));
    EXPECT_EQ(view().notesEditor()->accessibleName(), QStringLiteral("Notes"));
    EXPECT_EQ(view().findChild<QTimeEdit*>(QStringLiteral("start"))->accessibleName(),
              QStringLiteral("Start time"));
    EXPECT_EQ(view().findChild<QTimeEdit*>(QStringLiteral("end"))->accessibleName(),
              QStringLiteral("End time"));
    // Keeps the scroll area itself out of the Tab order, so that Tab goes from control to control.
    EXPECT_EQ(view().findChild<QScrollArea*>()->focusPolicy(), Qt::NoFocus);

    // The stored time is on Monday and Wednesday.
    QStringList days;
    for (const ClassSettingsView::DayButton& day : ClassSettingsView::dayButtons()) {
        auto* button = view().findChild<QToolButton*>(QStringLiteral("day%1").arg(day.weekday));
        ASSERT_NE(button, nullptr);
        // Asks the accessible interface rather than the button, because that is what a screen
        // reader is given.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
        days << read->text(QAccessible::Name) +
                    (read->state().checked ? QStringLiteral(" chosen") : QString());
    }
    EXPECT_EQ(days, (QStringList{"Monday chosen", "Tuesday", "Wednesday chosen", "Thursday",
                                 "Friday", "Saturday", "Sunday"}));

    // A QPointer turns null when its widget is deleted, so the check after settle() proves that
    // choosing a day did not replace the button that has the focus.
    QPointer<QToolButton> tuesday = view().findChild<QToolButton*>(QStringLiteral("day3"));
    tuesday->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tuesday, Qt::Key_Space);
    settle();
    ASSERT_TRUE(tuesday);
    EXPECT_TRUE(tuesday->hasFocus());
    EXPECT_TRUE(tuesday->isChecked());
    // Tuesday, 3, has joined the stored 2 and 4 in the draft; after Escape the store still holds
    // just those two.
    EXPECT_EQ(view().draft().slotList().at(0).weekdays, (std::set<int>{2, 3, 4}));

    QTest::keyClick(tuesday, Qt::Key_Escape);
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(store.get(physics.id)->settings.schedule.at(0).weekdays, (std::set<int>{2, 4}));
}

// A window shorter than its column: the scroll bar stands beside it, and whatever the keyboard
// reaches by Tab, Shift+Tab or Ctrl+Tab (out of the notes, which keep Tab) is scrolled into view,
// the notes and the mode's segments with the kit's ring. The notes tell the way out.
TEST_F(ClassSettingsWindowTest, WhatTheKeyboardReachesIsInView) {
    Accessibility::install();
    controller.present(physics.id);
    // Far lower than the column, so the scroll bar is needed and part of the controls starts out
    // of view.
    controller.window().resize(620, 360);
    controller.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&controller.window()));
    settle();
    auto* scroll = view().findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    // A transient bar is drawn over the content and fades; 0 means that it keeps its own place.
    EXPECT_EQ(bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar), 0);
    EXPECT_LT(bar->geometry().right(), scroll->width()) << "beside the column, not over it";
    EXPECT_TRUE(view().notesEditor()->accessibleDescription().contains(QStringLiteral("Ctrl+Tab")));

    // Maps the widget into the viewport's coordinates and asks for the whole of it, so a control
    // cut off at an edge counts as out of view.
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(shown);
    };
    // Looks at direct children only, so a ring on some nested widget does not count for this one.
    const auto ringOn = [](QWidget* widget) {
        const auto* ring = widget->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly);
        return ring && ring->isVisible();
    };
    QPlainTextEdit* notes = view().notesEditor();
    // The newest remembered lecture's button, after the notes.
    QPushButton* forget = button(view(), QStringLiteral("Forget"));
    ASSERT_NE(forget, nullptr);
    // The second and third moves go round the ends of the Tab order, from Save to the name and
    // back. The last one has to end on the notes, since the ring is checked there after the loop.
    const struct {
        QWidget* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* to;
    } moves[] = {
        {notes, Qt::Key_Tab, Qt::ControlModifier, forget},
        {view().saveButton(), Qt::Key_Tab, Qt::NoModifier, view().nameField()},
        {view().nameField(), Qt::Key_Backtab, Qt::ShiftModifier, view().saveButton()},
        {forget, Qt::Key_Backtab, Qt::ShiftModifier, notes},
    };
    for (const auto& m : moves) {
        // The column scrolled the other way first.
        bar->setValue(m.to == view().nameField() ? bar->maximum() : bar->minimum());
        m.from->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m.from, m.key, m.modifiers);
        // Stops the test if the focus went elsewhere, as the view check on the next line would
        // then say nothing about the key.
        ASSERT_EQ(QApplication::focusWidget(), m.to) << m.to->metaObject()->className();
        EXPECT_TRUE(inView(m.to)) << m.to->metaObject()->className();
    }
    EXPECT_TRUE(ringOn(notes));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Notes")) << "no tab typed on the way";

    QPushButton* skip = button(view(), QStringLiteral("Skip"));
    ASSERT_NE(skip, nullptr);
    // The Tab reason stands for arriving by keyboard, without pressing Tab through the controls
    // before it.
    skip->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ringOn(skip));
}

} // namespace
