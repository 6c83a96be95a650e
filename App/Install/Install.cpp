/*
 * Tracks the running version in Preferences, decides whether to offer a move into the Applications
 * folder, carries that move out, and holds a downloaded update until the user answers. launch()
 * compares the stored version, then either raises the offer or goes on to the permission step,
 * which otherwise waits for notNow(). move() copies and swaps bundles, then hands over to
 * relaunch(). An update passes through staged() and offered(), then restart() or later(), with
 * m_ready as the shared state. Changes reach the views as signals.
 */
#include "Install.h"

#include "AppBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <filesystem>
#include <system_error>
#include <utility>

namespace quorb {

namespace {

const QString lastVersionKey = QStringLiteral("quorb.lastVersion");
const QString moveDeclinedKey = QStringLiteral("quorb.moveDeclined");
const QString restartOfferedKey = QStringLiteral("quorb.restartOffered");
const QString permissionsAskedKey = QStringLiteral("quorb.permissionsAsked");

QJsonObject readVersionFile(const QString& bundle) {
    QFile file(Install::versionFile(bundle));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A failed file operation, described in a sentence.
QString describe(const std::error_code& error) {
    return QString::fromStdString(error.message()) + QLatin1Char('.');
}

std::error_code copyTree(const QString& from, const QString& to) {
    std::error_code error;
    // Links are copied as links; following them would put copies of their targets into the new
    // bundle.
    std::filesystem::copy(fsPath(from), fsPath(to),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks,
                          error);
    return error;
}

std::error_code rename(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    return error;
}

void removeTree(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(path), ignored);
}

// Into the desktop's trash (the freedesktop.org layout); failures are the caller's to ignore.
void trash(const QString& path) {
    QFile::moveToTrash(path);
}

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

} // namespace

Install::Options Install::Options::current() {
    Options options;
    options.bundle = AppBundle::current();
    options.applications = QDir::homePath() + QStringLiteral("/Applications");
    options.processId = QCoreApplication::applicationPid();
    options.terminate = [] { QCoreApplication::quit(); };
    return options;
}

Install::Install(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_bundle(QDir::cleanPath(m_options.bundle))
    , m_version(readVersion(m_bundle))
    , m_bundled(AppBundle::isBundle(m_bundle)) {
    m_options.applications = QDir::cleanPath(m_options.applications);
}

QString Install::destination() const {
    return m_options.applications + QStringLiteral("/quorb.app");
}

QString Install::backup() const {
    return m_options.applications + QStringLiteral("/quorb (old).app");
}

QString Install::versionFile(const QString& bundle) {
    return bundle + QStringLiteral("/share/quorb/version.json");
}

QString Install::relaunchHelper(const QString& bundle) {
    return bundle + QStringLiteral("/libexec/quorb-relaunch");
}

QString Install::readVersion(const QString& bundle) {
    const QJsonValue version = readVersionFile(bundle).value(QLatin1String("version"));
    return version.isString() ? version.toString() : QStringLiteral("dev");
}

std::optional<qint64> Install::build(const QString& bundle) {
    const QJsonValue value = readVersionFile(bundle).value(QLatin1String("build"));
    if (!value.isString())
        return std::nullopt;
    // toLongLong() alone would accept surrounding spaces; the pattern refuses them. "+42" gives
    // 42, " 42" and "4.2" give nothing, and a number too large for 64 bits passes the pattern but
    // fails the conversion.
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = value.toString();
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

bool Install::devBuild(const QString& bundle) {
    // The path is cleaned first because, for "/src/build/quorb.app/", the trailing slash would
    // make QFileInfo take the bundle itself as the parent folder.
    if (QFileInfo(QDir::cleanPath(bundle)).dir().dirName() == QLatin1String("build"))
        return true;
    const std::optional<qint64> number = build(bundle);
    return !number || *number == 0 || *number >= 900000;
}

void Install::launch() {
    if (!m_bundled)
        return;
    // Read before the new version overwrites it. No stored version announces nothing; a stored 1.2
    // with 1.3 running raises the toast.
    const std::optional<QString> last = m_defaults.stringValue(lastVersionKey);
    if (last && *last != m_version)
        setUpdatedTo(m_version);
    m_defaults.setValue(lastVersionKey, m_version);

    // Compared as real paths: the home folder may be reached through a symbolic link.
    const QString bundle = QFileInfo(m_bundle).canonicalFilePath();
    const QString applications = QFileInfo(m_options.applications).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing Applications
    // folder counts as outside. The added slash keeps a sibling such as "Applications2" from
    // matching.
    const bool inApplications = !bundle.isEmpty() && !applications.isEmpty() &&
                                bundle.startsWith(applications + QLatin1Char('/'));
    if (!inApplications && !devBuild(m_bundle)) {
        const std::optional<QString> declined = m_defaults.stringValue(moveDeclinedKey);
        if (!declined || *declined != m_version) {
            setOfferMove(true);
            return;
        }
    }
    askPermissions();
}

// Desktop notifications need no permission here; the step is only recorded, once.
void Install::askPermissions() {
    if (m_defaults.numberValue(permissionsAskedKey).value_or(0) > 0)
        return;
    m_defaults.setValue(permissionsAskedKey, 1);
}

void Install::notNow() {
    m_defaults.setValue(moveDeclinedKey, m_version);
    setOfferMove(false);
    if (m_bundled)
        askPermissions();
}

void Install::move() {
    const QString source = m_bundle;
    const QString target = destination();

    const std::optional<qint64> installed = build(target);
    // The folder may already hold this build or a newer one: with 120 installed and 118 running,
    // 120 is started and both copies stay as they are. A target without a readable build number
    // goes on to be replaced.
    if (installed && *installed >= build(source).value_or(0)) {
        relaunch(target);
        return;
    }

    // Copied under a unique hidden name in the same folder, so an unfinished copy never sits at
    // the destination and the last step is a plain rename.
    const QString copy = m_options.applications + QStringLiteral("/.quorb-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".app");
    const auto fail = [&](const std::error_code& error) {
        // Part of the copy may exist by now. The source is not touched until the swap has
        // succeeded, so a failed move leaves the running bundle in place.
        removeTree(copy);
        setMoveError(QStringLiteral("Couldn't move quorb: ") + describe(error) +
                     QStringLiteral(" Drag it into Applications yourself."));
    };

    // Unlike /Applications, ~/Applications may not exist yet.
    std::error_code error;
    std::filesystem::create_directories(fsPath(m_options.applications), error);
    if (!error)
        error = copyTree(source, copy);
    if (error)
        return fail(error);

    if (exists(target)) {
        // Clears an earlier backup first, because a directory cannot be renamed onto one that is
        // not empty.
        trash(backup());
        // Replace, keeping the replaced copy as the backup; put it back when the new copy
        // cannot take its place.
        if (const std::error_code e = rename(target, backup()))
            return fail(e);
        if (const std::error_code e = rename(copy, target)) {
            rename(backup(), target);
            return fail(e);
        }
        trash(backup());
    } else if (const std::error_code e = rename(copy, target)) {
        return fail(e);
    }

    // The helper and the bundle it starts both come from the target, so the source is no longer
    // needed.
    trash(source);
    relaunch(target);
}

void Install::relaunch(const QString& bundle) {
    QProcess helper;
    helper.setProgram(relaunchHelper(bundle));
    helper.setArguments({QString::number(m_options.processId), bundle});
    helper.setStandardInputFile(QProcess::nullDevice());
    // Detached, the helper outlives this process, whose id it receives to wait for. If it cannot
    // start, the application keeps running and the error is shown.
    if (!helper.startDetached()) {
        setMoveError(QStringLiteral("Couldn't open ") + bundle + QStringLiteral(": ") +
                     helper.errorString());
        return;
    }
    if (m_options.terminate)
        m_options.terminate();
}

bool Install::staged(const QString& version, std::function<void()> install) {
    // Once offered() has recorded this version it is not kept again, so its card does not return
    // after Later or in the next session.
    if (m_defaults.stringValue(restartOfferedKey) == version)
        return false;
    setReady(Ready{version, std::move(install)});
    return true;
}

void Install::offered() {
    if (m_ready)
        m_defaults.setValue(restartOfferedKey, m_ready->version);
}

void Install::restart() {
    // Taken out before the signal and the action, so listeners already see no update and a second
    // call does nothing.
    std::optional<Ready> taken = std::exchange(m_ready, std::nullopt);
    if (!taken)
        return;
    emit readyChanged();
    if (taken->install)
        taken->install();
}

void Install::later() {
    setReady(std::nullopt);
}

void Install::toastDone() {
    setUpdatedTo(QString());
}

void Install::setOfferMove(bool offerMove) {
    if (m_offerMove == offerMove)
        return;
    m_offerMove = offerMove;
    emit offerMoveChanged(offerMove);
}

void Install::setMoveError(const QString& moveError) {
    if (m_moveError == moveError)
        return;
    m_moveError = moveError;
    emit moveErrorChanged(moveError);
}

void Install::setReady(std::optional<Ready> ready) {
    // The stored action cannot be compared, so replacing one update with another emits even when
    // the version is the same.
    if (!m_ready && !ready)
        return;
    m_ready = std::move(ready);
    emit readyChanged();
}

void Install::setUpdatedTo(const QString& updatedTo) {
    if (m_updatedTo == updatedTo)
        return;
    m_updatedTo = updatedTo;
    emit updatedToChanged(updatedTo);
}

} // namespace quorb
