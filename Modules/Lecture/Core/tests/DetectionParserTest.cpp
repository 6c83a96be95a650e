/*
 * Checks how a model's free-form reply becomes a Detection: finding the JSON object in the text,
 * reading its two flags, tidying the question and answer, and shortening a long answer. Helpers
 * build replies and expected values, and most tests go through parse(), which gives nullopt when
 * no usable object is found. The last tests take clean() and isActionable() on their own.
 */
#include "Questions/DetectionParser.h"
#include "Questions/LectureText.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// The parameters are raw JSON, so a string value must bring its own quotes; that lets a case pass
// a number, null or a quoted word for any field. The four values are filled in by one arg() call,
// so a percent sign inside one is not taken for a placeholder.
QString reply(const QString& toClass, const QString& student = QStringLiteral("false"),
              const QString& question = QStringLiteral("\"Q?\""),
              const QString& answer = QStringLiteral("\"A.\"")) {
    return QStringLiteral("{\"is_question_to_class\": %1, \"is_student_question\": %2, "
                          "\"question\": %3, \"answer\": %4}")
        .arg(toClass, student, question, answer);
}

Detection detection(bool toClass, bool student, const QString& question = QStringLiteral("Q?"),
                    const QString& answer = QStringLiteral("A.")) {
    return Detection{toClass, student, question, answer};
}

// The cases fit a span from the first opening to the last closing brace: a stray "{smile" after
// the object does no harm, but two objects yield one span that is not valid JSON.
TEST(DetectionParser, ReadsTheObjectAmongProse) {
    struct Case {
        const char* name;
        QString raw;
        std::optional<Detection> expected;
    };
    // A flag may be a boolean, the number 0 or 1, or the word true or false in any letter case but
    // without blanks. An unreadable class flag rejects the whole reply, while an unreadable or
    // missing student flag counts as false. When both are true the class flag wins and the student
    // flag is cleared. Texts that are not strings become empty.
    const Case cases[] = {
        {"alone", reply(QStringLiteral("true")), detection(true, false)},
        {"prose around",
         QStringLiteral("Sure! Here it is:\n") + reply(QStringLiteral("true")) +
             QStringLiteral("\nHope that helps {smile"),
         detection(true, false)},
        {"two objects",
         reply(QStringLiteral("true")) + QStringLiteral(" and ") + reply(QStringLiteral("false")),
         std::nullopt},
        {"closing before opening", QStringLiteral("} nothing {"), std::nullopt},
        {"no braces", QStringLiteral("no question"), std::nullopt},
        {"an array inside braces", QStringLiteral("{[1]}"), std::nullopt},
        {"empty object", QStringLiteral("{}"), std::nullopt},
        {"missing flag", QStringLiteral("{\"question\": \"Q\", \"answer\": \"A\"}"), std::nullopt},
        {"string TRUE", reply(QStringLiteral("\"TRUE\"")), detection(true, false)},
        {"string False", reply(QStringLiteral("\"False\"")), detection(false, false)},
        {"string with a blank", reply(QStringLiteral("\" true\"")), std::nullopt},
        {"number 1", reply(QStringLiteral("1")), detection(true, false)},
        {"number 1.0", reply(QStringLiteral("1.0")), detection(true, false)},
        {"number 0", reply(QStringLiteral("0")), detection(false, false)},
        {"number 2", reply(QStringLiteral("2")), std::nullopt},
        {"yes", reply(QStringLiteral("\"yes\"")), std::nullopt},
        {"null", reply(QStringLiteral("null")), std::nullopt},
        {"student only", reply(QStringLiteral("false"), QStringLiteral("true")),
         detection(false, true)},
        {"both flags", reply(QStringLiteral("true"), QStringLiteral("\"true\"")),
         detection(true, false)},
        {"student unreadable", reply(QStringLiteral("false"), QStringLiteral("\"maybe\"")),
         detection(false, false)},
        {"student missing",
         QStringLiteral("{\"is_question_to_class\": false, \"question\": \"Q?\", \"answer\": "
                        "\"A.\"}"),
         detection(false, false)},
        {"question not a string",
         reply(QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("42"),
               QStringLiteral("null")),
         detection(true, false, QString(), QString())},
        {"white space tidied",
         reply(QStringLiteral("true"), QStringLiteral("false"),
               QStringLiteral("\"  What  is\\n\\tosmosis? \""),
               QStringLiteral("\"\\u00a0Water\\r\\n moves.\\u3000\"")),
         detection(true, false, QStringLiteral("What is osmosis?"),
                   QStringLiteral("Water moves."))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectionParser::parse(c.raw), c.expected);
    }
}

