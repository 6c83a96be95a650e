/*
 * Checks when a still changing piece of speech is taken for a question, and the word-set
 * similarity used with it. Each partial text goes to update, which fires at once, asks for a check
 * after a pause, or does nothing; pauseElapsed then fires the waiting text if no newer one has
 * moved the pause. Once fired, the trigger stays quiet until finalize or reset ends the utterance.
 * Times are passed in, so no test has to wait.
 */
#include "Questions/VolatileTrigger.h"
#include "LectureTimes.h"
#include "Questions/TextSimilarity.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;
using Action = VolatileTrigger::Action;

namespace {

// A pause of 0.7 s and a minimum of 4 words, which the expected values below rely on.
VolatileTrigger sessionTrigger() {
    return VolatileTrigger(0.7, 4);
}

TEST(VolatileTrigger, QuestionMarkFiresAtOnceAndOnlyOnce) {
    VolatileTrigger trigger = sessionTrigger();
    EXPECT_EQ(trigger.update(QStringLiteral("what is the answer?"), lectureAt(0)),
              Action::fireNow());
    EXPECT_EQ(trigger.firedText(), QStringLiteral("what is the answer?"));
    // The longer text would qualify by itself, but this utterance has already fired. The fired
    // text stays the first one, as finalize compares against it.
    EXPECT_EQ(trigger.update(QStringLiteral("what is the answer? and why?"), lectureAt(1)),
              Action::none());
    EXPECT_EQ(trigger.pauseElapsed(lectureAt(5)), std::nullopt);
    EXPECT_EQ(trigger.firedText(), QStringLiteral("what is the answer?"));
}

TEST(VolatileTrigger, UpdateTable) {
    struct Case {
        QString text;
        Action expected;
    };
    // Firing at once takes at least four words and a question mark at the end, not counting white
    // space after it. A mark further in leaves only the pause check, and so does one followed by a
    // combining accent, which makes it a different character. The zero-width space joins "what"
    // and "is" into one word, leaving three.
    const Case cases[] = {
        {QStringLiteral("what is it?"), Action::none()}, // three words
        {QStringLiteral("what is the answer"), Action::checkAfter(0.7)},
        {QStringLiteral("what is the answer?  \n"), Action::fireNow()},
        {QStringLiteral("why? because it is"), Action::checkAfter(0.7)},
        {QStringLiteral("the graph goes up here"), Action::none()}, // no question
        // Unicode spaces part words; a zero-width space does not.
        {QStringLiteral("what\u00A0is\u2003the answer?"), Action::fireNow()},
        {QStringLiteral("what\u200Bis the answer?"), Action::none()},
        {QStringLiteral("what is the answer?\u0301"), Action::checkAfter(0.7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        VolatileTrigger trigger = sessionTrigger();
        EXPECT_EQ(trigger.update(c.text, lectureAt(0)), c.expected);
        // Asking for a check is not firing: the fired text is still unset until the pause has
        // passed.
        EXPECT_EQ(trigger.firedText().has_value(), c.expected == Action::fireNow());
    }
}

TEST(VolatileTrigger, PauseBoundary) {
    struct Case {
        double after;
        bool fires;
    };
    // The pause counts as over from 0.69 s, slightly before the 0.7 s asked for, so a timer that
    // wakes a few milliseconds early still fires; 0.689 is too soon.
    for (const Case c : {Case{0.68, false}, Case{0.689, false}, Case{0.69, true}, Case{0.695, true},
                         Case{3, true}}) {
        SCOPED_TRACE(c.after);
        VolatileTrigger trigger = sessionTrigger();
        ASSERT_EQ(trigger.update(QStringLiteral("what is the answer"), lectureAt(0)),
                  Action::checkAfter(0.7));
        const std::optional<QString> fired = trigger.pauseElapsed(lectureAt(c.after));
        EXPECT_EQ(fired.has_value(), c.fires);
        if (c.fires) {
            EXPECT_EQ(*fired, QStringLiteral("what is the answer"));
            EXPECT_EQ(trigger.firedText(), fired);
            // The text fired above, so a second check in the same utterance returns nothing.
            EXPECT_EQ(trigger.pauseElapsed(lectureAt(c.after + 1)), std::nullopt);
        }
    }
}

TEST(VolatileTrigger, NewerPartialMovesThePauseAndMustStillQualify) {
    VolatileTrigger trigger = sessionTrigger();
    ASSERT_EQ(trigger.update(QStringLiteral("what is the answer"), lectureAt(0)),
              Action::checkAfter(0.7));
    EXPECT_EQ(trigger.update(QStringLiteral("what is the answer to"), lectureAt(0.5)),
              Action::checkAfter(0.7));
    // The pause runs from the newest partial at 0.5 s: at 0.7 s only 0.2 s have passed, at 1.2 s
    // the full 0.7 s.
    EXPECT_EQ(trigger.pauseElapsed(lectureAt(0.7)), std::nullopt);
    EXPECT_EQ(trigger.pauseElapsed(lectureAt(1.2)), QStringLiteral("what is the answer to"));

    VolatileTrigger other = sessionTrigger();
    ASSERT_EQ(other.update(QStringLiteral("what is the answer"), lectureAt(0)),
              Action::checkAfter(0.7));
    // This text has enough words but is no question, so it also cancels the waiting one; otherwise
    // pauseElapsed would fire words that the speaker has since replaced.
    EXPECT_EQ(other.update(QStringLiteral("the answer is four"), lectureAt(0.1)), Action::none());
    EXPECT_EQ(other.pauseElapsed(lectureAt(2)), std::nullopt);
}

TEST(VolatileTrigger, FinalizeMatchesByJaccard) {
    VolatileTrigger trigger = sessionTrigger();
    // With nothing fired there is nothing to match, so finalize returns false whatever the text.
    EXPECT_FALSE(trigger.finalize(QStringLiteral("anything")));
    EXPECT_EQ(trigger.pauseElapsed(lectureAt(10)), std::nullopt);

    ASSERT_EQ(trigger.update(QStringLiteral("what is photosynthesis in plants"), lectureAt(0)),
              Action::checkAfter(0.7));
    ASSERT_TRUE(trigger.pauseElapsed(lectureAt(1)).has_value());
    // Case and the final mark do not matter, so the word sets are equal and the final text counts
    // as the question already fired.
    EXPECT_TRUE(trigger.finalize(QStringLiteral("What is photosynthesis in plants?")));
    EXPECT_EQ(trigger.firedText(), std::nullopt);

    ASSERT_EQ(trigger.update(QStringLiteral("what is the capital of France?"), lectureAt(2)),
              Action::fireNow());
    // The two sets of six words share four, the, capital, of and France, out of eight in all. That
    // is 0.5 and too little for a match, yet finalize still ends the utterance.
    EXPECT_FALSE(trigger.finalize(QStringLiteral("that was the capital of France")));
    // A new utterance may fire again.
    EXPECT_EQ(trigger.update(QStringLiteral("who knows the capital?"), lectureAt(3)),
              Action::fireNow());
    // Only the state of the utterance is cleared; the pause and the word minimum remain as
    // constructed.
    trigger.reset();
    EXPECT_EQ(trigger.firedText(), std::nullopt);
    EXPECT_EQ(trigger.pauseElapsed(lectureAt(9)), std::nullopt);
    EXPECT_EQ(trigger.pauseSeconds, 0.7);
    EXPECT_EQ(trigger.minWords, 4);
}

TEST(TextSimilarity, Jaccard) {
    // Neither text has a word, and the result is 0 instead of 0 divided by 0.
    EXPECT_EQ(TextSimilarity::jaccard(QStringLiteral("?!"), QStringLiteral("...")), 0.0);
    EXPECT_DOUBLE_EQ(TextSimilarity::jaccard(QStringLiteral("a b"), QStringLiteral("b c")),
                     1.0 / 3.0);
    // The apostrophe splits "what's" into "what" and "s", so two of four distinct words are
    // shared.
    EXPECT_EQ(TextSimilarity::jaccard(QStringLiteral("what's up"), QStringLiteral("what is up")),
              0.5);
    // Words are compared as sets, so repeats, order, case and punctuation make no difference.
    EXPECT_EQ(TextSimilarity::jaccard(QStringLiteral("a a b"), QStringLiteral("B, A")), 1.0);
    // Case folding has to reach beyond ASCII for the accented capital to match.
    EXPECT_EQ(
        TextSimilarity::jaccard(QStringLiteral("\u00C9t\u00E9"), QStringLiteral("\u00E9t\u00E9")),
        1.0);
}

} // namespace
