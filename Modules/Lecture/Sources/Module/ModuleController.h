#pragma once

#include "ControllerHost.h"
// The shell's interface (QuorbUI); this file cannot share its name, both folders being include
// roots.
#include "LectureController.h"
#include "MicrophonePermission.h"
#include "StandaloneWatch.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorb {
class Preferences;
}

namespace quorb::lecture {

// The one object that decides whether Lecture runs: the user's switch, the account's
// permission and the standalone application's presence decide; it builds the Lecture host the
// first time Lecture is wanted, turns it off and on again, posts the two one-time notices, asks
// once for the microphone, and gives the menu-bar item and the Lecture screen what they show.
// Main thread only.
class LectureController : public quorb::LectureController {
    Q_OBJECT
public:
    // What the controller makes or asks of the outside world; a part left empty gets the real
    // one.
    struct Services {
        // Whether the speech model is installed; asked at creation and at each re-evaluation.
        std::function<bool()> supported;
        // Whether the sound server offers an audio input, as last known, without waiting; asked
        // at each re-evaluation and at each change of the inputs.
        std::function<bool()> hasAudioInput;
        // Builds the host; throws when its data folder cannot be opened.
        std::function<std::unique_ptr<ControllerHost>(std::function<void()> onChange)> makeHost;
        std::shared_ptr<StandaloneWatch> standalone;
        std::shared_ptr<MicrophonePermission> microphone;
        // Posts a desktop notification (identifier, title, body) at once, without sound.
        std::function<void(const QString&, const QString&, const QString&)> notify;
        // The service's configured host, for the not-cleared text.
        std::function<QString()> serviceHost;
        // How long quitting may wait for a lecture to end, its final summary included;
        // `quitTimeout` when empty.
        std::optional<double> quitTimeout;
    };

    static inline const QString onKey = QStringLiteral("quorb.lecture.on");
    static inline const QString introducedKey = QStringLiteral("quorb.lecture.introduced");
    static inline const QString dataFoundKey = QStringLiteral("quorb.lecture.dataFound");

    LectureController(Preferences& defaults, Services services = {}, QObject* parent = nullptr);
    ~LectureController() override;

    // The real system test: the speech model is installed and the speech engine loads.
    static bool systemSupports();
    // The real input test: the sound server offers an audio input, as last known.
    static bool systemHasAudioInput();
    // Runs the real system test and starts watching the audio inputs and the standalone
    // application, once; until then a controller made without a `supported` service counts as
    // unsupported. The watch talks to the sound server and to the session bus, so the
    // application runs it after the window's first frame.
    void checkSystem();

    bool isSupported() const override { return m_supported; }
    bool isOn() const override { return m_on; }
    bool isNew() const override { return m_new; }
    bool standaloneOpen() const override { return m_standaloneOpen; }
    bool allowed() const override { return m_allowed; }
    // The sound server offers an audio input, as last known (Lecture runs without one, and
    // says so).
    bool hasAudioInput() const { return m_hasInput; }
    bool isRunning() const override;
    const std::optional<QString>& found() const { return m_found; }
    const std::optional<QString>& error() const { return m_error; }
    int revision() const { return m_revision; }

    std::optional<QString> startProblem() const;
    QString status() const;
    QString detail() const;
    bool isBusy() const;

    // The host once built; null before, and on an unsupported system.
    ControllerHost* host() const { return m_supported ? m_host.get() : nullptr; }

    void setAllowed(bool allowed) override;
    void setOn(bool on) override;
    void decorate(QSystemTrayIcon& item) override;
    void addMenuItems(QMenu& menu) override;
    void quitStandalone() override;
    bool needsShutdown() const override;
    QCoro::Task<void> shutdown() override;
    // Stops listening with the final summary while listening, else starts listening.
    void toggleListening();

    // Sets how notices are posted (the application's notifier).
    void setNotify(std::function<void(const QString&, const QString&, const QString&)> notify) {
        m_services.notify = std::move(notify);
    }

    // A re-evaluation runs or waits to run again.
    bool isApplying() const { return m_applying; }
    // Quitting waits for Lecture's shutdown.
    bool isQuitting() const { return m_quitDeadline.has_value(); }

Q_SIGNALS:
    // After every change of the lecture state, including changes inside the session.
    void revised();
    // The last queued re-evaluation has finished.
    void settled();

private:
    void reapply();
    // The standalone watch, made on first use when none was given.
    StandaloneWatch& standalone();
    void watchStandalone();
    QCoro::Task<void> runApplies();
    QCoro::Task<void> apply();
    void changedState();
    void introduce();
    void announce(const LectureDataFound& found);
    void askMicrophone();
    void notify(const QString& id, const QString& title, const QString& body);

    Preferences& m_defaults;
    Services m_services;
    bool m_supported = false;
    bool m_hasInput = true;
    // What the host was last told of the audio input.
    std::optional<bool> m_hostInput;
    bool m_on = false;
    bool m_new = true;
    bool m_standaloneOpen = false;
    bool m_allowed = false;
    std::optional<QString> m_found;
    std::optional<QString> m_error;
    std::unique_ptr<ControllerHost> m_host;
    int m_revision = 0;
    bool m_starting = false;
    // One re-evaluation at a time: a request while one runs asks it to run once more.
    bool m_applying = false;
    bool m_again = false;
    bool m_microphoneAsked = false;
    bool m_systemCheckPending = false;
    // From the shutdown before quitting on: when it gives up at the latest.
    std::optional<QDeadlineTimer> m_quitDeadline;
};

} // namespace quorb::lecture
