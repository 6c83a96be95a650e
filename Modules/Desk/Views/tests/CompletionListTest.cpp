/*
 * Drives a DeskCompletions model with typed text and keys, and checks that the CompletionList
 * built on it shows the same rows, selection and visibility. Both tests feed the model through
 * setSkills, update and key and then read the list's rows; a click goes the other way, from a row
 * to the model's accepted signal. A mock session and an instant sleep take the place of the
 * service and its delays, so only the path lookup needs the event loop to turn.
 */
#include "CompletionList.h"

#include "AsyncTest.h"
#include "DeskCompletions.h"
#include "Gallery.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "TextPaint.h"
#include "Theme.h"

#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::spinUntil;

TEST(CompletionList, FollowsTheItemsTheSelectionAndAcceptsOnClick) {
    MockSession session({QStringLiteral("desk")});
    test::ManualSleep sleep;
    sleep.instant = true;
    DeskCompletions completions(DeskAPI::forSession(session), sleep.fn());
    QList<DeskSkill> skills;
    // Nine skills are more than the list shows at once, so both its height cap and its scrolling
    // come into play.
    for (int i = 0; i < 9; ++i)
        skills.append({QStringLiteral("skill-%1").arg(i), QStringLiteral("Does thing %1.").arg(i),
                       QStringLiteral("personal")});
    completions.setSkills(skills);
    // On the bar's ground, as in the compose bar.
    QWidget bar;
    ViewText::fill(&bar, Theme::standard().ground);
    bar.resize(560, 200);
    auto& list = *new CompletionList(completions, Theme::standard(), &bar);
    // The height starts at 0 and is left to the list, which must grow by itself once it has rows.
    list.resize(520, 0);
    bar.show();
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.accessibleName(),
              QStringLiteral("Completions. Up and down choose, Tab or Enter accepts, Esc closes."));

    // The caret at 10 is the end of the text: "please " takes 7 units and "/sk" 3 more. All nine
    // names begin with "sk", so none is filtered out.
    completions.update(QStringLiteral("please /sk"), 10, true);
    ASSERT_EQ(list.rows().size(), 9);
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(list.height(), 6 * 22);
    EXPECT_LE(list.sizeHint().width(), 520);
    EXPECT_TRUE(list.rows()[0]->isSelected());
    test::saveToGallery(bar.grab().toImage(), QStringLiteral("desk-completions"));

    // Up from the first row wraps to the last, which scrolls into view.
    completions.key(Qt::Key_Up);
    EXPECT_TRUE(list.rows()[8]->isSelected());
    EXPECT_FALSE(list.rows()[0]->isSelected());
    EXPECT_GT(list.verticalScrollBar()->value(), 0);

    QSignalSpy accepted(&completions, &DeskCompletions::accepted);
    // Row 8 is selected at this point, so the click has to accept the row that was hit and not the
    // selection.
    list.rows()[2]->click();
    ASSERT_EQ(accepted.count(), 1);
    // Only the "/sk" before the caret is replaced; "please " stays, and a space is added after the
    // name.
    EXPECT_EQ(accepted[0][0].toString(), QStringLiteral("please /skill-2 "));
    EXPECT_TRUE(list.rows().isEmpty());
    EXPECT_FALSE(list.isVisible());

    // Paths from the offline service, each shown once with no label beside it.
    completions.update(QStringLiteral("@"), 1, true);
    ASSERT_TRUE(spinUntil([&] { return !list.rows().isEmpty(); }));
    EXPECT_EQ(list.rows()[0]->item().label, list.rows()[0]->item().insert);
    test::saveToGallery(bar.grab().toImage(), QStringLiteral("desk-completions-paths"));
}

TEST(CompletionList, TheRowShownSelectedIsTheOneAccepted) {
    MockSession session({QStringLiteral("desk")});
    test::ManualSleep sleep;
    sleep.instant = true;
    DeskCompletions completions(DeskAPI::forSession(session), sleep.fn());
    const auto skills = [](int count) {
        QList<DeskSkill> list;
        for (int i = 0; i < count; ++i)
            list.append({QStringLiteral("skill-%1").arg(i), QString(), QStringLiteral("personal")});
        return list;
    };
    completions.setSkills(skills(4));
    CompletionList list(completions, Theme::standard());
    QSignalSpy accepted(&completions, &DeskCompletions::accepted);
    // Reads the selection from the row widgets and not from the model, so a view that lags behind
    // is caught. Gives the selected row's index, or -1 if there is none.
    const auto shownSelected = [&] {
        int shown = -1;
        for (int i = 0; i < list.rows().size(); ++i) {
            if (list.rows()[i]->isSelected()) {
                EXPECT_EQ(shown, -1) << "two rows selected";
                shown = i;
            }
        }
        return shown;
    };

    // A character that leaves the same items puts the selection back on the first row.
    completions.update(QStringLiteral("/s"), 2, true);
    completions.key(Qt::Key_Down);
    completions.key(Qt::Key_Down);
    ASSERT_EQ(shownSelected(), 2);
    completions.update(QStringLiteral("/sk"), 3, true);
    ASSERT_EQ(list.rows().size(), 4);
    EXPECT_EQ(shownSelected(), 0);
    completions.key(Qt::Key_Tab);
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted.last()[0].toString(), QStringLiteral("/skill-0 "));

    // A list that shrank under the selection shows its last row selected, which Tab takes.
    completions.update(QStringLiteral("/sk"), 3, true);
    // Three Downs go from row 0 to row 3, the last of four. With two skills left index 3 no longer
    // exists, and the selection has to land on row 1.
    for (int i = 0; i < 3; ++i)
        completions.key(Qt::Key_Down);
    completions.setSkills(skills(2));
    ASSERT_EQ(list.rows().size(), 2);
    EXPECT_EQ(shownSelected(), 1);
    completions.key(Qt::Key_Return);
    EXPECT_EQ(accepted.last()[0].toString(), QStringLiteral("/skill-1 "));
}
