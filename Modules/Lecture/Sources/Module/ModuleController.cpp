/*
 * Decides whether Lecture runs and turns its host on or off to match. The user's switch, the
 * account's permission, the standalone watch and the list of audio inputs all lead to `reapply`,
 * which queues one task; that task repeats `apply` until no request is left. `apply` works out
 * what is wanted and acts on `m_host`, which is made on the first wanted pass and then kept,
 * turned off and on again. Changes go out through `changedState`, and the texts are worked out
 * from the current flags when asked for. Once `shutdown` has set the quit deadline, new passes do
 * nothing.
 */
#include "ModuleController.h"

#include "DBusStandaloneWatch.h"
#include "GrantedMicrophonePermission.h"
#include "LectureEngine.h"
#include "LectureHost.h"
#include "Logging.h"
#include "Preferences.h"
#include "ServiceOrigin.h"
#include "SpeechModel.h"
#include "SystemTray.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace quorb::lecture {

// The model is looked for first, so the engine is not loaded when the model is missing. Only an
// engine failure is logged, with the reason left in `why`.
bool LectureController::systemSupports() {
    if (!SpeechModel::isInstalled(SpeechModel::defaultDirectory()))
        return false;
    QString why;
    if (!LectureEngine::shared(&why)) {
        qCWarning(lectureLog, "%s", qPrintable(why));
        return false;
    }
    return true;
}

// A missing engine counts as no input.
bool LectureController::systemHasAudioInput() {
    const LectureEngine* engine = LectureEngine::shared();
    return engine && engine->hasAudioInput();
}

// Fills in the empty services but starts nothing: a stored "on" takes effect with the first pass,
// which `setAllowed`, `setOn`, `checkSystem` or a change seen by the standalone watch brings
// about. Until then `m_hasInput` keeps its initial true.
LectureController::LectureController(Preferences& defaults, Services services, QObject* parent)
    : quorb::LectureController(parent)
    , m_defaults(defaults)
    , m_services(std::move(services)) {
    if (!m_services.supported) {
        // The real test loads the speech engine, and the watch talks to the sound server: they
        // wait for checkSystem().
        m_services.supported = &LectureController::systemSupports;
        m_systemCheckPending = true;
    }
    if (!m_services.hasAudioInput)
        m_services.hasAudioInput = &LectureController::systemHasAudioInput;
    if (!m_services.makeHost) {
        m_services.makeHost = [](std::function<void()> onChange) {
            return std::unique_ptr<ControllerHost>(new LectureHost(std::move(onChange)));
        };
    }
    if (!m_services.microphone)
        m_services.microphone = std::make_shared<GrantedMicrophonePermission>();
    if (!m_services.serviceHost)
        m_services.serviceHost = [] { return ServiceOrigin::current().host; };
    // The pending flag is tested first, so the real test does not run here and the controller
    // begins as unsupported; a `supported` given by the caller is asked at once.
    m_supported = !m_systemCheckPending && m_services.supported();
    m_on = m_defaults.boolValue(onKey).value_or(false);
    // The key's presence counts, not its value: a stored false means that the user has already
    // chosen, so Lecture is no longer new.
    m_new = !m_defaults.contains(onKey);
    m_found = m_defaults.stringValue(dataFoundKey);
    qCInfo(lectureLog, "init: speech model and engine: %s, on: %d, new: %d, data note: %s",
           m_systemCheckPending ? "not checked yet"
           : m_supported        ? "pass"
                                : "fail",
           int(m_on), int(m_new), m_found ? "kept" : "not yet");

    // The bus watch waits for the session bus: made at the system check or first use instead.
    if (m_services.standalone)
        watchStandalone();
}

// `checkSystem`, `apply` and `quitStandalone` all come through here, so whichever is first makes
// the watch and attaches its handler.
StandaloneWatch& LectureController::standalone() {
    if (!m_services.standalone) {
        m_services.standalone = std::make_shared<DBusStandaloneWatch>();
        watchStandalone();
    }
    return *m_services.standalone;
}

void LectureController::watchStandalone() {
    // The standalone application starting or going away re-evaluates.
    m_services.standalone->onChange = [self = QPointer<LectureController>(this)] {
        if (self)
            self->reapply();
    };
}

