/*
 * Builds the parts of the lecture feature, connects them and takes them down in order. The session
 * is the centre: it gets the store, island, diarizer, feed and answerers, and the windows and the
 * island reach it through callbacks that do nothing once it is gone. Turning off, by whichever
 * method, goes through endLecture(), which stops the scheduler, finishes the lecture, shuts the
 * engines down and hides the island. The parts themselves stay, so turnOn() only has to show the
 * island and start the scheduler again.
 */
#include "LectureHost.h"

#include "AppSettings.h"
#include "CLI/ClaudeCLIAnswerer.h"
#include "CLI/CodexCLIAnswerer.h"
#include "CLI/ProcessBox.h"
#include "ClassDraft.h"
#include "ClassSettingsView.h"
#include "ClassSettingsWindowController.h"
#include "DiagnosticLog.h"
#include "IslandPlatform.h"
#include "LectureMenu.h"
#include "LectureSettingsWindow.h"
#include "Logging.h"
#include "OnDeviceDiarizer.h"
#include "SessionMenuSource.h"
#include "TranscriptActions.h"
#include "TranscriptFolder.h"
#include "TranscriptSessionFeed.h"
#include "TranscriptSessionWriter.h"
#include "TranscriptWindowController.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace quorb::lecture {

namespace {

// The session may go before the callbacks that reach it; they then do nothing.
QPointer<LectureSession> weakly(LectureSession& session) {
    return QPointer<LectureSession>(&session);
}

} // namespace

// The text is passed as an argument to "%s", so a percent sign in an engine's output is not read
// as a format.
void LectureHost::engineLine(const QString& text) {
    qCInfo(engineLog, "%s", qPrintable(text));
    DiagnosticLog::append(QStringLiteral("cli ") + text, DiagnosticLog::latencyLog);
}

namespace {
constexpr double claudeOneShotTimeout = 150;
constexpr double codexTimeout = 60;
} // namespace

// Uses the same constants the answerers are built with, so the wait for a summary matches the
// engine's own limit: 60 seconds for Codex, 150 for Claude. The engine is the one set at the time
// of the call.
double LectureHost::summaryTimeout() {
    return AppSettings::engine() == AnswerEngine::codexCLI ? codexTimeout : claudeOneShotTimeout;
}

ClaudeCLIConfiguration LectureHost::claudeConfiguration(const QString& lane,
                                                        const QString& workingDirectory) {
    ClaudeCLIConfiguration configuration;
    // The executable and the models are read from the settings whenever these functions are
    // called, so a changed setting needs no new configuration. The working directory and the
    // time-outs are fixed here.
    configuration.resolveExecutable = [] {
        return AppSettings::resolvedCLI(AnswerEngine::claudeCLI);
    };
    configuration.model = [] { return AppSettings::model(AnswerEngine::claudeCLI); };
    configuration.summaryModel = [] { return AppSettings::summaryModel(); };
    configuration.workingDirectory = workingDirectory;
    configuration.turnTimeout = 30;
    configuration.oneShotTimeout = claudeOneShotTimeout;
    configuration.recycleAfterTurns = 12;
    configuration.log = &LectureHost::engineLine;
    configuration.name = lane;
    configuration.warmUpTurn = true;
    return configuration;
}

// The engine is chosen once per answerer: one already made keeps its engine when the setting
// changes, though its executable and model are still looked up through functions.
std::shared_ptr<Answerer> LectureHost::makeAnswerer(const QString& lane) {
    const AnswerEngine engine = AppSettings::engine();
    const QString folder = AppSettings::cliWorkingDirectory();
    if (engine == AnswerEngine::codexCLI) {
        // One run per request: the lane makes no difference.
        return std::make_shared<CodexCLIAnswerer>(
            [] { return AppSettings::resolvedCLI(AnswerEngine::codexCLI); },
            [] { return AppSettings::model(AnswerEngine::codexCLI); }, folder,
            &CLIEnvironment::defaultEnvironment, codexTimeout, &LectureHost::engineLine);
    }
    return std::make_shared<ClaudeCLIAnswerer>(claudeConfiguration(lane, folder));
}

