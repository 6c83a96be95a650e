/*
 * Checks a word-based guess at whether spoken text is a question. A question mark decides at once;
 * otherwise the text is split into words and compared with cues that may stand anywhere and with
 * leading cues that count only at the start, after any fillers are skipped.
 */
#include "Questions/QuestionHeuristic.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

TEST(QuestionHeuristic, Tables) {
    // The sizes and the two end entries pin the tables, so adding, removing or reordering cues can
    // require a change here too.
    EXPECT_EQ(QuestionHeuristic::cues().size(), 48);
    EXPECT_EQ(QuestionHeuristic::cues().first(), QStringLiteral("what"));
    EXPECT_EQ(QuestionHeuristic::cues().last(), QStringLiteral("what happens"));
    EXPECT_EQ(QuestionHeuristic::leadingCues().size(), 7);
    EXPECT_EQ(QuestionHeuristic::fillers().size(), 9);
}

TEST(QuestionHeuristic, LooksLikeQuestion) {
    struct Case {
        QString text;
        bool expected;
    };
    // For "So, um, explain the graph." the fillers "so" and "um" are passed over and "explain"
    // then leads. "okay so" runs out of words after its fillers, and text of punctuation alone has
    // no words, so both are false. Cues of several words must also match whole words: "raise your
    // hand" does not match "raise your hands".
    const Case cases[] = {
        {QStringLiteral("Is this right?"), true},
        {QStringLiteral("What's the answer"), true},
        {QStringLiteral("whatever you like"), false},
        {QStringLiteral("So, um, explain the graph."), true},
        {QStringLiteral("The graph explains it"), false},
        {QStringLiteral("okay so"), false},
        {QStringLiteral("Name three examples"), true},
        {QStringLiteral("NAME THE PARTS"), true},
        {QStringLiteral("I'd like someone to answer"), true},
        {QStringLiteral("don't stop"), false},
        {QString(), false},
        {QStringLiteral("  ...,;  "), false},
        {QStringLiteral("we'll tell-me later"), true},     // the hyphen splits the cue
        {QStringLiteral("and well... describe it"), true}, // fillers before a leading cue
        {QStringLiteral("list"), true},
        {QStringLiteral("listen to this"), false},     // whole words only
        {QStringLiteral("the whats app group"), true}, // "whats" is a cue itself
        {QStringLiteral("whatsoever"), false},
        {QStringLiteral("it\u2019s what\u2019s next"), true}, // a curly apostrophe splits: "what"
        {QStringLiteral("\u00BFQu\u00E9 es?"), true},         // question mark anywhere
        {QStringLiteral("Um, EXPLAIN\u00A0entropy"), true},
        {QStringLiteral("Raise your hand if you agree"), true},
        {QStringLiteral("raise your hands"), false},
        {QStringLiteral("the formula, calculate it"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QuestionHeuristic::looksLikeQuestion(c.text), c.expected);
    }
}

} // namespace
