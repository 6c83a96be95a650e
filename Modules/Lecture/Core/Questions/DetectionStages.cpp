/*
 * Turns the moments recorded for one question into offsets from a common origin and into one line
 * of text. Everything runs over the table in order(), whose member pointers let the loops read the
 * fields by name, so a stage missing from that table is left out of origin, relative and
 * summaryLine, though equality still compares its field.
 */
#include "DetectionStages.h"

#include "LectureDate.h"

#include <QStringList>

#include <cmath>

namespace quorb::lecture {

const QList<DetectionStages::Stage>& DetectionStages::order() {
    static const QList<Stage> stages = {
        {QStringLiteral("volatileSeen"), &DetectionStages::volatileSeen},
        {QStringLiteral("final"), &DetectionStages::final},
        {QStringLiteral("requestSent"), &DetectionStages::requestSent},
        {QStringLiteral("firstToken"), &DetectionStages::firstToken},
        {QStringLiteral("questionShown"), &DetectionStages::questionShown},
        {QStringLiteral("answerShown"), &DetectionStages::answerShown},
    };
    return stages;
}

std::optional<QDateTime> DetectionStages::origin() const {
    // A known end of speech wins even when a stage is earlier, which is how negative offsets
    // arise. Without it the earliest stage is the origin and gets offset 0.
    if (speechEnd)
        return speechEnd;
    std::optional<QDateTime> earliest;
    for (const Stage& stage : order()) {
        const std::optional<QDateTime>& moment = this->*stage.field;
        if (moment && (!earliest || *moment < *earliest))
            earliest = moment;
    }
    return earliest;
}

QMap<QString, double> DetectionStages::relative() const {
    QMap<QString, double> out;
    const std::optional<QDateTime> start = origin();
    if (!start)
        return out;
    for (const Stage& stage : order()) {
        const std::optional<QDateTime>& moment = this->*stage.field;
        if (!moment)
            continue;
        const double seconds = LectureDate::secondsBetween(*start, *moment);
        out.insert(stage.name, std::round(seconds * 1000) / 1000);
    }
    return out;
}

QString DetectionStages::summaryLine() const {
    const QMap<QString, double> times = relative();
    QStringList pieces;
    // The map is sorted by name and would put answerShown first, so the stage table sets the
    // sequence. An offset of 1.234 prints as +1.23s.
    for (const Stage& stage : order()) {
        const auto it = times.constFind(stage.name);
        if (it == times.cend())
            continue;
        // asprintf formats in the C locale: a '.' separator whatever the user's locale.
        pieces.append(stage.name + QString::asprintf("=%+.2fs", it.value()));
    }
    return pieces.join(QLatin1Char(' '));
}

} // namespace quorb::lecture