// The limit is 320 characters. A longer answer is cut to its first 320, then back to the last
// space among them if there is one, and gets an ellipsis, which comes on top of the limit.
TEST(DetectionParser, CutsLongAnswersAtTheLastSpace) {
    const QChar ellipsis(0x2026);
    // The answer goes into the JSON unescaped, so it must hold no quotes or backslashes. A
    // rejected reply makes value() throw, which fails the test.
    const auto answerOf = [](const QString& answer) {
        const QString raw =
            reply(QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("\"Q\""),
                  QLatin1Char('"') + answer + QLatin1Char('"'));
        return DetectionParser::parse(raw).value().answer;
    };

    const QString exact = QStringLiteral("abcd ").repeated(64); // 320 characters, a final blank
    ASSERT_EQ(exact.size(), 320);
    // With the x there are 321 characters; the last space within the first 320 is the 320th, so
    // 319 stay and the ellipsis makes 320 again.
    EXPECT_EQ(answerOf(exact + QStringLiteral("x")).size(), 320 - 1 + 1);

    // 315 letters and " word" are exactly 320 and stay whole. One more letter forces a cut, and
    // the last space, after the 315 letters, drops the started word entirely.
    const QString full = QString(QLatin1Char('w')).repeated(315) + QStringLiteral(" word");
    ASSERT_EQ(full.size(), 320);
    EXPECT_EQ(answerOf(full), full);
    EXPECT_EQ(answerOf(full + QStringLiteral("s")),
              QString(QLatin1Char('w')).repeated(315) + ellipsis);

    const QString solid = QString(QLatin1Char('z')).repeated(400);
    const QString cut = answerOf(solid);
    // Without a space to go back to, the cut falls at 320 sharp, giving 321 with the ellipsis.
    EXPECT_EQ(cut, QString(QLatin1Char('z')).repeated(320) + ellipsis);
    EXPECT_EQ(LectureText::length(cut), 321);

    // Characters, not UTF-16 units: 320 accented letters of two code points each stay whole.
    const QString accented = QStringLiteral("e\u0301").repeated(320);
    EXPECT_EQ(answerOf(accented), accented);
    EXPECT_EQ(answerOf(accented + QStringLiteral("\U0001F600")),
              QStringLiteral("e\u0301").repeated(320) + ellipsis);
}

// Runs of blanks, line and paragraph separators and no-break spaces shrink to one space, and to
// nothing at the ends. The zero width space is not white space in Unicode and stays.
TEST(DetectionParser, CleanCollapsesUnicodeWhiteSpace) {
    EXPECT_EQ(DetectionParser::clean(QStringLiteral(" \t a\u2028\u2029b \r\n c \u00A0")),
              QStringLiteral("a b c"));
    EXPECT_EQ(DetectionParser::clean(QStringLiteral(" \n ")), QString());
    EXPECT_EQ(DetectionParser::clean(QStringLiteral("a\u200Bb")), QStringLiteral("a\u200Bb"));
}

TEST(DetectionParser, ActionableNeedsAFlagAndBothTexts) {
    EXPECT_TRUE(detection(true, false).isActionable());
    EXPECT_TRUE(detection(false, true).isActionable());
    EXPECT_FALSE(detection(false, false).isActionable());
    // A question of white space alone counts as missing, even though the flag is set.
    EXPECT_FALSE(detection(true, false, QStringLiteral(" \n\u00A0")).isActionable());
    EXPECT_FALSE(detection(true, false, QStringLiteral("Q"), QString()).isActionable());
}

} // namespace