LectureHost::LectureHost(std::function<void()> onChange, Options options) {
    const QString dataFolder =
        options.dataFolder.isEmpty() ? ClassStore::defaultRoot() : options.dataFolder;
    m_store = std::make_unique<ClassStore>(dataFolder);
    const QString lectures = options.lecturesFolder.isEmpty()
                                 ? LectureDataFound::defaultLecturesFolder()
                                 : options.lecturesFolder;
    // Counted before the session exists, so nothing this run writes is included.
    m_found = LectureDataFound::find(*m_store, lectures);

    m_restartShowsIsland = options.restartShowsIsland ? std::move(options.restartShowsIsland)
                                                      : &IslandPlatform::restartShowsIsland;
    // The order matters from here on: the island adapter refers to the notch and the feed, and the
    // session further down refers to the store, the adapter and the diarizer.
    m_notch = std::make_unique<NotchController>(std::move(options.notch));
    m_feed = std::make_unique<TranscriptFeed>();
    m_island = std::make_unique<NotchSessionIsland>(*m_notch, m_feed.get());
    m_diarizer = std::make_shared<OnDeviceDiarizer>(options.diarizationRuntime);
    m_settings = std::make_unique<LectureSettingsWindow>();

    SessionServices services = std::move(options.services);
    if (!services.makeWriter) {
        services.makeWriter = [](const QString& className, const QString& folderName,
                                 const QDateTime& startedAt) -> std::unique_ptr<SessionWriter> {
            return std::make_unique<TranscriptSessionWriter>(className, folderName, startedAt);
        };
    }
    // The default feed wraps m_feed, the same object the transcript window is built on, which is
    // how the session's lines reach that window.
    if (!services.feed)
        services.feed = std::make_shared<TranscriptSessionFeed>(*m_feed);
    LectureSession::MakeAnswerer makeAnswerer =
        options.makeAnswerer ? std::move(options.makeAnswerer) : &LectureHost::makeAnswerer;
    m_session = std::make_unique<LectureSession>(*m_store, *m_island, m_diarizer.get(),
                                                 std::move(makeAnswerer), std::move(services));

    m_menuSession = std::make_unique<SessionMenuSource>(*m_session, *m_notch);
    m_menu = std::make_unique<LectureMenu>(*m_menuSession,
                                           [settings = m_settings.get()] { settings->present(); });

    TranscriptActions actions;
    // While a lecture is busy the profiles come from the session's own directory; otherwise they
    // are loaded from the store for the current class.
    actions.profiles = [session = weakly(*m_session)]() -> std::vector<VoiceProfile> {
        if (!session)
            return {};
        if (session->state().isBusy())
            return session->directory().profiles();
        return session->store().loadProfiles(session->currentClass().id);
    };
    actions.onLabel = [session = weakly(*m_session)](qint64 row, const SpeakerChoice& choice) {
        if (session)
            session->assignSpeaker(int(row), choice);
    };
    actions.onAnswer = [session = weakly(*m_session)](qint64 row) {
        if (session)
            session->forceAnswer(int(row));
    };
    m_transcriptWindow = std::make_unique<TranscriptWindowController>(*m_feed, std::move(actions));

    m_classSettings =
        std::make_unique<ClassSettingsWindowController>(*m_store, [session = weakly(*m_session)] {
            if (session)
                session->reloadCurrentClass();
        });
    m_menu->openTranscript = [window = m_transcriptWindow.get()] { window->present(); };
    m_menu->islandProblem = [this] { return islandProblem(); };
    m_menu->openClassSettings = [session = weakly(*m_session), window = m_classSettings.get()] {
        if (session)
            window->present(session->currentClass().id);
    };

    m_session->onChange = std::move(onChange);
    m_feed->setClassName(m_session->currentClass().name);
    m_notch->onAsk = [session = weakly(*m_session)](const DroppedContent& content) {
        if (session)
            session->ask(content);
    };
    // Started last, once onChange and onAsk are connected, so a lecture begun by a class time
    // finds its callbacks in place.
    m_session->startScheduler();

    const bool detectSpeakers =
        options.speakerDetection ? options.speakerDetection() : AppSettings::speakerDetection();
    // The diarizer is a parameter of the lambda, not a capture: the coroutine keeps its own copy
    // of a parameter, while captures would die with the temporary lambda at the first suspension.
    // The shared pointer also keeps the diarizer alive if the host goes during the load.
    if (detectSpeakers) {
        m_preloadStarted = true;
        // The load itself runs on a worker; a failed one is tried again at the next start.
        [](std::shared_ptr<OnDeviceDiarizer> diarizer) -> QCoro::Task<void> {
            try {
                co_await diarizer->prepare();
            } catch (...) {
            }
        }(m_diarizer);
    }
}

LectureHost::~LectureHost() {
    // The session holds the island's adapter and the diarizer: it goes first, after what
    // reaches it.
    m_classSettings.reset();
    m_transcriptWindow.reset();
    m_menu.reset();
    // It refers to the session and the menu refers to it, so it goes between the two.
    m_menuSession.reset();
    m_session.reset();
}

// Allows two kill graces. The 2.0 keeps the division in floating point: a grace of 250 ms would
// give 0.5 seconds, not 0.
double LectureHost::cutOffSeconds() {
    return 2.0 * ProcessBox::killGraceMs / 1000;
}

QCoro::Task<void> LectureHost::turnOff() {
    const std::optional<double> summaryOwnTimeOut;
    const QString engineTimedOut;
    co_await endLecture(summaryOwnTimeOut, engineTimedOut);
}

