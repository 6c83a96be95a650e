#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorb::lecture {

// One result of the speech recognizer.
struct TranscriptEvent {
    TranscriptEvent(QString text, bool isFinal, QDateTime date, std::optional<double> audioStart,
                    std::optional<double> audioEnd)
        : text(std::move(text))
        , isFinal(isFinal)
        , date(std::move(date))
        , audioStart(audioStart)
        , audioEnd(audioEnd) {}

    QString text;
    // False: a volatile partial result that a later event replaces.
    bool isFinal;
    // When the result was delivered.
    QDateTime date;
    // The recognised audio, in seconds from the start of capture; both or neither.
    std::optional<double> audioStart;
    std::optional<double> audioEnd;
};

} // namespace quorb::lecture
