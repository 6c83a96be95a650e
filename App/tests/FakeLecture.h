/*
 * Stands in for the Lecture controller: its queries return plain public fields, and setAllowed()
 * and setOn() update those fields and then call changed(). A field written directly tells nobody
 * until report() is called.
 */
#pragma once

#include "LectureController.h"

#include <QMenu>

namespace quorb::test {

// A Lecture controller whose state the test sets directly.
class FakeLecture : public LectureController {
    Q_OBJECT
public:
    bool supported = true;
    bool on = false;
    bool fresh = true;
    bool standalone = false;
    bool allow = false;
    bool running = false;
    int decorated = 0;
    int standaloneQuits = 0;

    bool isSupported() const override { return supported; }
    bool isOn() const override { return on; }
    bool isNew() const override { return fresh; }
    bool standaloneOpen() const override { return standalone; }
    bool allowed() const override { return allow; }
    bool isRunning() const override { return running; }

    void setAllowed(bool value) override {
        // Repeating the current value is silent, whereas setOn() notifies on each call, even
        // without a change.
        if (value == allow)
            return;
        allow = value;
        changed();
    }
    void setOn(bool value) override {
        on = value;
        // A switch in either direction clears this, so isNew() turns false on "off" as well.
        fresh = false;
        changed();
    }
    void decorate(QSystemTrayIcon&) override { ++decorated; }
    void addMenuItems(QMenu& menu) override {
        if (running)
            menu.addAction(QStringLiteral("Listening"));
    }
    void quitStandalone() override { ++standaloneQuits; }
    QCoro::Task<void> shutdown() override { co_return; }

    // Reports a change made behind the menu bar's back, as the real controller does.
    void report() { changed(); }
};

} // namespace quorb::test
