/*
 * Checks the desk's tips at two levels: the static functions that choose them and the strip widget
 * that shows them. open() turns a skill catalogue and a set of closed ids into the list of open
 * tips, and shown() takes up to two of these, starting further along with each turn. In the widget
 * tests a ManualSleep stands in for the pause between turns, a ReduceMotion object settles whether
 * rows fade, and Preferences carries the closed ids from one strip to the next.
 */
#include "DeskTips.h"
#include "AsyncTest.h"
#include "DeskSkills.h"
#include "ManualSleep.h"
#include "MockSession.h"
#include "Preferences.h"
#include "ReduceMotion.h"
#include "TestHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using quorb::test::ManualSleep;
using quorb::test::spinUntil;

namespace {

// Keeps order and duplicates, so comparing the result checks both which tips there are and where
// each one stands.
QStringList ids(const QList<DeskTips::Tip>& tips) {
    QStringList out;
    for (const DeskTips::Tip& tip : tips)
        out << tip.id;
    return out;
}

// The middle text follows from the name: "grill-me" gives "grill-me does things.", which the test
// of a single tip expects as its last field.
DeskSkill skill(const QString& name, const QString& source) {
    return {name, name + QStringLiteral(" does things."), source};
}

// The variable is set only while the object is constructed, so the choice must be read in the
// constructor and does not reach later tests. Afterwards it is removed, not put back to an earlier
// value.
std::unique_ptr<ReduceMotion> motion(bool on) {
    qputenv("QUORB_REDUCE_MOTION", on ? "1" : "0");
    auto out = std::make_unique<ReduceMotion>();
    qunsetenv("QUORB_REDUCE_MOTION");
    return out;
}

class DeskTipsTest : public ::testing::Test {
protected:
    void SetUp() override { quorb::test::TestHome::reset(); }
};

} // namespace

TEST_F(DeskTipsTest, OpenTipsTakeFourOwnSkillsThenTheFixedOnesLessTheClosed) {
    const QStringList fixed{"slash", "at", "reply", "line", "compact"};
    EXPECT_EQ(ids(DeskTips::open({}, {})), fixed);

    // Only "personal" and "project" skills become tips here: a and d fall out by their source, b,
    // c, e and f fill the four places, and g comes too late.
    const QList<DeskSkill> catalogue{skill("a", "plugin"),   skill("b", "personal"),
                                     skill("c", "project"),  skill("d", "other"),
                                     skill("e", "personal"), skill("f", "project"),
                                     skill("g", "personal"), skill("h", "Personal")};
    EXPECT_EQ(ids(DeskTips::open(catalogue, {})),
              QStringList({"skill:b", "skill:c", "skill:e", "skill:f"}) + fixed);
    // The cut to four comes first: closing a skill's tip brings no fifth one in.
    EXPECT_EQ(ids(DeskTips::open(catalogue, {"skill:c", "at", "nothing"})),
              (QStringList{"skill:b", "skill:e", "skill:f", "slash", "reply", "line", "compact"}));

    // Copied by value, because the list that open() returns is gone at the end of the statement.
    const DeskTips::Tip tip = DeskTips::open({skill("grill-me", "personal")}, {}).first();
    EXPECT_EQ(tip, (DeskTips::Tip{"skill:grill-me", "/grill-me", "grill-me does things."}));
    // Two skills of one name make one tip.
    EXPECT_EQ(ids(DeskTips::open({skill("x", "personal"), skill("x", "project")}, {})),
              QStringList{"skill:x"} + fixed);
}

