#pragma once

// A lecture session on real parts: a recording played as the microphone, the on-device
// transcriber and the `claude` engine run as our command-line stand-in, answering every question
// with one fixed detection reply. A small lane stands in for the question lanes: it asks the fast
// engine about each job and puts the question and answer on the island.

#include "AudioCapture.h"
#include "CLI/ClaudeCLIAnswerer.h"
#include "FileAudioInput.h"
#include "LectureSession.h"
#include "Questions/DetectionParser.h"
#include "Questions/Prompts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <functional>
#include <memory>

namespace quorb::lecture::rig {

// The reply of the stand-in engine to every question.
inline QString detectionReply() {
    return QStringLiteral("{\"is_question_to_class\": true, \"is_student_question\": false, "
                          "\"question\": \"What is the capital of France?\", "
                          "\"answer\": \"Paris.\"}");
}

// The island: remembers what it showed, and when.
class RecordingIsland : public SessionIsland {
public:
    QStringList questions;
    QString answer;
    QDateTime firstShownAt;

    void showQuestion(const QString& question, const QString&, bool) override {
        if (questions.isEmpty())
            firstShownAt = QDateTime::currentDateTimeUtc();
        questions << question;
    }
    void updateAnswer(const QString& text, bool) override { answer = text; }
    void hide() override {}
    void setOnDismiss(std::function<void()>) override {}
};

// The transcript as plain lines in one file.
class LineWriter : public SessionWriter {
public:
    explicit LineWriter(QString path)
        : m_path(std::move(path)) {}

    void appendSegment(const QDateTime&, const QString& speaker, const QString& text) override {
        QFile file(m_path);
        if (file.open(QIODevice::Append))
            file.write((speaker + QStringLiteral(": ") + text + u'\n').toUtf8());
    }
    void finalize(const QList<Segment>&, const QList<DetectionRecord>&,
                  const std::optional<QString>&, const QStringList&) override {}
    void close() override {}
    QString fileName() const override { return QFileInfo(m_path).fileName(); }

private:
    QString m_path;
};

// One job at a time on the fast engine; later jobs wait their turn.
class FixtureLane : public QuestionLanes {
public:
    explicit FixtureLane(LectureSession& session)
        : m_session(&session) {}

    // When the speech that held the question ended, for each question shown.
    QList<std::optional<QDateTime>> speechEnds;

    void sendFast(DetectionJob job) override {
        m_waiting << std::move(job);
        if (!m_running)
            next();
    }
    void handle(const RequestThrottle::Decision&) override {}
    void forceAnswer(int) override {}
    void flush() override {}
    bool isIdle() const override { return !m_running && m_waiting.isEmpty(); }
    bool isAsking() const override { return m_running; }
    void dropWaiting() override { m_waiting.clear(); }
    void reset() override { m_waiting.clear(); }

private:
    void next() {
        if (m_waiting.isEmpty() || !m_session)
            return;
        m_running = true;
        run(m_waiting.takeFirst());
    }

    QCoro::Task<void> run(DetectionJob job) {
        QPointer<LectureSession> session = m_session;
        QString reply;
        if (const auto engine = session->fastAnswerer()) {
            const QString system = Prompts::detectionSystem();
            const QString user = Prompts::detectionUser(QString(), QString(), job.newest, {},
                                                        session->classNotesFast(), job.forced);
            try {
                auto stream = engine->streamJSON(system, user);
                while (auto piece = co_await stream.next())
                    reply += *piece;
            } catch (...) {
                reply.clear();
            }
        }
        if (!session)
            co_return;
        const auto detection = DetectionParser::parse(reply);
        DetectionOutcome outcome = DetectionOutcome::failed;
        if (detection && detection->isActionable()) {
            const bool repeat = session->dedup().isDuplicate(detection->question, session->now());
            if (repeat) {
                outcome = DetectionOutcome::duplicate;
            } else {
                session->dedup().registerQuestion(detection->question, session->now());
                session->notch().showQuestion(detection->question, session->asker(job).display(),
                                              false);
                session->notch().updateAnswer(detection->answer, true);
                speechEnds << job.stages.speechEnd;
                outcome = DetectionOutcome::answered;
            }
        } else if (detection) {
            outcome = DetectionOutcome::noQuestion;
        }
        m_running = false;
        session->noteJobFinished(job, outcome);
        next();
    }

    QPointer<LectureSession> m_session;
    QList<DetectionJob> m_waiting;
    bool m_running = false;
};

// The stand-in engine for a lane, answering at once.
inline std::shared_ptr<Answerer> fixtureEngine(const QString& lane, const QString& fixture,
                                               const QString& workDir) {
    ClaudeCLIConfiguration config;
    config.resolveExecutable = [fixture] { return std::optional(fixture); };
    config.model = [] { return QStringLiteral("haiku"); };
    config.summaryModel = [] { return QStringLiteral("sonnet"); };
    config.workingDirectory = workDir;
    config.environment = [workDir] {
        EnvironmentMap env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("FIXTURE_MODE"), QStringLiteral("claude"));
        env.insert(QStringLiteral("FIXTURE_TEXT"), detectionReply());
        env.insert(QStringLiteral("FIXTURE_PIDS"), QDir(workDir).filePath(QStringLiteral("pids")));
        return env;
    };
    config.warmUpTurn = false;
    config.name = lane;
    return std::make_shared<ClaudeCLIAnswerer>(config);
}

// Services for a session on the recording, the real transcriber and the fixture lane.
inline SessionServices services(const QString& recording, FileAudioInput::Pace pace,
                                const QString& transcriptPath,
                                std::function<void(FixtureLane*)> onLane = {}) {
    SessionServices s;
    s.makeCapture = [recording, pace] {
        return std::make_unique<AudioCapture>(FileAudioInput::open(recording, pace));
    };
    s.makeWriter = [transcriptPath](const QString&, const QString&, const QDateTime&) {
        return std::make_unique<LineWriter>(transcriptPath);
    };
    s.makeLanes = [onLane](LectureSession& session) {
        auto lane = std::make_unique<FixtureLane>(session);
        if (onLane)
            onLane(lane.get());
        return lane;
    };
    s.speakerDetection = [] { return false; };
    return s;
}

} // namespace quorb::lecture::rig
