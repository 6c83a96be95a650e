#pragma once

#include "Answerer.h"
#include "CLI/ClaudeCLIConfiguration.h"
#include "Classes/ClassStore.h"
#include "ControllerHost.h"
#include "LectureSession.h"
#include "NotchController.h"
#include "NotchSessionIsland.h"
#include "TranscriptFeed.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quorb::lecture {

class ClassSettingsWindowController;
class DiarizationRuntime;
class LectureMenu;
class LectureSettingsWindow;
class SessionMenuSource;
class OnDeviceDiarizer;
class TranscriptWindowController;

// The running Lecture feature put together: the class store over the Lecture data folder, the
// island, the speaker diarizer, the settings and transcript windows and the lecture session,
// wired to each other. Built by the Lecture controller at most once per run; turned off and on
// again. Main thread only.
class LectureHost : public QObject, public ControllerHost {
    Q_OBJECT
public:
    // What tests replace; a part left empty is the real one.
    struct Options {
        // The class store's root; the user's Lecture data folder when empty.
        QString dataFolder;
        // Where the transcripts lie, counted for the earlier-data summary.
        QString lecturesFolder;
        // The session's parts; the host fills in the transcript writer and feed when empty.
        SessionServices services;
        NotchController::Options notch;
        // The diarizer's models; the on-device runtime when empty.
        std::shared_ptr<DiarizationRuntime> diarizationRuntime;
        // The engine of one question lane; `makeAnswerer` when empty.
        LectureSession::MakeAnswerer makeAnswerer;
        // The Lecture setting when empty.
        std::function<bool()> speakerDetection;
        // Whether a restart would show an island that cannot show now; this run's start
        // arguments tell when empty.
        std::function<bool()> restartShowsIsland;
    };

    // Throws the class store's std::system_error when the data folder cannot be opened;
    // nothing else exists by then.
    explicit LectureHost(std::function<void()> onChange, Options options = {});
    ~LectureHost() override;

    // A new engine for one question lane ("routine", "fast" or "ask"), as the Lecture settings
    // say now; keeps nothing between calls.
    static std::shared_ptr<Answerer> makeAnswerer(const QString& lane);
    // The claude engine's configuration for a lane.
    static ClaudeCLIConfiguration claudeConfiguration(const QString& lane,
                                                      const QString& workingDirectory);
    // The engines' log line: the engine log, and "cli " + text in the latency log. Any thread.
    static void engineLine(const QString& text);
    // The one-shot time-out of the chosen engine: how long a final summary may take, and so how
    // long a turn-off waits for one under way.
    static double summaryTimeout();

    // How long a summary's tool may take to end once it is cut off: the stop's grace, then the
    // kill's.
    static double cutOffSeconds();
    // Why a final summary that a quit cut off is unavailable, in the transcript.
    static QString quitCutText() { return QStringLiteral("quorb quit before it was ready."); }

    // ControllerHost
    QCoro::Task<void> turnOff() override;
    QCoro::Task<void> turnOffWithin(double seconds) override;
    QCoro::Task<void> supportLost() override;
    QCoro::Task<void> setInputAvailable(bool available) override;
    void turnOn() override;
    bool islandShown() const override;
    QString islandProblem() const override;
    LectureDataFound found() const override { return m_found; }
    SessionState state() const override;
    QString className() const override;
    QString heardLine() const override;
    QString statusDetail() const override;
    bool waitsForMicrophone() const override;
    QCoro::Task<void> toggleListening() override;
    void addMenuItems(QMenu& menu) override;
    void decorate(QSystemTrayIcon& item) override;
    void openTranscript() override;
    void openClassSettings() override;
    void openSettings() override;
    void openNotesFolder() override;

    NotchController& notch() const { return *m_notch; }
    LectureSession& session() const { return *m_session; }
    ClassStore& store() const { return *m_store; }
    TranscriptFeed& transcriptFeed() const { return *m_feed; }
    TranscriptWindowController& transcriptWindow() const { return *m_transcriptWindow; }
    LectureSettingsWindow& settings() const { return *m_settings; }
    LectureMenu& menu() const { return *m_menu; }
    ClassSettingsWindowController& classSettings() const { return *m_classSettings; }
    // The background model load that speaker detection started, if it did.
    bool preloadStarted() const { return m_preloadStarted; }

private:
    // A stop under way, or the one this starts, gives up its waits `waits` seconds from now,
    // a summary it cuts off being unavailable because of `why`; none: a stop under way keeps
    // its summary's time-out.
    QCoro::Task<void> endLecture(std::optional<double> waits, QString why);
    // A lecture under way ends as the user's Stop ends it, with its final summary; a Stop
    // under way is waited for, within its summary's own time-out. False when the host went
    // meanwhile.
    QCoro::Task<bool> finishAsStop();

    std::unique_ptr<ClassStore> m_store;
    LectureDataFound m_found;
    std::unique_ptr<NotchController> m_notch;
    std::unique_ptr<NotchSessionIsland> m_island;
    std::shared_ptr<OnDeviceDiarizer> m_diarizer;
    std::unique_ptr<LectureSettingsWindow> m_settings;
    std::unique_ptr<TranscriptFeed> m_feed;
    std::unique_ptr<LectureSession> m_session;
    std::unique_ptr<SessionMenuSource> m_menuSession;
    std::unique_ptr<LectureMenu> m_menu;
    std::unique_ptr<TranscriptWindowController> m_transcriptWindow;
    std::unique_ptr<ClassSettingsWindowController> m_classSettings;
    bool m_preloadStarted = false;
    std::function<bool()> m_restartShowsIsland;
};

} // namespace quorb::lecture
