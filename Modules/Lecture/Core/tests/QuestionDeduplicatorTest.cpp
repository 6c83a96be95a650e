/*
 * Checks how repeated questions are recognised within a time window. Text is first reduced to
 * lower-case tokens, and those tokens are compared with stored questions by overall similarity and
 * by their content words, meaning what remains once fillers are removed. Later tests cover the
 * stored state: when an entry stops matching, when it is really removed, and which recent
 * questions are listed. Times are passed in through lectureAt, so no test depends on a real clock.
 */
#include "Questions/QuestionDeduplicator.h"
#include "LectureTimes.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Supplies the window of 180, in lectureAt's units, and the similarity threshold of 0.85 that the
// expected results below are worked out from.
QuestionDeduplicator sessionDedup() {
    return QuestionDeduplicator(180, 0.85);
}

TEST(QuestionDeduplicator, Tokens) {
    // Apostrophes and hyphens separate tokens just as spaces do, so "What's" yields "what" and
    // "s".
    EXPECT_EQ(QuestionDeduplicator::tokens(QStringLiteral("What's the FIRST-law, of 2 things?")),
              QStringList({"what", "s", "the", "first", "law", "of", "2", "things"}));
    // Repeats and order are kept here; any reduction to a set happens later.
    EXPECT_EQ(QuestionDeduplicator::tokens(QStringLiteral("a a  b")), QStringList({"a", "a", "b"}));
    EXPECT_TRUE(QuestionDeduplicator::tokens(QStringLiteral("?! -- \u2019")).isEmpty());
    // Non-ASCII letters and numbers stay, lower-cased through full case mapping.
    EXPECT_EQ(
        QuestionDeduplicator::tokens(QStringLiteral("\u00C9TAT\u2014d\u00E9fini \u0663\u00BD")),
        QStringList({"\u00E9tat", "d\u00E9fini", "\u0663\u00BD"}));
    // A combining accent stays inside its word and is not composed into one character, and a run
    // of Chinese characters forms a single token.
    EXPECT_EQ(QuestionDeduplicator::tokens(QStringLiteral("cafe\u0301 \u4E2D\u6587")),
              QStringList({"cafe\u0301", "\u4E2D\u6587"}));
    EXPECT_EQ(QuestionDeduplicator::fillerWords().size(), 49);
    EXPECT_TRUE(QuestionDeduplicator::fillerWords().contains(QStringLiteral("think")));
}

