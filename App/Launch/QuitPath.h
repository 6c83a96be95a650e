#pragma once

#include "LectureController.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

class QSocketNotifier;

namespace quorb {

// The one way the application quits, whoever asks (the menu, the menu-bar item, the session's
// sign-out, the last window, SIGTERM): while a lecture runs or is being wound down, quitting
// waits until the Lecture module has shut down; otherwise it happens at once. A second request
// while one is under way changes nothing, so the application quits once.
class QuitPath : public QObject {
    Q_OBJECT
public:
    // `terminate` ends the event loop; QCoreApplication::quit() unless given.
    // The longest a quit takes from its request to the process's end: Lecture's shutdown, then
    // the rest of the exit (the windows, the engines' processes, the files still to write).
    static constexpr int longestMs = int(LectureController::quitTimeout * 1000) + 10000;

    explicit QuitPath(LectureController& lecture, std::function<void()> terminate = {},
                      QObject* parent = nullptr);
    ~QuitPath() override;

    // Whether closing the last window quits: not while keep-running is on or Lecture is wanted,
    // unless the desktop has no tray, where nothing would bring the window back.
    static bool quitsWithLastWindow(bool keepRunning, bool lectureWanted, bool trayAvailable) {
        return !trayAvailable || (!keepRunning && !lectureWanted);
    }

    void request();
    // A request was made; the application has quit or waits for Lecture to shut down.
    bool requested() const { return m_requested; }
    // A request was made, or SIGTERM has come and its request is on the way to the event loop.
    bool quitting() const;

    // From now on SIGTERM asks to quit through `request()`, from the event loop. For the one
    // quit path of the process; the default action comes back when it goes away.
    void handleTerminationSignal();

Q_SIGNALS:
    // Emitted once, at the first request: from then on the application is on its way out.
    void quitRequested();
    // Emitted once, when the quit waits for Lecture's shutdown.
    void waitingForLecture();
    // Emitted once, right before the event loop is asked to end.
    void terminating();

private:
    QCoro::Task<void> awaitLecture();
    void terminate();
    void readSignal();

    LectureController& m_lecture;
    std::function<void()> m_terminate;
    bool m_requested = false;
    QSocketNotifier* m_signalNotifier = nullptr;
};

} // namespace quorb
