#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace quorb {

// What the shell drives of the Lecture module: whether Lecture is supported, switched on and
// allowed for the account, its menu-bar decoration and entries, and its shutdown before quit.
// One object exists for the program's life.
class LectureController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSupported() const = 0;
    // The user's switch, stored under "quorb.lecture.on".
    virtual bool isOn() const = 0;
    // No on/off choice was stored when the controller was made.
    virtual bool isNew() const = 0;
    // The earlier standalone lecture application is running.
    virtual bool standaloneOpen() const = 0;
    virtual bool allowed() const = 0;
    bool isWanted() const { return isSupported() && isOn() && allowed(); }
    // Wanted, the standalone application closed, and the lecture parts built.
    virtual bool isRunning() const = 0;

    // Called at the end of every change the controller reports. Replaces the previous action.
    void setOnChange(std::function<void()> action) { m_onChange = std::move(action); }

    virtual void setAllowed(bool allowed) = 0;
    virtual void setOn(bool on) = 0;
    // Draws the lecture state on the menu-bar item while a lecture runs; otherwise gives it
    // the plain look.
    virtual void decorate(QSystemTrayIcon& item) = 0;
    // Appends the running lecture's own entries to the menu-bar item's menu.
    virtual void addMenuItems(QMenu& menu) = 0;
    // Asks every running instance of the standalone application to quit.
    virtual void quitStandalone() = 0;
    // A session manager ends a process that takes much longer to quit, and the transcript
    // would stay unfinished: quitting waits for Lecture at most this many seconds.
    static constexpr double quitTimeout = 20;

    // Before quitting: stops a lecture without a final summary, shuts the engines down, hides
    // the island; ends within `quitTimeout`, cutting off the final summary of a stop already
    // under way.
    virtual QCoro::Task<void> shutdown() = 0;
    // Quitting must wait for `shutdown()`: a lecture runs, or one is still being wound down.
    virtual bool needsShutdown() const { return isRunning(); }

    static QString standaloneLine() {
        return QStringLiteral("Tembrel is still open. Quit it to switch to quorb's Lecture");
    }

protected:
    void changed() const {
        if (m_onChange)
            m_onChange();
    }

private:
    std::function<void()> m_onChange = [] {};
};

} // namespace quorb