TEST(QuestionDeduplicator, DuplicateRules) {
    struct Case {
        const char* name;
        QString first;
        QString second;
        bool duplicate;
    };
    // In the "same content words" row 5 of 8 distinct tokens are shared, or 0.625, so the match
    // comes from the content words and not from similarity. One content word contained in a larger
    // set is not enough, as the osmosis row shows, but three are.
    const Case cases[] = {
        {"case and punctuation", QStringLiteral("What is osmosis?"),
         QStringLiteral("what is osmosis"), true},
        {"same content words", QStringLiteral("What is the powerhouse of the cell?"),
         QStringLiteral("So what's the powerhouse of the cell"), true},
        {"small content subset", QStringLiteral("What is osmosis"),
         QStringLiteral("what is osmosis in water"), false},
        {"content subset of three", QStringLiteral("difference between mitosis and meiosis"),
         QStringLiteral("what is the difference of mitosis and meiosis"), true},
        {"different questions", QStringLiteral("What is osmosis?"),
         QStringLiteral("What is diffusion?"), false},
        {"fillers only, different", QStringLiteral("what is it"), QStringLiteral("who is it"),
         false},
        {"fillers only, same text", QStringLiteral("What is it?"), QStringLiteral("what is it"),
         true},
        {"Jaccard at the threshold", QStringLiteral("one two three four five six"),
         QStringLiteral("one two three four five six seven"), true}, // 6/7 = 0.857
        {"content subset below the threshold", QStringLiteral("one two three four five"),
         QStringLiteral("one two three four five six"), true}, // 5/6 = 0.83, but content subset
        {"non-ASCII", QStringLiteral("Qu'est-ce que l'\u00C9TAT?"),
         QStringLiteral("qu est ce que l \u00E9tat"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each row keeps questions from earlier rows out of the comparison.
        QuestionDeduplicator dedup = sessionDedup();
        dedup.registerQuestion(c.first, lectureAt(0));
        EXPECT_EQ(dedup.isDuplicate(c.second, lectureAt(10)), c.duplicate);
    }
}

TEST(QuestionDeduplicator, JaccardAloneDecidesWithoutContentWords) {
    // Content sets are empty, so only the similarity can match: 4 of 5 shared is 0.8.
    QuestionDeduplicator strict(180, 0.85);
    strict.registerQuestion(QStringLiteral("what is it that"), lectureAt(0));
    EXPECT_FALSE(strict.isDuplicate(QStringLiteral("what is it that you"), lectureAt(1)));
    QuestionDeduplicator loose(180, 0.8);
    loose.registerQuestion(QStringLiteral("what is it that"), lectureAt(0));
    // The threshold is inclusive: a similarity of exactly 0.8 matches a threshold of 0.8.
    EXPECT_TRUE(loose.isDuplicate(QStringLiteral("what is it that you"), lectureAt(1)));
}

TEST(QuestionDeduplicator, PunctuationOnlyIsHandledAndNeverStored) {
    QuestionDeduplicator dedup = sessionDedup();
    // Text without tokens counts as a duplicate even while nothing is stored, so a caller that
    // skips duplicates skips it too.
    EXPECT_TRUE(dedup.isDuplicate(QStringLiteral("?!"), lectureAt(0)));
    EXPECT_FALSE(dedup.registerIfNew(QStringLiteral("..."), lectureAt(0)));
    dedup.registerQuestion(QStringLiteral("--"), lectureAt(0));
    EXPECT_EQ(dedup.storedCount(), 0);
    EXPECT_TRUE(dedup.recentQuestionsText(lectureAt(0), 5).isEmpty());
}

TEST(QuestionDeduplicator, WindowEdges) {
    QuestionDeduplicator dedup = sessionDedup();
    const QString question = QStringLiteral("What is osmosis?");
    EXPECT_TRUE(dedup.registerIfNew(question, lectureAt(0)));
    // A rejected repeat adds no entry and does not renew the first one's time. Had it done so, the
    // entry would be only 179.001 old at 180.001 and would still match below.
    EXPECT_FALSE(dedup.registerIfNew(question, lectureAt(1)));
    EXPECT_EQ(dedup.storedCount(), 1);

    // The window includes its end: an age of exactly 180 still matches, and the listing uses the
    // same limit.
    EXPECT_TRUE(dedup.isDuplicate(question, lectureAt(180)));
    // The listing returns the normalised tokens joined by spaces, not the wording that was
    // registered.
    EXPECT_EQ(dedup.recentQuestionsText(lectureAt(180), 5), QStringList({"what is osmosis"}));
    EXPECT_FALSE(dedup.isDuplicate(question, lectureAt(180.001)));
    EXPECT_TRUE(dedup.recentQuestionsText(lectureAt(180.001), 5).isEmpty());
    // An entry dated after `now` still counts.
    EXPECT_TRUE(dedup.isDuplicate(question, lectureAt(-30)));
}

TEST(QuestionDeduplicator, PrunesOnlyPastFourWindowsAtRegistration) {
    QuestionDeduplicator dedup = sessionDedup();
    dedup.registerQuestion(QStringLiteral("first question"), lectureAt(0));
    dedup.registerQuestion(QStringLiteral("second question"), lectureAt(700));
    // Four windows are 720, so an entry aged 700 stays stored although it no longer matches or
    // appears in the listing.
    EXPECT_EQ(dedup.storedCount(), 2);
    EXPECT_EQ(dedup.recentQuestionsText(lectureAt(700), 5), QStringList({"second question"}));
    // Expired but not yet pruned: nothing but a registration removes entries.
    EXPECT_FALSE(dedup.isDuplicate(QStringLiteral("first question"), lectureAt(900)));
    EXPECT_EQ(dedup.storedCount(), 2);
    // Registering at 721 removes the first entry, now aged 721, and adds the third, so the count
    // stays at 2. The query at 900 above left no trace on the store.
    dedup.registerQuestion(QStringLiteral("third question"), lectureAt(721));
    EXPECT_EQ(dedup.storedCount(), 2);
    EXPECT_EQ(dedup.recentQuestionsText(lectureAt(721), 5),
              QStringList({"second question", "third question"}));
}

TEST(QuestionDeduplicator, RecentQuestionsAreTheNewestOldestFirst) {
    QuestionDeduplicator dedup = sessionDedup();
    const QStringList words = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
    for (qsizetype i = 0; i < words.size(); ++i)
        dedup.registerQuestion(QStringLiteral("Explain %1 now?").arg(words[i]),
                               lectureAt(static_cast<double>(i)));
    // The limit drops the oldest entries, here alpha and bravo, and the rest keep their order of
    // registration.
    EXPECT_EQ(dedup.recentQuestionsText(lectureAt(10), 5),
              QStringList({"explain charlie now", "explain delta now", "explain echo now",
                           "explain foxtrot now", "explain golf now"}));
    // A zero or negative limit gives an empty list, and one above the stored number returns what
    // there is.
    EXPECT_TRUE(dedup.recentQuestionsText(lectureAt(10), 0).isEmpty());
    EXPECT_TRUE(dedup.recentQuestionsText(lectureAt(10), -1).isEmpty());
    EXPECT_EQ(dedup.recentQuestionsText(lectureAt(10), 9).size(), 7);
}

} // namespace
