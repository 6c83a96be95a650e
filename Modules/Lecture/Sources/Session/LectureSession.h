#pragma once

#include "Answerer.h"
#include "AudioCapture.h"
#include "Cancellation.h"
#include "Classes/ClassStore.h"
#include "Classes/DetectionRecord.h"
#include "Classes/LectureClass.h"
#include "Classes/StudentQuestionMode.h"
#include "ContinuousClock.h"
#include "DetectionJob.h"
#include "DroppedContent.h"
#include "EarlyReconciliation.h"
#include "MicrophonePermission.h"
#include "PCMConverter.h"
#include "QuestionLanes.h"
#include "Questions/DetectionOutcome.h"
#include "Questions/LatencyRecorder.h"
#include "Questions/QuestionDeduplicator.h"
#include "Questions/RequestThrottle.h"
#include "Questions/VolatileTrigger.h"
#include "SessionFeed.h"
#include "SessionIsland.h"
#include "SessionState.h"
#include "SessionWriter.h"
#include "SpeakerChoice.h"
#include "Speakers/DiarizationUpdate.h"
#include "Speakers/SpeakerDiarizer.h"
#include "Speakers/SpeakerDirectory.h"
#include "Speakers/SpeakerTimeline.h"
#include "TembrelError.h"
#include "Transcriber.h"
#include "TranscriptBuffer.h"
#include "TranscriptEvent.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorb::lecture {

class LectureSession;

// Everything a session makes or asks of the outside world besides the four parts the host
// hands it. Tests replace them; a part left empty gets the real one.
struct SessionServices {
    using MakeWriter = std::function<std::unique_ptr<SessionWriter>(
        const QString& className, const QString& classFolderName, const QDateTime& startedAt)>;
    using MakeCapture = std::function<std::unique_ptr<AudioCapture>()>;
    using MakeTranscriber = std::function<std::unique_ptr<Transcriber>(AudioCapture&)>;
    using MakeLanes = std::function<std::unique_ptr<QuestionLanes>(LectureSession&)>;

    // Throws when the transcript cannot be created. None: the session writes no transcript.
    MakeWriter makeWriter;
    // The default input device.
    MakeCapture makeCapture;
    // The on-device speech transcriber.
    MakeTranscriber makeTranscriber;
    // The session's own lanes.
    MakeLanes makeLanes;
    // None: the feed is not shown anywhere.
    std::shared_ptr<SessionFeed> feed;
    // Granted, as on every Linux desktop.
    std::shared_ptr<MicrophonePermission> permission;
    // The Lecture setting.
    std::function<bool()> speakerDetection;
    // The engine line of the timing section, from the Lecture settings.
    std::function<QString()> engineLine;
    std::function<QDateTime()> now;
    SleepFn sleep;
    // How long the microphone may take to open.
    double microphoneTimeout = AudioCapture::startTimeout;
    // How long a microphone lost while listening (its sound server restarted, or stalled) may
    // take to come back before the lecture ends, and the pause between two tries to open it.
    double microphoneGrace = 10;
    double microphoneRetry = 0.5;
    // How long a microphone that delivered may go without delivering before the session shows
    // that it waits for it (it counts as lost, and is opened anew, only once the input says so).
    double quietSeconds = 1;
    // How long a stop waits for the transcriber's last results and the diarizer's last spans;
    // what is still queued then is given up.
    double drainTimeout = 20;
    // The zone of the user's calendar, for class times.
    std::optional<QTimeZone> zone;
};

// The live lecture session: one listening session at a time joins the capture, the
// transcriber, the diarizer and the answer engines, writes the transcript and fills the
// transcript window. Main thread only; every visible change calls `onChange`.
class LectureSession : public QObject {
    Q_OBJECT
public:
    using MakeAnswerer = std::function<std::shared_ptr<Answerer>(const QString& lane)>;

    // The speaker policy every directory of the session is built with.
    static MatchPolicy speakerPolicy();
    static constexpr double enrollSeconds = 25;
    static constexpr double enrollMaxSeconds = 60;
    static constexpr double enrollDominance = 0.6;

