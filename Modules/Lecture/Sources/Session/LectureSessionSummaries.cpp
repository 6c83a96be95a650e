// The rolling summary, the final summary and the timing lines.
#include "LectureSession.h"

#include "Questions/Prompts.h"
#include "UserCharacters.h"

#include <QPointer>

namespace quorb::lecture {

namespace {

// The interval is in seconds and is counted from the end of the last attempt, whether or not that
// gave a summary.
constexpr double rollingInterval = 240;
constexpr int rollingMinCharacters = 1500;
constexpr int rollingMaxTokens = 300;
constexpr int finalMaxTokens = 700;
constexpr int finalMaxCharacters = 100000;

} // namespace

// Starts a summary only if none is running, an engine exists, the interval is over and enough new
// text has come. Too little text leaves the clock alone, so the next final line checks again.
void LectureSession::maybeUpdateRollingSummary() {
    if (m_summaryTask || !m_answerer)
        return;
    if (double(m_lastSummaryAt.msecsTo(now())) / 1000 < rollingInterval)
        return;
    QString newText = m_buffer.text(m_summarizedUpToSegment);
    if (UserCharacters::count(newText) < rollingMinCharacters)
        return;
    const CancelToken token;
    // Stored before the call, because a reply that is ready at once runs the task to its end,
    // where it clears this. Stored afterwards, the token would stay and block every later summary.
    m_summaryTask = token;
    // The segment count is taken now, not at the reply. If 40 segments exist here and 45 when the
    // reply comes, the mark is set to 40 and the five new ones are left for the next summary.
    rollingSummary(m_answerer, m_buffer.rollingSummary(), std::move(newText),
                   int(m_buffer.segments().size()), token);
}

// Takes its arguments by value, since the caller has returned long before the reply arrives.
QCoro::Task<void> LectureSession::rollingSummary(std::shared_ptr<Answerer> engine, QString previous,
                                                 QString newText, int segments,
                                                 CancelToken cancel) {
    QPointer<LectureSession> self(this);
    std::optional<QString> reply;
    try {
        const QString system = Prompts::rollingSummarySystem();
        const QString user = Prompts::rollingSummaryUser(previous, newText);
        reply = co_await engine->complete(system, user, rollingMaxTokens, cancel);
    } catch (...) {
        // Silent: the same text is offered again at the next refresh.
    }
    if (!self)
        co_return;
    if (reply && !cancel.isCancelled()) {
        m_buffer.setRollingSummary(*reply);
        m_summarizedUpToSegment = segments;
    }
    // Set after a failure as well, so a failing engine is asked again only after another full
    // interval.
    m_lastSummaryAt = now();
    m_summaryTask.reset();
}

// Gives a usable text in every case: without an engine or after an error, a line saying so takes
// the summary's place and the list of questions still follows. Only when the session is gone after
// the wait does it return early, without the list.
QCoro::Task<QString> LectureSession::makeFinalSummary(CancelToken cancel) {
    QPointer<LectureSession> self(this);
    QString text;
    if (!m_answerer) {
        text = QStringLiteral("## Key points\n\n_Summary unavailable._");
    } else {
        // This copy keeps the engine alive during the wait, even if the session changes its own.
        const auto engine = m_answerer;
        const QString system = Prompts::finalSummarySystem();
        const QString user = Prompts::finalSummaryUser(m_buffer.fullText(finalMaxCharacters));
        const auto unavailable = [](const QString& why) {
            return QStringLiteral("## Key points\n\n_Summary unavailable: ") + why +
                   QStringLiteral("_");
        };
        bool cutOff = false;
        try {
            text = co_await engine->complete(system, user, finalMaxTokens, cancel);
        } catch (const Cancelled&) {
            // Only noted here: the reason is a member of the session, which may be read only after
            // the check of `self` below.
            cutOff = true;
        } catch (const TembrelError& error) {
            text = unavailable(error.description());
        } catch (const std::exception& error) {
            text = unavailable(QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return text;
        // Cut off by the bound of a turn-off (the engine ran out of time) or of a quit.
        if (cutOff)
            text = unavailable(m_stopCutReason.isEmpty() ? TembrelError::timeout().description()
                                                         : m_stopCutReason);
    }
    text += QStringLiteral("\n\n## Questions asked\n\n");
    if (m_history.isEmpty()) {
        text += QStringLiteral("_None detected._\n");
    } else {
        int number = 1;
        for (const DetectionRecord& record : m_history) {
            const QString asker =
                record.askedBy +
                (record.isStudentQuestion ? QStringLiteral(", student") : QString());
            // All four values go into one `arg` call, so a "%1" inside a question or an answer
            // stays as it is. A student's question gives "1. **Why?** _(Ana, student)_" with the
            // answer on the line below.
            text += QStringLiteral("%1. **%2** _(%3)_\n   - %4\n")
                        .arg(QString::number(number++), record.question, asker, record.answer);
        }
    }
    co_return text;
}

// The engine line is always there; a timing line is left out when `describe` has nothing for it.
QStringList LectureSession::timingLines() const {
    QStringList lines{m_services.engineLine()};
    if (const auto question = m_latency.describe(QStringLiteral("question")))
        lines << QStringLiteral("Speech end → question on screen: ") + *question;
    if (const auto answer = m_latency.describe(QStringLiteral("answer")))
        lines << QStringLiteral("Speech end → full answer: ") + *answer;
    return lines;
}

} // namespace quorb::lecture
