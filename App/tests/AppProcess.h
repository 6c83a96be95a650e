#pragma once

#include "TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace quorb::test {

// The quorb executable, started as a user would start it, but with a home and runtime folder
// of the test's own and on the session bus the test names, so that tests running side by side
// never meet each other's instance.
class AppProcess {
public:
    // `runtime` is the user's runtime folder (shared by the starts of one user); `bus` the
    // session bus address, empty for a desktop without one.
    AppProcess(const QString& executable, const QString& runtime, const QString& bus,
               const QStringList& arguments = {QStringLiteral("--mock")},
               const QStringList& extraEnvironment = {})
        : m_home(std::make_unique<QTemporaryDir>(TestHome::path() +
                                                 QStringLiteral("/app-home-XXXXXX"))) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_home->path();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_DOCUMENTS_DIR"),
                           home + QStringLiteral("/Documents"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // A bus address that leads nowhere: no session bus.
        environment.insert(
            QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            bus.isEmpty() ? QStringLiteral("unix:path=") + home + QStringLiteral("/no-bus") : bus);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& entry : extraEnvironment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0),
                               entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
        process.setProgram(executable);
        process.setArguments(arguments);
    }

    ~AppProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString home() const { return m_home->path(); }
    // Every file and folder under the home, relative to it.
    QStringList homeEntries() const {
        QStringList entries;
        QDirIterator it(home(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(home()).relativeFilePath(it.next());
        entries.sort();
        return entries;
    }

    QProcess process;

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

} // namespace quorb::test
