#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quorb {

// A software updater: checks an update feed, downloads updates and installs a downloaded update
// when the application quits. The shell's update card works with any implementation; this build
// declares no update feed, so the application runs without one (`makeUpdater()` gives none).
class Updater {
public:
    using InstallAction = std::function<void()>;
    // Asked when a downloaded update is set to install at quit, with the update's display
    // version and the action that installs it at once. The answer says whether the shell kept
    // them for its restart card; the updater installs at quit either way.
    using WillInstallOnQuit = std::function<bool(const QString& version, InstallAction install)>;

    virtual ~Updater() = default;

    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;

    void setWillInstallOnQuit(WillInstallOnQuit hook) { m_willInstallOnQuit = std::move(hook); }

protected:
    // For implementations: asks the hook; false when none is set.
    bool willInstallOnQuit(const QString& version, InstallAction install) const {
        return m_willInstallOnQuit && m_willInstallOnQuit(version, std::move(install));
    }

private:
    WillInstallOnQuit m_willInstallOnQuit;
};

// The updater of this build's update feed: none is declared, so none.
std::unique_ptr<Updater> makeUpdater();

} // namespace quorb