    // Restores the current class, writing its id back to the Lecture settings.
    LectureSession(ClassStore& store, SessionIsland& notch, SpeakerDiarizer* diarizer,
                   MakeAnswerer makeAnswerer, SessionServices services = {});
    ~LectureSession() override;

    // Called after every visible change.
    std::function<void()> onChange;

    const SessionState& state() const { return m_state; }
    const QString& statusDetail() const { return m_statusDetail; }
    bool hasWarning() const { return m_hasWarning; }
    const std::optional<TembrelError>& lastError() const { return m_lastError; }
    const QList<DetectionRecord>& history() const { return m_history; }
    const LatencyRecorder& latency() const { return m_latency; }
    const LectureClass& currentClass() const { return m_currentClass; }
    bool isBusy() const { return m_state.isBusy(); }
    // Speaker detection runs in this listening session.
    bool detectsSpeakers() const { return m_diarizationActive; }
    // The routine or the fast question lane has a task running.
    bool isAsking() const { return m_lanes->isAsking(); }
    // One line about the last thing heard.
    QString heardLine() const;
    // Listening, the session waits for a microphone that delivers nothing.
    bool waitsForMicrophone() const { return m_waitShown; }
    // The sound server offers no microphone: a session that is not busy says so as a start
    // would ("No microphone input available."); one is offered again: a session that said so is
    // ready to listen.
    void noteNoInput();
    void noteInputBack();

    // Starts listening; ignored while busy. Returns after the engines' warm-up.
    QCoro::Task<void> start();
    // Ends listening; ignored unless starting or listening.
    QCoro::Task<void> stop(bool generateSummary);
    // Waits for a stop under way to end (returns at once when none is). What it still waits for
    // `seconds` from now is given up: the transcriber's last results, the diarizer's last spans,
    // and a final summary, which is cut off and written as unavailable, `why` (the engine's
    // time-out when empty). The earliest bound asked for a stop holds.
    QCoro::Task<void> awaitStop(double seconds, QString why);
    // Shuts the ask engine down.
    QCoro::Task<void> shutdownEngines();

    // Classes and class times.
    void selectClass(const QUuid& id);
    void renameCurrentClass(const QString& name);
    void deleteCurrentClass();
    void reloadCurrentClass();
    // Changes the current class's student-question mode in place; the next question uses it.
    // Saving the class is the caller's business.
    void setStudentQuestionMode(StudentQuestionMode mode);
    void startScheduler();
    void stopScheduler();

    // Speakers and voiceprints.
    void assignSpeaker(int segment, const SpeakerChoice& choice);
    void saveVoice(const QString& cluster, const QString& name);
    void renameProfile(const QUuid& id, const QString& name);
    void mergeProfile(const QUuid& source, const QUuid& target);
    void deleteProfile(const QUuid& id);
    void deleteAllVoiceData();
    void markLastSpeakerAsTeacher();
    const SpeakerDirectory& directory() const { return m_directory; }

    // The user asks about a transcript row.
    void forceAnswer(int segment);
    // A question typed or dropped on the island; asked even while not listening.
    void ask(const DroppedContent& content);

