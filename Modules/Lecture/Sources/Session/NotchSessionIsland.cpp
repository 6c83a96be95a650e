/*
 * Passes the session's calls on to the notch controller and, where the island cannot show, also
 * writes question and answer to the fallback feed, if one was given. The question line is kept
 * between calls, because a streamed update brings only the answer while the feed needs both. An
 * answer that comes before any question is therefore not mirrored.
 */
#include "NotchSessionIsland.h"

#include "NotchController.h"
#include "NotchLayout.h"
#include "TranscriptFeed.h"

namespace quorb::lecture {

QString NotchSessionIsland::unavailableText() {
    return QStringLiteral("The island can't show on this desktop; answers appear in the "
                          "transcript window.");
}

QString NotchSessionIsland::restartText() {
    return QStringLiteral("The island shows once quorb is restarted: it then starts on XWayland. "
                          "Until then answers appear in the transcript window.");
}

// Writes the whole text anew each time; an empty answer becomes an ellipsis. `canShow` is asked on
// every call, so a change takes effect with the next update.
void NotchSessionIsland::mirror(const QString& answer) {
    if (!m_fallback || m_notch.canShow() || m_questionLine.trimmed().isEmpty())
        return;
    m_fallback->setIslandText(m_questionLine + QLatin1Char('\n') +
                              (answer.isEmpty() ? QStringLiteral("…") : answer));
}

void NotchSessionIsland::showQuestion(const QString& question, const QString& askedBy,
                                      bool dimmed) {
    m_notch.showQuestion(question, askedBy, dimmed);
    // A blank question leaves the earlier line in place.
    if (!question.trimmed().isEmpty())
        m_questionLine = NotchLayout::questionText(question, askedBy);
    mirror(QString());
}

void NotchSessionIsland::updateAnswer(const QString& text, bool isFinal) {
    m_notch.updateAnswer(text, isFinal);
    mirror(text);
}

void NotchSessionIsland::present(const QString& question, const QString& answer,
                                 const QString& askedBy, bool dimmed) {
    m_notch.present(question, answer, askedBy, dimmed);
    // The controller still gets the call, but without an answer the feed keeps what it has.
    if (answer.trimmed().isEmpty())
        return;
    m_questionLine = NotchLayout::questionText(question, askedBy);
    mirror(answer);
}

void NotchSessionIsland::hide() {
    m_notch.hide();
}

void NotchSessionIsland::setNotice(const QString& text) {
    // Where the island cannot show, the transcript window's header has it.
    m_notch.setNotice(text);
}

void NotchSessionIsland::setOnDismiss(std::function<void()> handler) {
    m_notch.onDismiss = std::move(handler);
}

} // namespace quorb::lecture
