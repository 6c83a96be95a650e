/*
 * Feeds raw JSON replies through the gate and checks that each becomes either a shown detection or
 * an ignore with its reason. The deduplicator is the shared state: the gate asks it about a
 * question and stores the question there when it is shown, so replies judged with the same
 * deduplicator influence each other. The last test covers the step after the gate, where ignore
 * reasons turn into outcomes that have a note and a log name.
 */
#include "Questions/QuestionGate.h"
#include "LectureTimes.h"
#include "Questions/DetectionOutcome.h"

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Fills the four places in one pass, so a percent sign followed by a digit inside the question or
// answer is not substituted again. Nothing is escaped: texts passed here must hold no double
// quotes or backslashes, or the reply stops being valid JSON.
QString reply(bool toClass, bool student, const QString& question, const QString& answer) {
    return QStringLiteral("{\"is_question_to_class\": %1, \"is_student_question\": %2, "
                          "\"question\": \"%3\", \"answer\": \"%4\"}")
        .arg(toClass ? "true" : "false", student ? "true" : "false", question, answer);
}

TEST(QuestionGate, Reasons) {
    using Reason = GateOutcome::Reason;
    struct Case {
        const char* name;
        QString raw;
        GateOutcome expected;
    };
    // The shown case also pins the cleaning: outer spaces go and the double space inside shrinks
    // to one. A question of spaces alone therefore counts as missing.
    const Case cases[] = {
        {"unreadable", QStringLiteral("I think so."), GateOutcome::ignore(Reason::malformedJSON)},
        {"no flag but filled", reply(false, false, "What is osmosis?", "Water moving."),
         GateOutcome::ignore(Reason::notAQuestionToClass)},
        {"empty answer", reply(true, false, "What is osmosis?", ""),
         GateOutcome::ignore(Reason::missingQuestionOrAnswer)},
        {"blank question", reply(false, true, "  ", "Water."),
         GateOutcome::ignore(Reason::missingQuestionOrAnswer)},
        {"shown", reply(true, false, " What  is osmosis? ", "Water moving."),
         GateOutcome::show(Detection{true, false, QStringLiteral("What is osmosis?"),
                                     QStringLiteral("Water moving.")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new deduplicator per case, because several cases ask about osmosis and a stored
        // question could turn a later case into a duplicate.
        QuestionDeduplicator dedup(180, 0.85);
        EXPECT_EQ(QuestionGate::evaluate(c.raw, dedup, lectureAt(0)), c.expected);
        const bool shown = c.expected.kind == GateOutcome::Kind::show;
        // Ignored replies must leave the store empty, otherwise a rejected reply could block a
        // good one later.
        EXPECT_EQ(dedup.storedCount(), shown ? 1 : 0);
    }
}

TEST(QuestionGate, SecondIdenticalReplyIsADuplicate) {
    QuestionDeduplicator dedup(180, 0.85);
    const QString raw = reply(false, true, "What's the difference between mitosis and meiosis?",
                              "Mitosis makes two identical cells.");
    EXPECT_EQ(QuestionGate::evaluate(raw, dedup, lectureAt(0)).kind, GateOutcome::Kind::show);
    EXPECT_EQ(QuestionGate::evaluate(raw, dedup, lectureAt(60)),
              GateOutcome::ignore(GateOutcome::Reason::duplicate));
    EXPECT_EQ(dedup.storedCount(), 1);
    // Registered as the cleaned question, normalized.
    EXPECT_EQ(dedup.recentQuestionsText(lectureAt(60), 5),
              QStringList({"what s the difference between mitosis and meiosis"}));
    // At 241 s the question is 241 s past its first showing and 181 s past the refused repeat, so
    // it is outside the 180 s window counted from either moment.
    EXPECT_EQ(QuestionGate::evaluate(raw, dedup, lectureAt(241)).kind, GateOutcome::Kind::show);
}

TEST(DetectionOutcome, TextsAndGateMapping) {
    struct Case {
        DetectionOutcome outcome;
        const char* note;
        const char* logName;
    };
    const Case cases[] = {
        {DetectionOutcome::answered, "answered", "answered"},
        {DetectionOutcome::noQuestion, "asked: no question here", "no-question"},
        {DetectionOutcome::duplicate, "asked: already answered", "duplicate"},
        {DetectionOutcome::skippedStudent, "asked: student question, skipped", "skipped-student"},
        {DetectionOutcome::superseded, "asked: a newer question was shown", "superseded"},
        {DetectionOutcome::unreadable, "asked: reply unreadable", "unreadable"},
        {DetectionOutcome::failed, "request failed", "failed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(note(c.outcome), QString::fromUtf8(c.note));
        EXPECT_EQ(logName(c.outcome), QString::fromUtf8(c.logName));
    }
    using Reason = GateOutcome::Reason;
    EXPECT_EQ(outcomeOf(Reason::malformedJSON), DetectionOutcome::unreadable);
    EXPECT_EQ(outcomeOf(Reason::duplicate), DetectionOutcome::duplicate);
    // Two gate reasons share one outcome here, so the note cannot tell a missing flag from an
    // empty question or answer.
    EXPECT_EQ(outcomeOf(Reason::notAQuestionToClass), DetectionOutcome::noQuestion);
    EXPECT_EQ(outcomeOf(Reason::missingQuestionOrAnswer), DetectionOutcome::noQuestion);
}

} // namespace