// With a cut-off of 4 seconds, a limit of 10 leaves 6 for the waits, and a limit of 3 leaves 0
// rather than a negative time.
QCoro::Task<void> LectureHost::turnOffWithin(double seconds) {
    // The waits end early enough for a cut-off summary's tool to be stopped in time.
    const std::optional<double> waits = std::max(0.0, seconds - cutOffSeconds());
    const QString why = quitCutText();
    co_await endLecture(waits, why);
}

// An empty `waits` means no limit from the caller: a stop already under way then gets
// summaryTimeout(), and one begun here is simply awaited. The host can be destroyed during any
// co_await, so `self` is checked after each one before a member is touched. The scheduler stops
// first, so that no class time starts a lecture during the waits.
QCoro::Task<void> LectureHost::endLecture(std::optional<double> waits, QString why) {
    QPointer<LectureHost> self(this);
    m_session->stopScheduler();
    const SessionState::Kind kind = m_session->state().kind;
    if (kind == SessionState::Kind::stopping) {
        // The user's Stop (or another turn-off) is finishing the lecture: let it, within the
        // summary's own time-out unless a quit allows less.
        co_await m_session->awaitStop(waits.value_or(summaryTimeout()), why);
        if (!self)
            co_return;
    } else if (m_session->state().isBusy()) {
        // A QCoro task starts running when it is created, so the stop is already under way while
        // awaitStop() limits it. The task itself is still awaited afterwards, so the engines are
        // not shut down before the stop has returned.
        auto stopping = m_session->stop(false);
        if (waits) {
            co_await m_session->awaitStop(*waits, why);
            if (!self)
                co_return;
        }
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Comes after the lecture has ended, because a final summary still being made needs its
    // engine.
    co_await m_session->shutdownEngines();
    if (!self)
        co_return;
    m_notch->setShown(false);
}

// Ends a lecture with its final summary, or waits for a stop already under way; when neither
// applies it returns without waiting. The result is false when the host was destroyed meanwhile,
// and callers must then touch no member.
QCoro::Task<bool> LectureHost::finishAsStop() {
    QPointer<LectureHost> self(this);
    const SessionState::Kind kind = m_session->state().kind;
    if (kind == SessionState::Kind::starting || kind == SessionState::Kind::listening) {
        co_await m_session->stop(true);
    } else if (kind == SessionState::Kind::stopping) {
        const double bound = summaryTimeout();
        const QString why;
        co_await m_session->awaitStop(bound, why);
    }
    co_return !self.isNull();
}

// The lecture is finished first because turnOff() alone would stop a running one without its final
// summary.
QCoro::Task<void> LectureHost::supportLost() {
    const bool here = co_await finishAsStop();
    if (here)
        co_await turnOff();
}

QCoro::Task<void> LectureHost::setInputAvailable(bool available) {
    if (available) {
        m_session->noteInputBack();
        co_return;
    }
    const bool here = co_await finishAsStop();
    if (here)
        m_session->noteNoInput();
}

void LectureHost::turnOn() {
    m_notch->setShown(true);
    m_session->startScheduler();
}

bool LectureHost::islandShown() const {
    return m_notch->isShown();
}

QString LectureHost::islandProblem() const {
    if (m_notch->canShow())
        return {};
    // Turned on in a run that did not start on XWayland: a restart would.
    return m_restartShowsIsland() ? NotchSessionIsland::restartText()
                                  : NotchSessionIsland::unavailableText();
}

SessionState LectureHost::state() const {
    return m_session->state();
}

QString LectureHost::className() const {
    return m_session->currentClass().name;
}

QString LectureHost::heardLine() const {
    return m_session->heardLine();
}

QString LectureHost::statusDetail() const {
    return m_session->statusDetail();
}

bool LectureHost::waitsForMicrophone() const {
    return m_session->waitsForMicrophone();
}

// Only the listening state stops. A press while starting or stopping goes to start() as well,
// which leaves the decision to the session.
QCoro::Task<void> LectureHost::toggleListening() {
    if (m_session->state().kind == SessionState::Kind::listening)
        co_await m_session->stop(true);
    else
        co_await m_session->start();
}

void LectureHost::addMenuItems(QMenu& menu) {
    m_menu->addItems(menu);
}

void LectureHost::decorate(QSystemTrayIcon& item) {
    m_menu->decorate(item);
}

// Uses the menu's own action, so the screen's button and the menu item do the same thing.
void LectureHost::openTranscript() {
    m_menu->openTranscript();
}

void LectureHost::openClassSettings() {
    m_menu->openClassSettings();
}

void LectureHost::openSettings() {
    m_settings->present();
}

void LectureHost::openNotesFolder() {
    TranscriptFolder::open(m_session->currentClass());
}

} // namespace quorb::lecture