    // For the question lanes: what they read and write of the session.
    std::shared_ptr<Answerer> answerer() const { return m_answerer; }
    std::shared_ptr<Answerer> fastAnswerer() const { return m_fastAnswerer; }
    std::shared_ptr<Answerer> askAnswerer() const { return m_askAnswerer; }
    void setAskAnswerer(std::shared_ptr<Answerer> engine) { m_askAnswerer = std::move(engine); }
    const MakeAnswerer& makeAnswerer() const { return m_makeAnswerer; }
    ClassStore& store() const { return m_store; }
    SessionIsland& notch() const { return m_notch; }
    SessionFeed& feed() const { return *m_feed; }
    SessionWriter* writer() const { return m_writer.get(); }
    TranscriptBuffer& buffer() { return m_buffer; }
    RequestThrottle& throttle() { return m_throttle; }
    QuestionDeduplicator& dedup() { return m_dedup; }
    QList<DetectionRecord>& mutableHistory() { return m_history; }
    LatencyRecorder& mutableLatency() { return m_latency; }
    QHash<QUuid, std::pair<double, double>>& recordAudio() { return m_recordAudio; }
    std::optional<std::pair<QUuid, bool>>& onScreen() { return m_onScreen; }
    const QString& classNotesRoutine() const { return m_classNotesRoutine; }
    const QString& classNotesFast() const { return m_classNotesFast; }
    // Time 0 of the captured audio; none without a capture.
    std::optional<QDateTime> captureStartedAt() const;
    QDateTime now() const;
    const SleepFn& sleeper() const { return m_sleep; }
    SpeakerLabel rangeLabel(double start, double end) const;
    SpeakerLabel asker(const DetectionJob& job) const;
    // A lane's failure or success changes the status line, the warning and the last error.
    void setStatusDetail(const QString& text);
    void setHasWarning(bool warning);
    void setLastError(std::optional<TembrelError> error) { m_lastError = std::move(error); }
    void changed();
    // A lane finished a job: reconciles it with the final line of its utterance.
    void noteJobFinished(const DetectionJob& job, DetectionOutcome outcome);
    QuestionLanes& lanes() { return *m_lanes; }
    const EarlyReconciliation& early() const { return m_early; }

Q_SIGNALS:
    void eventLoopEnded();
    // A stop has ended; the state is no longer stopping.
    void stopEnded();

private:
    struct Volatile {
        QString text;
        std::optional<double> start;
        std::optional<double> end;
    };

    void setState(SessionState state);
    void fail(const TembrelError& error);
    void eventsEnded();
    void noteDismissed();
    bool isRunning() const { return isBusy(); }
    void resetPerSession();
    void loadClassNotes();
    void makeCurrent(const LectureClass& lectureClass);
    LectureClass fallbackClass();
    void writeCurrentClassID();

    QCoro::Task<void> runEvents(TranscriptStream stream, CancelToken cancel);

    // The microphone lost while listening: tried again until it is back, or the lecture ends.
    void microphoneLost(const QString& why);
    // The wait for the microphone on the status line, the island and the transcript window, and
    // back to what they said before (unless something else has been said meanwhile).
    void showWait();
    void hideWait();
    // Looked at a few times a second while listening: a microphone silent for a while shows the
    // wait before it counts as lost.
    void checkQuiet();
    QCoro::Task<void> bringMicrophoneBack(CancelToken cancel);
    void microphoneBack();
    // Ends a wait for the microphone (a stop began); its stretch without audio goes into the
    // transcript.
    void endMicrophoneWait();
    void noteMissingAudio();
    QCoro::Task<void> prepareDiarizer();
    // Releases what a start built when it fails or was overtaken by a stop.
    QCoro::Task<void> releaseStart(std::unique_ptr<AudioCapture> capture,
                                   std::unique_ptr<Transcriber> transcriber,
                                   std::unique_ptr<SessionWriter> writer);

    // Transcript events.
    void handle(const TranscriptEvent& event);
    void handleFinal(const TranscriptEvent& event);
    void handleVolatile(const TranscriptEvent& event);
    std::pair<double, double> audioRange(const QString& text, std::optional<double> start,
                                         std::optional<double> end) const;
    void fireEarly(const QString& text);
    void sendFast(DetectionJob job);
    void markAnswered(const QList<int>& rows);
    QCoro::Task<void> checkPause(double seconds, CancelToken cancel);

    // Summaries.
    void maybeUpdateRollingSummary();
    QCoro::Task<void> rollingSummary(std::shared_ptr<Answerer> engine, QString previous,
                                     QString newText, int segments, CancelToken cancel);
    // A summary that `cancel` cuts off says it is unavailable.
    QCoro::Task<QString> makeFinalSummary(CancelToken cancel);
    // Cancels `cut` `seconds` from now, unless `over` is cancelled first; a summary it cuts off
    // is unavailable because of `why`.
    QCoro::Task<void> cutStopAfter(double seconds, CancelToken cut, CancelToken over, QString why);
    QStringList timingLines() const;

    // Class times.
    QCoro::Task<void> scheduleLoop(CancelToken cancel);
    void scheduleTick(const QDateTime& now);