void LectureController::checkSystem() {
    if (!m_systemCheckPending)
        return;
    // Cleared before the work, so a second call returns at once and the input watch is registered
    // only once.
    m_systemCheckPending = false;
    standalone();
    // The sound server lists its inputs a moment after start, and a microphone can come later
    // or go: each change of the list looks again.
    if (const LectureEngine* engine = LectureEngine::shared()) {
        // A changed list need not change either answer: a second microphone beside the first
        // leaves `hasAudioInput` true, and no pass is started.
        engine->watchAudioInputs(this, [this] {
            if (m_services.supported() != m_supported || m_services.hasAudioInput() != m_hasInput)
                reapply();
        });
    }
    const bool supported = m_services.supported();
    qCInfo(lectureLog, "system check: speech model and engine: %s", supported ? "pass" : "fail");
    // An earlier pass may already have found the system supported, since `apply` asks `supported`
    // itself; then there is nothing to announce.
    if (supported == m_supported)
        return;
    m_supported = supported;
    changedState();
    reapply();
}

LectureController::~LectureController() {
    // The watch is shared and can outlive the controller, so its handler is replaced by one that
    // does nothing.
    if (m_services.standalone)
        m_services.standalone->onChange = [] {};
}

// Having a host is not enough, because it is kept while turned off. `m_standaloneOpen` is the
// answer from the last pass, not a fresh one.
bool LectureController::isRunning() const {
    return m_supported && m_allowed && m_on && !m_standaloneOpen && m_host;
}

void LectureController::setAllowed(bool allowed) {
    if (allowed == m_allowed)
        return;
    qCInfo(lectureLog, "account may use Lecture: %d", int(allowed));
    m_allowed = allowed;
    reapply();
}

// Unlike `setAllowed`, this does not skip an unchanged value: turning on again queues a pass,
// which retries a host that could not be made. The choice is stored before the pass, so it stays
// even when starting fails.
void LectureController::setOn(bool on) {
    qCInfo(lectureLog, "turned %s", on ? "on" : "off");
    m_on = on;
    m_new = false;
    m_defaults.setValue(onKey, on);
    changedState();
    reapply();
}

void LectureController::reapply() {
    // Set ahead of the pass, so that `startProblem` reports a start under way while the pass is
    // still queued.
    if (m_on && m_allowed && !m_host)
        m_starting = true;
    if (m_applying) {
        // The running re-evaluation goes round once more, so the last request decides.
        m_again = true;
        return;
    }
    m_applying = true;
    // The caller's turn ends first: the re-evaluation is a task of its own.
    QTimer::singleShot(0, this, [this] { runApplies(); });
}

QCoro::Task<void> LectureController::runApplies() {
    QPointer<LectureController> self(this);
    do {
        // Cleared at the start of each round, so requests made while the first round waited for
        // its timer are covered by it. Three `reapply` calls in one turn give one round; three
        // calls while `apply` waits for the host give one more round, not three.
        m_again = false;
        co_await apply();
        // The controller can be destroyed during the wait, so `self` is tested before `m_again` or
        // another member is read.
        if (!self)
            co_return;
    } while (m_again);
    // Cleared before the signal, so a slot that asks for a re-evaluation gets a new task instead
    // of setting `m_again` on a loop that has ended.
    m_applying = false;
    Q_EMIT settled();
}

