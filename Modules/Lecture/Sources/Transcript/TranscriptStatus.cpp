/*
 * Builds the line from the arguments alone, with the current time passed in, so the same inputs
 * give the same text.
 */
#include "TranscriptStatus.h"

namespace quorb::lecture::TranscriptStatus {

QString text(bool listening, const std::optional<QDateTime>& lastHeardAt, bool asking,
             AnswerEngine engine, const QDateTime& now) {
    if (!listening)
        return QStringLiteral("Not listening");
    QString line;
    if (!lastHeardAt) {
        line = QStringLiteral("Listening");
    } else {
        // Whole seconds, the fraction dropped toward zero.
        const qint64 seconds = lastHeardAt->msecsTo(now) / 1000;
        // 1999 ms divides to 1 and still reads as hearing; 2000 ms gives 2, the smallest count
        // shown.
        line = seconds >= 2 ? QStringLiteral("Heard %1 s ago").arg(seconds)
                            : QStringLiteral("Hearing you");
    }
    if (asking)
        line += engine == AnswerEngine::codexCLI ? QStringLiteral(", asking Codex")
                                                 : QStringLiteral(", asking Claude");
    return line;
}

} // namespace quorb::lecture::TranscriptStatus
