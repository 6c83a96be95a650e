/*
 * Checks reading single values out of a JSON reply that is still arriving, before it can be parsed
 * as a whole. A boolean is reported once its word is complete; a string is reported as soon as it
 * opens, with the text so far and a flag that turns true at the closing quote. No value means that
 * the key or its value has not arrived or is of another type. The last test replays one reply cut
 * at every position.
 */
#include "Questions/PartialJSON.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

const QString head = QStringLiteral("{\"is_question_to_class\": ");

TEST(PartialJSON, BooleanOnceItsWordHasArrived) {
    struct Case {
        QString text;
        std::optional<bool> expected;
    };
    // "tr" may still become "true" and gives nothing yet, while null, 1 and a quoted "true" never
    // count as booleans.
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("{\"is_question_to_cl"), std::nullopt},
        {QStringLiteral("{\"is_question_to_class\""), std::nullopt},
        {QStringLiteral("{\"is_question_to_class\"  \n"), std::nullopt},
        {head, std::nullopt},
        {head + QStringLiteral("tr"), std::nullopt},
        {head + QStringLiteral("true"), true},
        {head + QStringLiteral("false, "), false},
        {QStringLiteral("{\"is_question_to_class\"\n:\ttrue"), true},
        {head + QStringLiteral("null"), std::nullopt},
        {head + QStringLiteral("1"), std::nullopt},
        {head + QStringLiteral("\"true\""), std::nullopt},
        // An escaped occurrence is no key; the real one later is found.
        {QStringLiteral("{\"q\": \"\\\"is_question_to_class\\\": false\", "
                        "\"is_question_to_class\": true"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PartialJSON::boolValue(QStringLiteral("is_question_to_class"), c.text),
                  c.expected);
    }
}

TEST(PartialJSON, StringAsFarAsItHasArrived) {
    struct Case {
        const char* name;
        QString text;
        std::optional<PartialString> expected;
    };
    const QString q = QStringLiteral("{\"question\": ");
    const Case cases[] = {
        {"no key yet", QStringLiteral("{\"quest"), std::nullopt},
        {"no value yet", q, std::nullopt},
        {"not a string", q + QStringLiteral("null"), std::nullopt},
        {"just opened", q + QStringLiteral("\""), PartialString{QString(), false}},
        {"unfinished", q + QStringLiteral("\"What is osm"),
         PartialString{QStringLiteral("What is osm"), false}},
        {"complete", q + QStringLiteral("\"What?\", \"answer\": \"x"),
         PartialString{QStringLiteral("What?"), true}},
        {"escaped quote", q + QStringLiteral("\"say \\\"hi\\\" now\""),
         PartialString{QStringLiteral("say \"hi\" now"), true}},
        {"line breaks and tabs", q + QStringLiteral("\"a\\nb\\rc\\td"),
         PartialString{QStringLiteral("a b c d"), false}},
        {"other escapes", q + QStringLiteral("\"\\\\ \\/ \\b\""),
         PartialString{QStringLiteral("\\ / b"), true}},
        {"lone backslash", q + QStringLiteral("\"ab\\"),
         PartialString{QStringLiteral("ab"), false}},
        {"short unicode escape", q + QStringLiteral("\"caf\\u00e"),
         PartialString{QStringLiteral("caf"), false}},
        {"unicode escape", q + QStringLiteral("\"caf\\u00e9\""),
         PartialString{QStringLiteral("caf\u00E9"), true}},
        {"upper-case hex", q + QStringLiteral("\"\\u00C9\""),
         PartialString{QStringLiteral("\u00C9"), true}},
        {"surrogate pair dropped", q + QStringLiteral("\"a\\ud83d\\ude00b\""),
         PartialString{QStringLiteral("ab"), true}},
        {"not hex", q + QStringLiteral("\"a\\uzzzzb\""), PartialString{QStringLiteral("ab"), true}},
        {"raw non-ASCII kept whole", q + QStringLiteral("\"\U0001F600 e\u0301"),
         PartialString{QStringLiteral("\U0001F600 e\u0301"), false}},
        {"the key first met as a value",
         QStringLiteral("{\"answer\": \"\\\"question\\\"\", \"x\": \"question\", \"question\": "
                        "\"Real\""),
         PartialString{QStringLiteral("Real"), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PartialJSON::stringValue(QStringLiteral("question"), c.text), c.expected);
    }
}

TEST(PartialJSON, EveryPrefixOfAReplyIsSafe) {
    const QString full = QStringLiteral(
        "{\"is_question_to_class\": true, \"is_student_question\": false, \"question\": "
        "\"Why \\\"caf\\u00e9\\\"?\", \"answer\": \"Because\\nit is \\ud83d\\ude00 \U0001F600.\"}");
    std::optional<PartialString> last;
    // Cuts by UTF-16 unit, so some prefixes end inside an escape and one ends between the two
    // halves of the raw emoji.
    for (qsizetype n = 0; n <= full.size(); ++n) {
        const QString text = full.left(n);
        // The result is ignored: the call only has to cope with each cut.
        PartialJSON::boolValue(QStringLiteral("is_student_question"), text);
        const std::optional<PartialString> answer =
            PartialJSON::stringValue(QStringLiteral("answer"), text);
        if (last && answer) {
            // The text may grow but not change what was already shown. Its last unit is left out
            // because half an emoji may read differently once the other half has come. For an
            // empty value the length is -1, for which `left` returns the whole, still empty,
            // string.
            EXPECT_TRUE(answer->value.startsWith(last->value.left(last->value.size() - 1)));
        }
        if (answer)
            last = answer;
    }
    // The name must match between its quotes: "question" also occurs inside the two longer keys
    // that come earlier in the reply.
    EXPECT_EQ(PartialJSON::stringValue(QStringLiteral("question"), full),
              (PartialString{QStringLiteral("Why \"caf\u00E9\"?"), true}));
    // Two blanks remain before the emoji, one from each side of the dropped surrogate escapes.
    EXPECT_EQ(last, (PartialString{QStringLiteral("Because it is  \U0001F600."), true}));
    EXPECT_EQ(PartialJSON::boolValue(QStringLiteral("is_student_question"), full), false);
}

} // namespace