// One pass in a fixed order: refresh the system answers, then the standalone flag, then stop or
// start the host, then tell it about the input. Later steps use the flags set by earlier ones.
// Each wait for the host can outlast the controller, hence the test of `self` after it.
QCoro::Task<void> LectureController::apply() {
    // Quitting: the shutdown has the last word.
    if (m_quitDeadline)
        co_return;
    if (const bool supported = m_services.supported(); supported != m_supported) {
        m_supported = supported;
        qCInfo(lectureLog, "apply: speech model and engine: %s", supported ? "pass" : "fail");
        changedState();
    }
    if (const bool input = m_services.hasAudioInput(); input != m_hasInput) {
        m_hasInput = input;
        qCInfo(lectureLog, "apply: audio input: %s", input ? "offered" : "none");
        changedState();
    }
    QPointer<LectureController> self(this);
    if (!m_supported) {
        qCInfo(lectureLog, "apply: no speech model or engine, nothing starts");
        // The speech model went away under a running Lecture: the lecture ends as a Stop ends
        // it, then the host turns off until the model is back.
        if (m_host && (m_host->islandShown() || m_host->state().isBusy())) {
            qCInfo(lectureLog, "stop: no speech model, lecture finished, island away");
            co_await m_host->supportLost();
            if (!self)
                co_return;
            changedState();
        }
        // While unsupported, the steps below are skipped, and `host()` answers null although
        // `m_host` is kept for when the model is back.
        co_return;
    }
    m_standaloneOpen = standalone().isRunning();
    qCInfo(lectureLog, "apply: allowed %d, on %d, standalone open %d, host %s", int(m_allowed),
           int(m_on), int(m_standaloneOpen), m_host ? "made" : "none");
    if (m_allowed && m_new)
        introduce();

    const bool wanted = m_allowed && m_on && !m_standaloneOpen;
    if (!wanted) {
        if (m_host) {
            qCInfo(lectureLog, "stop: island away, helpers ended");
            co_await m_host->turnOff();
            if (!self)
                co_return;
        }
    } else {
        if (m_host) {
            qCInfo(lectureLog, "start: island back, class times watched");
            // Runs in each wanted pass that finds a host, also when it is already on, so `turnOn`
            // has to stand being repeated. The same holds for `turnOff` in passes that are not
            // wanted.
            m_host->turnOn();
        } else {
            qCInfo(lectureLog, "start: making the host (data folder, island, session)");
            try {
                auto onChange = [weak = QPointer<LectureController>(this)] {
                    if (weak)
                        weak->changedState();
                };
                // If this throws, `m_host` stays null, `m_error` keeps the reason, and the next
                // wanted pass tries again. The error is cleared only once a host is made.
                m_host = m_services.makeHost(std::move(onChange));
            } catch (const std::exception& e) {
                const QString reason = QString::fromLocal8Bit(e.what());
                qCCritical(lectureLog, "start: failed: %s", qPrintable(reason));
                m_error = QStringLiteral("it couldn't open its data folder (") + reason +
                          QStringLiteral(").");
            }
            if (m_host) {
                m_error.reset();
                qCInfo(lectureLog, "start: host made, island %s",
                       m_host->islandShown() ? "shown" : "hidden");
                announce(m_host->found());
            }
        }
        askMicrophone();
    }
    // Without a microphone Lecture stays on and says so, as an unplugged microphone does; a
    // lecture under way ends as a Stop ends it.
    if (m_host && m_hostInput != m_hasInput) {
        // `m_hostInput` starts empty, and an empty optional differs from both true and false, so a
        // new host is told the input state once in any case. After that only a change gets here:
        // true against true is skipped, true against false is passed on.
        m_hostInput = m_hasInput;
        if (!m_hasInput)
            qCInfo(lectureLog, "input: none, lecture finished");
        co_await m_host->setInputAvailable(m_hasInput);
        if (!self)
            co_return;
    }
    m_starting = false;
    changedState();
}

void LectureController::changedState() {
    // Counted before the signal, so slots already read the new revision.
    ++m_revision;
    Q_EMIT revised();
    changed();
}

// With no notifier set the notice is dropped. `introduce` and `announce` have stored their keys by
// then and will not post again, so `setNotify` has to come before the first pass that posts.
void LectureController::notify(const QString& id, const QString& title, const QString& body) {
    if (m_services.notify)
        m_services.notify(id, title, body);
}

void LectureController::introduce() {
    if (m_defaults.boolValue(introducedKey).value_or(false))
        return;
    // Written before posting: a notice the desktop does not show is not posted again.
    m_defaults.setValue(introducedKey, true);
    notify(QStringLiteral("lecture.intro"), QStringLiteral("Lecture is here; turn it on"),
           SystemTray::available()
               ? QStringLiteral("Tembrel now lives in quorb. It's off: turn it on from the quorb "
                                "item in the system tray or the Lecture screen.")
               : QStringLiteral("Tembrel now lives in quorb. It's off: turn it on from the "
                                "Lecture screen."));
}

void LectureController::announce(const LectureDataFound& found) {
    // The stored line doubles as the mark that the notice was given, so a host made in a later run
    // does not repeat it.
    if (m_defaults.stringValue(dataFoundKey)) {
        qCInfo(lectureLog, "data check: already said once (defaults quorb.lecture.dataFound)");
        return;
    }
    const QString line = found.summary();
    m_defaults.setValue(dataFoundKey, line);
    m_found = line;
    qCInfo(lectureLog, "%s", qPrintable(line));
    notify(QStringLiteral("lecture.dataFound"), QStringLiteral("Lecture is in quorb"), line);
}

void LectureController::askMicrophone() {
    using Status = MicrophonePermission::Status;
    const Status status = m_services.microphone->authorizationStatus();
    qCInfo(lectureLog, "mic: status %d (0 not asked, 1 restricted, 2 denied, 3 allowed)",
           int(status));
    if (status != Status::notDetermined || m_microphoneAsked)
        return;
    // Set before asking: the status can still be `notDetermined` while the question is open, and
    // another pass would otherwise ask again.
    m_microphoneAsked = true;
    // The permission is a parameter, not a capture: the coroutine keeps its parameters until it
    // ends, while the closure is gone after this statement. The answer is not awaited, so the pass
    // goes on meanwhile.
    [](std::shared_ptr<MicrophonePermission> permission) -> QCoro::Task<void> {
        const bool granted = co_await permission->requestAccess();
        qCInfo(lectureLog, "mic: answered %s", granted ? "allowed" : "denied");
    }(m_services.microphone);
}

