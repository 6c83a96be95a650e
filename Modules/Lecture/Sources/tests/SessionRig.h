#pragma once

// A lecture session on real parts: a recording played as the microphone, the on-device
// transcriber and the `claude` engine run as our command-line stand-in, answering every question
// with one fixed detection reply, through the session's own question lanes.

#include "AudioCapture.h"
#include "CLI/ClaudeCLIAnswerer.h"
#include "FileAudioInput.h"
#include "LectureSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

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
    void present(const QString& question, const QString& text, const QString&, bool) override {
        if (questions.isEmpty())
            firstShownAt = QDateTime::currentDateTimeUtc();
        if (questions.isEmpty() || questions.last() != question)
            questions << question;
        answer = text;
    }
    void hide() override {}
    void setNotice(const QString&) override {}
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
    void appendQuestion(const DetectionRecord&) override {}
    void appendToClassQuestionLog(const DetectionRecord&) override {}
    void appendGap(const QDateTime&, const QDateTime&) override {
        QFile file(m_path);
        if (file.open(QIODevice::Append))
            file.write("(audio missing)\n");
    }
    void close() override {}
    void discard() override { QFile::remove(m_path); }
    QString fileName() const override { return QFileInfo(m_path).fileName(); }

private:
    QString m_path;
};

// The stand-in engine for a lane, answering at once; `extra` goes into its environment.
inline std::shared_ptr<Answerer> fixtureEngine(const QString& lane, const QString& fixture,
                                               const QString& workDir,
                                               const EnvironmentMap& extra = {}) {
    ClaudeCLIConfiguration config;
    config.resolveExecutable = [fixture] { return std::optional(fixture); };
    config.model = [] { return QStringLiteral("haiku"); };
    config.summaryModel = [] { return QStringLiteral("sonnet"); };
    config.workingDirectory = workDir;
    config.environment = [workDir, extra] {
        EnvironmentMap env = extra;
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

// Services for a session on the recording and the real transcriber.
inline SessionServices services(const QString& recording, FileAudioInput::Pace pace,
                                const QString& transcriptPath) {
    SessionServices s;
    s.makeCapture = [recording, pace] {
        return std::make_unique<AudioCapture>(FileAudioInput::open(recording, pace));
    };
    s.makeWriter = [transcriptPath](const QString&, const QString&, const QDateTime&) {
        return std::make_unique<LineWriter>(transcriptPath);
    };
    s.speakerDetection = [] { return false; };
    return s;
}

} // namespace quorb::lecture::rig
