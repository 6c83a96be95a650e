/*
 * Drives DeskSkills against a mock session to check what a refresh loads, when the list reports a
 * change and which texts count as a skill command. The list starts empty, is filled by an awaited
 * refresh and is emptied by clear, so isSkill depends on a refresh having finished first. Change
 * signals are counted over the whole sequence of calls.
 */
#include "DeskSkills.h"
#include "MockSession.h"
#include "Printers.h"

#include "AsyncTest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::desk;
using namespace quorb::test;

TEST(DeskSkillsTest, TheOfflineCatalogueHasTwoSamples) {
    MockSession offline({"desk"});
    DeskSkills skills;
    QSignalSpy changes(&skills, &DeskSkills::listChanged);
    runAsync(skills.refresh(offline));
    ASSERT_EQ(skills.list().size(), 2);
    EXPECT_EQ(
        skills.list()[0],
        (DeskSkill{"grill-me", "A relentless interview to sharpen a plan or design.", "personal"}));
    EXPECT_EQ(skills.list()[1],
              (DeskSkill{"design:ux-copy", "Write or review UX copy.", "plugin"}));
    runAsync(skills.refresh(offline));
    // The second refresh brought the same two skills, so it emits nothing and the count stays at
    // 1.
    EXPECT_EQ(changes.count(), 1);

    // Forgotten at sign-out, then fetched again at once.
    skills.clear();
    EXPECT_TRUE(skills.list().isEmpty());
    runAsync(skills.refresh(offline));
    EXPECT_EQ(skills.list().size(), 2);
    // One signal each for the first load, the clear and the reload.
    EXPECT_EQ(changes.count(), 3);
}

TEST(DeskSkillsTest, IsSkillNeedsTheWholeNameAfterTheSlash) {
    MockSession offline({"desk"});
    DeskSkills skills;
    // Before a refresh the list is empty, so even a real skill name is refused.
    EXPECT_FALSE(skills.isSkill("/grill-me"));
    runAsync(skills.refresh(offline));
    struct Case {
        QString text;
        bool skill;
    };
    const Case cases[] = {
        {"/grill-me", true},
        {"/grill-me and more words", true},
        {"/grill-me\nand more lines", true},
        {QString::fromUtf8("/grill-me\xC2\xA0x"), true}, // a no-break space ends the word too
        {"/design:ux-copy please", true},
        {"/Grill-me", false},
        {"/grill", false},
        {"grill-me", false},
        {"/ grill-me", false},
        {" /grill-me", false},
        {"/ux-copy", false},
        {"/design", false},
        {"/", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skills.isSkill(c.text), c.skill) << c.text.toStdString();
}