void LectureController::quitStandalone() {
    standalone().quit();
}

// The second half covers a Lecture switched off while its lecture is still ending: `isRunning` is
// false by then, but there is work to wait for.
bool LectureController::needsShutdown() const {
    return isRunning() || (m_host && m_host->state().isBusy());
}

// Goes by `m_host` and not `host()`, which would be null while the system is unsupported and so
// miss a lecture still ending.
QCoro::Task<void> LectureController::shutdown() {
    // In seconds: a bound of 2.5 becomes a deadline of 2500 ms. The deadline is not cleared again,
    // so from here on `apply` and `toggleListening` return early and `isBusy` stays true.
    const double bound = m_services.quitTimeout.value_or(quitTimeout);
    // The screen says that quorb quits and what it finishes first, counting down the bound.
    m_quitDeadline = QDeadlineTimer(qRound64(bound * 1000));
    changedState();
    // Also a host that is being turned off or has lost its input: a stop it is making is
    // waited for, within the quit's bound.
    if (m_host)
        co_await m_host->turnOffWithin(bound);
}

void LectureController::toggleListening() {
    if (!host() || m_quitDeadline)
        return;
    [](QPointer<LectureController> self) -> QCoro::Task<void> {
        if (self && self->host())
            co_await self->host()->toggleListening();
    }(QPointer<LectureController>(this));
}

void LectureController::addMenuItems(QMenu& menu) {
    if (isRunning() && host())
        host()->addMenuItems(menu);
}

void LectureController::decorate(QSystemTrayIcon& item) {
    if (isRunning() && host()) {
        host()->decorate(item);
        return;
    }
    item.setToolTip(QStringLiteral("quorb"));
}

// The order decides which reason is given: a failed start hides a missing permission, and that
// hides a missing host. Lecture being off, or the standalone application being open, is no problem
// to report.
std::optional<QString> LectureController::startProblem() const {
    (void)m_revision;
    if (!m_on || m_standaloneOpen)
        return std::nullopt;
    if (m_error)
        return QStringLiteral("Lecture couldn't start: ") + *m_error;
    if (!m_allowed) {
        return QStringLiteral("Lecture couldn't start: this account isn't cleared for Lecture yet "
                              "(still loading it from ") +
               m_services.serviceHost() + QStringLiteral(").");
    }
    if (!m_host) {
        if (m_starting)
            return QStringLiteral("Starting Lecture…");
        return QStringLiteral(
            "Lecture couldn't start: it never got going. Turn it off and on again.");
    }
    return std::nullopt;
}

QString LectureController::status() const {
    const ControllerHost* running = host();
    if (!running)
        return {};
    const SessionState state = running->state();
    if (m_quitDeadline) {
        if (!state.isBusy())
            return QStringLiteral("Quitting…");
        // Whole seconds, rounded up: the quit never comes later than said.
        const qint64 left = std::max<qint64>(1, (m_quitDeadline->remainingTime() + 999) / 1000);
        // With 4200 ms left, (4200 + 999) / 1000 gives 5. An expired deadline gives 0, which is
        // raised to 1.
        return QStringLiteral("Quitting once the lecture's transcript is written (at most %1 s).")
            .arg(left);
    }
    switch (state.kind) {
    case SessionState::Kind::idle:
        return QStringLiteral("Not listening. Class: ") + running->className() +
               QStringLiteral(".");
    case SessionState::Kind::starting:
        return QStringLiteral("Starting…");
    case SessionState::Kind::listening:
        return running->heardLine();
    case SessionState::Kind::stopping:
        return QStringLiteral("Stopping…");
    case SessionState::Kind::error:
        return state.message;
    }
    return {};
}

QString LectureController::detail() const {
    const ControllerHost* running = host();
    // In the error state `status` already shows the message, so no second line is given.
    if (!running || running->state().kind == SessionState::Kind::error)
        return {};
    return running->statusDetail();
}

bool LectureController::isBusy() const {
    const ControllerHost* running = host();
    // Without a host, or while quitting, `toggleListening` does nothing, and this reports busy to
    // match. Otherwise only starting and stopping count; listening does not.
    if (!running || m_quitDeadline)
        return true;
    const auto kind = running->state().kind;
    return kind == SessionState::Kind::starting || kind == SessionState::Kind::stopping;
}

} // namespace quorb::lecture
