// Stand-ins for what the Lecture controller makes or asks of the outside world.
#pragma once

#include "ControllerHost.h"
#include "MicrophonePermission.h"
#include "ModuleController.h"
#include "StandaloneWatch.h"

#include <QStringList>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include <system_error>

namespace quorb::lecture::fakes {

// The host's calls in order ("turnOff", "turnOn", "toggle", "transcript", ...).
struct HostLog {
    QStringList calls;
    // Set by a new FakeHost and by turnOn(), cleared when a turnOff has finished its wait.
    bool shown = false;
    SessionState state;
    QString className = QStringLiteral("Biology");
    QString heard = QStringLiteral("Nothing heard yet");
    QString detail;
    QString islandProblem;
    bool waitsForMicrophone = false;
    // What the host was told of the audio input, in order.
    QList<bool> inputs;
    LectureDataFound found;
    // How long turnOff waits before the island goes.
    std::chrono::milliseconds offDelay{0};
};

// Keeps no state of its own: answers and calls live in the shared HostLog, so a test can prepare
// them before a host is built and read them after it is gone.
class FakeHost : public ControllerHost {
public:
    explicit FakeHost(std::shared_ptr<HostLog> log)
        : m_log(std::move(log)) {
        m_log->shown = true; // a new island shows itself
    }

    QCoro::Task<void> turnOff() override {
        // The coroutine holds its own share of the log, because the host may be destroyed during
        // the wait and m_log would then be gone with it.
        auto log = m_log;
        log->calls << QStringLiteral("turnOff");
        co_await QCoro::sleepFor(log->offDelay);
        // Comes after the wait, so with a longer offDelay a test can look at the time in which the
        // island is still up.
        log->shown = false;
    }
    QCoro::Task<void> turnOffWithin(double seconds) override {
        auto log = m_log;
        // The limit goes into the log only, for example "turnOffWithin 2" for 2.0; the wait itself
        // is offDelay here too.
        log->calls << QStringLiteral("turnOffWithin %1").arg(seconds);
        co_await QCoro::sleepFor(log->offDelay);
        log->shown = false;
    }
    QCoro::Task<void> supportLost() override {
        m_log->calls << QStringLiteral("supportLost");
        m_log->state = SessionState::idle();
        // Goes through turnOff(), so the log reads "supportLost" and then "turnOff". The state is
        // already idle while the wait runs.
        co_await turnOff();
    }
    QCoro::Task<void> setInputAvailable(bool available) override {
        m_log->inputs << available;
        // The message marks the error as this function's own. When input returns, only that error
        // is cleared to idle; a state with another error, or none, is left as it is.
        const QString none = QStringLiteral("No microphone input available.");
        if (!available)
            m_log->state = SessionState::error(none);
        else if (m_log->state == SessionState::error(none))
            m_log->state = SessionState::idle();
        co_return;
    }
    void turnOn() override {
        m_log->calls << QStringLiteral("turnOn");
        m_log->shown = true;
    }
    bool islandShown() const override { return m_log->shown; }
    QString islandProblem() const override { return m_log->islandProblem; }
    LectureDataFound found() const override { return m_log->found; }
    SessionState state() const override { return m_log->state; }
    QString className() const override { return m_log->className; }
    QString heardLine() const override { return m_log->heard; }
    QString statusDetail() const override { return m_log->detail; }
    bool waitsForMicrophone() const override { return m_log->waitsForMicrophone; }
    QCoro::Task<void> toggleListening() override {
        m_log->calls << QStringLiteral("toggle");
        co_return;
    }
    // Records the call and leaves the menu untouched.
    void addMenuItems(QMenu&) override { m_log->calls << QStringLiteral("menu"); }
    void decorate(QSystemTrayIcon&) override { m_log->calls << QStringLiteral("decorate"); }
    void openTranscript() override { m_log->calls << QStringLiteral("transcript"); }
    void openClassSettings() override { m_log->calls << QStringLiteral("class"); }
    void openSettings() override { m_log->calls << QStringLiteral("settings"); }
    void openNotesFolder() override { m_log->calls << QStringLiteral("notes"); }

private:
    std::shared_ptr<HostLog> m_log;
};

class FakeStandalone : public StandaloneWatch {
public:
    bool running = false;
    int quits = 0;
    bool isRunning() const override { return running; }
    // Counts the request but leaves running as it is; a test plays the actual end with set(false).
    void quit() override { ++quits; }
    // The value is stored before onChange runs, so a handler that asks isRunning() gets the new
    // answer. It is called even when the value stays the same.
    void set(bool value) {
        running = value;
        onChange();
    }
};

class FakeMicrophone : public MicrophonePermission {
public:
    Status status = Status::notDetermined;
    int requests = 0;
    Status authorizationStatus() const override { return status; }
    // Grants access but does not change status, so a test that needs another status has to set it
    // itself.
    QCoro::Task<bool> requestAccess() override {
        ++requests;
        co_return true;
    }
};

struct Notice {
    QString identifier;
    QString title;
    QString body;
};

// A controller over fakes; the host factory fails while `failures` is above zero.
struct ControllerRig {
    // Shared, so the closures made by services() and the test look at the same objects, and these
    // live as long as either needs them.
    std::shared_ptr<HostLog> host = std::make_shared<HostLog>();
    std::shared_ptr<FakeStandalone> standalone = std::make_shared<FakeStandalone>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::shared_ptr<QList<Notice>> notices = std::make_shared<QList<Notice>>();
    std::shared_ptr<int> builds = std::make_shared<int>(0);
    std::shared_ptr<int> failures = std::make_shared<int>(0);
    bool supported = true;
    bool hasInput = true;
    // Copied into the factory when services() is called, so it has to be set before that.
    bool buildsNothing = false;

    LectureController::Services services() {
        LectureController::Services s;
        // Reads the rig through this: a later change of the flag is seen, and the rig has to
        // outlive the services made from it.
        s.supported = [this] { return supported; };
        s.hasAudioInput = [this] { return hasInput; };
        s.makeHost = [log = host, builds = builds, failures = failures, nothing = buildsNothing](
                         std::function<void()>) -> std::unique_ptr<ControllerHost> {
            // Counts attempts, failed ones included. With failures at 2, the first two calls
            // throw, the third can return a host, and builds is then 3.
            ++*builds;
            if (*failures > 0) {
                --*failures;
                throw std::system_error(EACCES, std::generic_category(), "Permission denied");
            }
            if (nothing)
                return nullptr;
            return std::make_unique<FakeHost>(log);
        };
        s.standalone = standalone;
        s.microphone = microphone;
        s.notify = [notices = notices](const QString& id, const QString& title,
                                       const QString& body) {
            notices->append({id, title, body});
        };
        s.serviceHost = [] { return QStringLiteral("quorb.example"); };
        return s;
    }
};

} // namespace quorb::lecture::fakes
