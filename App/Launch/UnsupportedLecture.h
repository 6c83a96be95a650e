#pragma once

#include "LectureController.h"

namespace quorb {

class Preferences;

// The Lecture controller on a system without Lecture support: it keeps the user's switch and
// the account's allowance, but Lecture is never wanted or running, and it adds no entries.
class UnsupportedLecture : public LectureController {
    Q_OBJECT
public:
    explicit UnsupportedLecture(Preferences& defaults, QObject* parent = nullptr);

    bool isSupported() const override { return false; }
    bool isOn() const override { return m_on; }
    bool isNew() const override { return m_new; }
    bool standaloneOpen() const override { return false; }
    bool allowed() const override { return m_allowed; }
    bool isRunning() const override { return false; }

    void setAllowed(bool allowed) override;
    void setOn(bool on) override;
    void decorate(QSystemTrayIcon& item) override;
    void addMenuItems(QMenu&) override {}
    void quitStandalone() override {}
    QCoro::Task<void> shutdown() override { co_return; }

private:
    Preferences& m_defaults;
    bool m_on = false;
    bool m_new = true;
    bool m_allowed = false;
};

} // namespace quorb
