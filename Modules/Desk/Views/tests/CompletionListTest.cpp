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
    for (int i = 0; i < 9; ++i)
        skills.append({QStringLiteral("skill-%1").arg(i), QStringLiteral("Does thing %1.").arg(i),
                       QStringLiteral("personal")});
    completions.setSkills(skills);
    // On the bar's ground, as in the compose bar.
    QWidget bar;
    ViewText::fill(&bar, Theme::standard().ground);
    bar.resize(560, 200);
    auto& list = *new CompletionList(completions, Theme::standard(), &bar);
    list.resize(520, 0);
    bar.show();
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.accessibleName(),
              QStringLiteral("Completions. Up and down choose, Tab or Enter accepts, Esc closes."));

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
    list.rows()[2]->click();
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(accepted[0][0].toString(), QStringLiteral("please /skill-2 "));
    EXPECT_TRUE(list.rows().isEmpty());
    EXPECT_FALSE(list.isVisible());

    // Paths from the offline service, each shown once with no label beside it.
    completions.update(QStringLiteral("@"), 1, true);
    ASSERT_TRUE(spinUntil([&] { return !list.rows().isEmpty(); }));
    EXPECT_EQ(list.rows()[0]->item().label, list.rows()[0]->item().insert);
    test::saveToGallery(bar.grab().toImage(), QStringLiteral("desk-completions-paths"));
}