TEST_F(DeskTipsTest, TwoShownMoveOneStepPerTurnAndWrap) {
    const QList<DeskTips::Tip> five = DeskTips::builtIn();
    // The first tip shown is the one at turn modulo count and the second is the next, wrapping
    // round. Five tips at turn 4 give index 4, "compact", then index 0, "slash"; turn 5 starts at
    // index 0 again. A single tip is shown once and not paired with itself, and an empty list
    // gives an empty result.
    const struct {
        qsizetype count;
        qint64 turn;
        QStringList shown;
    } cases[] = {
        {5, 0, {"slash", "at"}}, {5, 1, {"at", "reply"}}, {5, 4, {"compact", "slash"}},
        {5, 5, {"slash", "at"}}, {2, 0, {"slash", "at"}}, {2, 1, {"at", "slash"}},
        {1, 0, {"slash"}},       {1, 7, {"slash"}},       {0, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(DeskTips::shown(five.mid(0, c.count), c.turn)), c.shown)
            << c.count << " tips, turn " << c.turn;
}

TEST_F(DeskTipsTest, RotatesEvery25SecondsWhileShown) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    auto reduced = motion(false);
    DeskTips tips(session, nullptr, Theme::standard(), sleep.fn(), nullptr, reduced.get());
    EXPECT_EQ(ids(tips.shownTips()), (QStringList{"slash", "at"}));
    // A window of its own gives its first close button the focus once it is active, and a
    // focused tip holds its turn: the focus rests on the strip instead.
    tips.show();
    QApplication::setActiveWindow(&tips);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tips));
    tips.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == &tips; }));

    const QList<QStringList> expected{
        {"at", "reply"}, {"reply", "line"}, {"line", "compact"}, {"compact", "slash"}};
    for (const QStringList& shown : expected) {
        // The release waits until the strip is asleep, so that each release makes exactly one
        // turn.
        ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
        sleep.release();
        ASSERT_TRUE(spinUntil([&] { return ids(tips.shownTips()) == shown; }));
    }
    EXPECT_EQ(tips.turn(), 4);
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    // Parentheses matter here: this is five entries of 25, where braces would make the two entries
    // 5 and 25. Four waits led to turns and the fifth is still pending.
    EXPECT_EQ(sleep.waits, QList<double>(5, 25));
    EXPECT_EQ(tips.closeButtons().size(), 2);

    tips.hide();
    // Hiding ends the pending wait, and ending it this way does not count as a turn.
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 0; }));
    EXPECT_EQ(tips.turn(), 4);
}

TEST_F(DeskTipsTest, ClosedTipsStayClosedAcrossStrips) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    auto reduced = motion(true);
    Preferences().setValue(DeskTips::dismissedKey, QStringList{"slash"});
    {
        DeskTips tips(session, nullptr, Theme::standard(), sleep.fn(), nullptr, reduced.get());
        EXPECT_EQ(ids(tips.shownTips()), (QStringList{"at", "reply"}));
        tips.show();
        // Buttons follow the order of the shown tips, so index 1 closes "reply" and "line" moves
        // up into its place.
        static_cast<QAbstractButton*>(tips.closeButtons().at(1))->click();
        // Without motion the row goes at once.
        EXPECT_EQ(ids(tips.shownTips()), (QStringList{"at", "line"}));
        EXPECT_EQ(tips.closeButtons().size(), 2);
        // The order is compared too: "reply" stands first although "slash" was closed earlier.
        EXPECT_EQ(Preferences().value(DeskTips::dismissedKey).toStringList(),
                  (QStringList{"reply", "slash"}));
    }
    // The first strip is gone by now, so this one can know the closed tips only through
    // Preferences.
    DeskTips again(session, nullptr, Theme::standard(), sleep.fn(), nullptr, reduced.get());
    EXPECT_EQ(again.dismissed(), (QSet<QString>{"reply", "slash"}));

    // Every tip closed: nothing shows, the rotation still runs.
    for (const char* id : {"at", "line", "compact"})
        again.close(QString::fromUtf8(id));
    // Of the five fixed tips, two were closed in the stored list and three just now, which leaves
    // none.
    EXPECT_TRUE(again.shownTips().isEmpty());
    EXPECT_TRUE(again.closeButtons().isEmpty());
    again.show();
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return again.turn() == 1; }));

    // A stored value that is not a list of texts counts as nothing closed.
    for (const QVariant& bad : {QVariant(QStringLiteral("at")), QVariant(QVariantList{1, "at"})}) {
        // The second value does hold the text "at", but one number among the texts makes the whole
        // list count for nothing.
        Preferences().setValue(DeskTips::dismissedKey, bad);
        DeskTips fresh(session, nullptr, Theme::standard(), sleep.fn(), nullptr, reduced.get());
        EXPECT_TRUE(fresh.dismissed().isEmpty());
    }
}

