#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quorb::lecture {

// The wall-clock moments one detected question passed through, from the end of the asker's speech
// to the full answer on screen.
struct DetectionStages {
    struct Stage {
        QString name;
        std::optional<QDateTime> DetectionStages::*field;
    };

    // The speech that holds the question ended; the preferred origin, never a stage of its own.
    std::optional<QDateTime> speechEnd;
    std::optional<QDateTime> volatileSeen;
    std::optional<QDateTime> final;
    std::optional<QDateTime> requestSent;
    std::optional<QDateTime> firstToken;
    std::optional<QDateTime> questionShown;
    std::optional<QDateTime> answerShown;

    // The six stages in pipeline order, named as their fields.
    static const QList<Stage>& order();

    // `speechEnd`, else the earliest stage that is set; nothing when none is.
    std::optional<QDateTime> origin() const;

    // Seconds from the origin to each stage that is set, rounded to the millisecond, by stage
    // name; negative for a stage before the speech ended.
    QMap<QString, double> relative() const;

    // The relative times as "volatileSeen=-0.30s final=+0.80s", in stage order.
    QString summaryLine() const;

    friend bool operator==(const DetectionStages&, const DetectionStages&) = default;
};

} // namespace quorb::lecture
