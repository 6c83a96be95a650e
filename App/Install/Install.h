#pragma once

#include "Preferences.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quorb {

// Where the application lives and which version runs: the launch-time version tracking, the
// offer to move the application into the Applications folder, the one-time notification
// permission step, and the restart card of a downloaded update. One instance for the program's
// life, made by the application; everything runs on the main thread.
class Install : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The running application's folder.
        QString bundle;
        // The folder applications are installed into.
        QString applications;
        // The process whose exit the relaunch waits for.
        qint64 processId = 0;
        // Asks the application to quit after a relaunch has been started.
        std::function<void()> terminate;

        // This process: its own folder, ~/Applications, its id and QCoreApplication::quit().
        static Options current();
    };

    // An update waiting to be installed: its display version and the action that installs it.
    struct Ready {
        QString version;
        std::function<void()> install;
    };

    explicit Install(Options options = Options::current(), QObject* parent = nullptr);

    // The move card is shown.
    bool offerMove() const { return m_offerMove; }
    // The text of the last failed move or relaunch; empty when there is none.
    QString moveError() const { return m_moveError; }
    const std::optional<Ready>& ready() const { return m_ready; }
    // The version the "Updated to" toast announces; empty when there is none.
    QString updatedTo() const { return m_updatedTo; }

    // The running version: the version file's, else "dev".
    QString version() const { return m_version; }
    // The application runs from an application bundle.
    bool bundled() const { return m_bundled; }
    QString bundle() const { return m_bundle; }
    // Where the move puts the application.
    QString destination() const;
    // The backup of a replaced copy, beside the destination.
    QString backup() const;

    void launch();
    // The move card's "Not now".
    void notNow();
    // The move card's "Move".
    void move();
    // A downloaded update will install at quit: keeps it for the restart card unless that card
    // was already offered for `version`.
    bool staged(const QString& version, std::function<void()> install);
    // The restart card was shown.
    void offered();
    // The restart card's "Restart".
    void restart();
    // The restart card's "Later": the update installs at quit.
    void later();
    // The "Updated to" toast is done.
    void toastDone();

    // The file that describes a bundle: its version and build number.
    static QString versionFile(const QString& bundle);
    // The helper that starts a bundle once this process has exited.
    static QString relaunchHelper(const QString& bundle);
    // The bundle's version, or "dev" when its version file has none.
    static QString readVersion(const QString& bundle);
    // The bundle's build number, when its version file has one that reads as a whole number.
    static std::optional<qint64> build(const QString& bundle);
    // True for a development build, which is never offered the move: it sits in a folder named
    // "build", or its build number is missing, 0, or 900000 or more.
    static bool devBuild(const QString& bundle);

signals:
    void offerMoveChanged(bool offerMove);
    void moveErrorChanged(const QString& moveError);
    void readyChanged();
    void updatedToChanged(const QString& updatedTo);

private:
    void askPermissions();
    void relaunch(const QString& bundle);
    void setOfferMove(bool offerMove);
    void setMoveError(const QString& moveError);
    void setReady(std::optional<Ready> ready);
    void setUpdatedTo(const QString& updatedTo);

    Options m_options;
    QString m_bundle;
    QString m_version;
    bool m_bundled = false;
    Preferences m_defaults;

    bool m_offerMove = false;
    QString m_moveError;
    std::optional<Ready> m_ready;
    QString m_updatedTo;
};

} // namespace quorb