TEST_F(DeskTipsTest, OfflineCatalogueGivesATipForTheOwnSkillOnly) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    DeskSkills skills;
    DeskTips tips(session, &skills, Theme::standard(), sleep.fn());
    tips.show();
    ASSERT_TRUE(spinUntil([&] { return !skills.list().isEmpty(); }));
    const QList<DeskTips::Tip> shown = tips.shownTips();
    // Turn 0 shows the first two open tips: the skill's own and the first fixed one.
    EXPECT_EQ(ids(shown), (QStringList{"skill:grill-me", "slash"}));
    EXPECT_EQ(shown.first().lead, QStringLiteral("/grill-me"));
}

TEST_F(DeskTipsTest, ATurnFadesTheLeavingTipOut) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    auto reduced = motion(false);
    DeskTips tips(session, nullptr, Theme::standard(), sleep.fn(), nullptr, reduced.get());
    tips.show();
    // Asks about visibility within the strip and not on the screen, so the count does not depend
    // on the window being exposed.
    const auto rowsInSight = [&] {
        int count = 0;
        for (const QWidget* row : tips.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            count += row->isVisibleTo(&tips);
        return count;
    };
    ASSERT_EQ(rowsInSight(), 2);
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    sleep.release();
    ASSERT_TRUE(spinUntil([&] { return tips.turn() == 1; }));
    // "slash" leaves while "reply" comes: both fade, the leaving one where it was.
    EXPECT_EQ(rowsInSight(), 3);
    // The leaving row has already given up its place among the close buttons, so they number 2
    // while 3 rows are in sight.
    EXPECT_EQ(tips.closeButtons().size(), 2);
    // No release is needed here: the fade ends by itself while the event loop runs.
    EXPECT_TRUE(spinUntil([&] { return rowsInSight() == 2; }));
    EXPECT_EQ(ids(tips.shownTips()), (QStringList{"at", "reply"}));
}

// A tip whose close button has the focus stays where it is: the turn waits until the focus has
// gone elsewhere, instead of taking the focus away with the tip.
TEST_F(DeskTipsTest, AFocusedTipHoldsTheTurn) {
    MockSession session({QStringLiteral("desk")});
    ManualSleep sleep;
    auto reduced = motion(true);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &window);
    // The window owns the strip. Being declared after session, sleep and reduced, it is destroyed
    // before them, so the strip never outlives what it was given.
    auto* tips =
        new DeskTips(session, nullptr, Theme::standard(), sleep.fn(), &window, reduced.get());
    column->addWidget(elsewhere);
    column->addWidget(tips);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QWidget* slash = tips->closeButtons().at(0);
    slash->setFocus(Qt::TabFocusReason);
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
        sleep.release();
        // One wait was recorded before the first release, so there are 2 after it and 3 after the
        // next: the strip goes on sleeping while its turn stays at 0.
        ASSERT_TRUE(spinUntil([&] { return sleep.waits.size() == turn + 2; }));
    }
    EXPECT_EQ(tips->turn(), 0);
    EXPECT_EQ(ids(tips->shownTips()), (QStringList{"slash", "at"}));
    EXPECT_EQ(window.focusWidget(), slash);

    elsewhere->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return sleep.waiting == 1; }));
    sleep.release();
    // The two held turns are not made up for: the turn goes to 1, not 3.
    ASSERT_TRUE(spinUntil([&] { return tips->turn() == 1; }));
    EXPECT_EQ(ids(tips->shownTips()), (QStringList{"at", "reply"}));
    EXPECT_EQ(window.focusWidget(), elsewhere);
}
