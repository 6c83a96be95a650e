#pragma once

#include "Classes/LectureDataFound.h"
#include "SessionState.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QMenu;
class QSystemTrayIcon;

namespace quorb::lecture {

// The running Lecture feature as the Lecture controller and screen see it; the Lecture host
// implements it. Main thread only.
class ControllerHost {
public:
    virtual ~ControllerHost() = default;

    // Stops watching class times, ends listening without a final summary (a stop already under
    // way is waited for, its final summary too), shuts the engines down and hides the island.
    // The parts stay.
    virtual QCoro::Task<void> turnOff() = 0;
    // Before quitting: as turnOff(), but all of it ends within `seconds`. What a stop still
    // waits for then is given up, and a final summary still being made is cut off and written
    // as unavailable.
    virtual QCoro::Task<void> turnOffWithin(double seconds) = 0;
    // Lecture can no longer run here (its speech model went away): a lecture under way ends as
    // the user's Stop ends it, with its final summary, then the host turns off.
    virtual QCoro::Task<void> supportLost() = 0;
    // Whether the sound server offers a microphone. None: a lecture under way ends as the user's
    // Stop ends it, with its final summary, and the session says there is no input until one
    // is offered again; the host stays on.
    virtual QCoro::Task<void> setInputAvailable(bool available) = 0;
    // Shows the island again and watches class times again.
    virtual void turnOn() = 0;
    virtual bool islandShown() const = 0;
    // Why the island cannot show on this desktop; empty where it can.
    virtual QString islandProblem() const { return {}; }
    // The earlier lecture data counted when the host was built.
    virtual LectureDataFound found() const = 0;

    // The session, as the status lines read it.
    virtual SessionState state() const = 0;
    virtual QString className() const = 0;
    virtual QString heardLine() const = 0;
    virtual QString statusDetail() const = 0;
    // Listening, the session waits for a microphone that delivers nothing.
    virtual bool waitsForMicrophone() const { return false; }
    // Stops listening with the final summary while listening; otherwise starts listening.
    virtual QCoro::Task<void> toggleListening() = 0;

    // The lecture menu's part of the menu-bar item.
    virtual void addMenuItems(QMenu& menu) = 0;
    virtual void decorate(QSystemTrayIcon& item) = 0;

    // The screen's buttons.
    virtual void openTranscript() = 0;
    virtual void openClassSettings() = 0;
    virtual void openSettings() = 0;
    virtual void openNotesFolder() = 0;
};

} // namespace quorb::lecture
