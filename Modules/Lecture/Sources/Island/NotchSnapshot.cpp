/*
 * Supplies six fixed island states for trying out the layout. Three are expanded: with a notch,
 * without one, and with long texts from a student, shown dimmed. The others cover the compact,
 * peek and input phases, and the last two of the six have no texts because those phases get by
 * without a question or an answer.
 */
#include "NotchSnapshot.h"

namespace quorb::lecture::NotchSnapshot {

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. An entry without an asker shows the question alone.
const QList<Variant>& variants() {
    static const QList<Variant> list{
        {QStringLiteral("notch"), IslandPhase::expanded, true,
         QStringLiteral("What does the sigma symbol mean?"), QStringLiteral("Teacher"),
         QStringLiteral("It means “sum”: add up the terms for each value of the index."), false},
        {QStringLiteral("nonotch"), IslandPhase::expanded, false,
         QStringLiteral("What is the capital of France?"), QString(),
         QStringLiteral("Paris is the capital of France."), false},
        {QStringLiteral("long"), IslandPhase::expanded, true,
         QStringLiteral("Why does the moon always show the same face to the Earth, and has it "
                        "always been that way?"),
         QStringLiteral("Student 2"),
         QStringLiteral("Tidal locking: Earth's gravity slowed the moon's spin until one rotation "
                        "took exactly one orbit. Early on it spun faster; friction from the tidal "
                        "bulge braked it over millions of years."),
         true},
        {QStringLiteral("compact"), IslandPhase::compact, true,
         QStringLiteral("What is the capital of France?"), QStringLiteral("Teacher"),
         QStringLiteral("Paris is the capital of France."), false},
        {QStringLiteral("drop"), IslandPhase::peek, true, QString(), QString(), QString(), false},
        {QStringLiteral("input"), IslandPhase::input, true, QString(), QString(), QString(), false},
    };
    return list;
}

} // namespace quorb::lecture::NotchSnapshot