    // Speakers.
    void applyDiarization(const DiarizationUpdate& update);
    void relabel(bool all);
    void refreshRecordLabels();
    void scheduleProfileSave();
    QCoro::Task<void> delayedProfileSave(int generation);
    void saveProfilesNow();
    void dropPendingProfileSave();
    SpeakerDirectory freshDirectory(std::vector<VoiceProfile> profiles) const;
    void editProfiles(const std::function<void(SpeakerDirectory&)>& edit);

    SessionState m_state;
    QString m_statusDetail;
    bool m_hasWarning = false;
    std::optional<TembrelError> m_lastError;
    QList<DetectionRecord> m_history;
    LatencyRecorder m_latency;

    ClassStore& m_store;
    SessionIsland& m_notch;
    MakeAnswerer m_makeAnswerer;
    SpeakerDiarizer* m_diarizer;
    SessionServices m_services;
    std::shared_ptr<SessionFeed> m_feed;
    std::shared_ptr<MicrophonePermission> m_permission;
    std::function<QDateTime()> m_now;
    SleepFn m_sleep;
    QTimeZone m_zone;

    LectureClass m_currentClass;
    std::shared_ptr<Answerer> m_answerer;
    std::shared_ptr<Answerer> m_fastAnswerer;
    std::shared_ptr<Answerer> m_askAnswerer;
    // The transcriber reads from the capture: it is declared after it so it goes first.
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<Transcriber> m_transcriber;
    std::shared_ptr<PCMConverter> m_diarizerFeed;
    std::unique_ptr<SessionWriter> m_writer;
    TranscriptBuffer m_buffer;
    QuestionDeduplicator m_dedup{180, 0.85};
    RequestThrottle m_throttle{8};
    SpeakerTimeline m_timeline;
    SpeakerDirectory m_directory;
    std::unique_ptr<QuestionLanes> m_lanes;
    bool m_eventLoopRunning = false;
    // Ends the event loop when a stop gives up waiting for the transcriber.
    CancelToken m_eventsCancel;
    // Runs whose diarizer finish a stop gave up on: their updates are ignored when they come.
    int m_lateDiarizerRuns = 0;
    VolatileTrigger m_volatileTrigger{0.7, 4};
    std::optional<CancelToken> m_volatileCheck;
    std::optional<QDateTime> m_utteranceFirstVolatile;
    std::optional<Volatile> m_currentVolatile;
    QHash<QUuid, std::pair<double, double>> m_recordAudio;
    // The class whose voiceprints the directory holds: saves go there, whatever is current.
    QUuid m_directoryClass;
    bool m_profileSavePending = false;
    // A delayed save that finds another number was dropped by a stop or a class change.
    int m_profileSaveGeneration = 0;
    std::optional<CancelToken> m_summaryTask;
    // The stop under way: `m_stopCut` gives up what it still waits for (a turn-off or a quit
    // bound it), `m_stopOver` says it has ended.
    CancelToken m_stopCut;
    CancelToken m_stopOver;
    // Why the bound that cut the stop off did: what its summary says is unavailable.
    QString m_stopCutReason;
    QDateTime m_lastSummaryAt;
    int m_summarizedUpToSegment = 0;
    std::optional<std::pair<QUuid, bool>> m_onScreen;
    bool m_diarizationActive = false;
    EarlyReconciliation m_early;
    QString m_classNotesRoutine;
    QString m_classNotesFast;
    QDateTime m_sessionStartedAt;
    std::optional<CancelToken> m_scheduleTask;
    std::optional<QString> m_appliedSlotKey;
    std::optional<QString> m_autoStartedKey;
    std::optional<QDateTime> m_lastHeardAt;
    QString m_lastHeardText;
    // While the microphone is lost: the wait for it, where the audio stopped, and the status
    // line and warning it replaced.
    std::optional<CancelToken> m_microphoneWait;
    QDateTime m_audioMissingFrom;
    QString m_detailBeforeLoss;
    bool m_warningBeforeLoss = false;
    bool m_waitShown = false;
    QTimer* m_quietCheck = nullptr;
    // The capture a start is opening, which a stop meanwhile ends at once.
    AudioCapture* m_openingCapture = nullptr;
    // Each start gets a number; a start that finds another number after a wait was overtaken
    // by a stop and gives up.
    int m_startGeneration = 0;
};

} // namespace quorb::lecture
