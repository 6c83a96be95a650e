/*
 * Exercises Install on real folders under the test home: reading a bundle's version and build,
 * recording versions at launch, offering and carrying out the move to Applications, relaunching
 * and staging updates. makeBundle() writes a bundle whose executable is a script that leaves its
 * own path in a marker file, so a relaunch is seen as that file appearing. Preferences carry state
 * from one Install to the next, as between launches, and the terminate callback just counts. One
 * more test, built when the application's executable is known, starts that executable from a
 * bundle and reads its log.
 */
#include "Install.h"
#include "Updater.h"

#include "AppProcess.h"
#include "AsyncTest.h"
#include "PrivateBus.h"
#include "SpeechModel.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorb;
using quorb::test::TestHome;

namespace {

QString home() {
    return TestHome::path();
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    // Truncate matters because tests write a second version over an existing bundle, and no tail
    // of the old file may remain.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// A file that cannot be opened reads as empty, so the comparison with an expected path fails
// instead of stopping the test here.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A bundle as the install target lays it out: a version file, the relaunch helper and an
// executable that writes the path it was started as into $QUORB_TEST_MARKER.
void makeBundle(const QString& folder, const QByteArray& version, const QByteArray& build) {
    // The JSON is joined by hand and nothing is escaped, so version and build must not contain
    // quotes or backslashes.
    QByteArray json = "{\"version\": \"" + version + "\"";
    // isNull() rather than isEmpty(): a null build leaves the key out, while "" writes an empty
    // build number. DevelopmentBuilds has a case for each.
    if (!build.isNull())
        json += ", \"build\": \"" + build + "\"";
    writeFile(Install::versionFile(folder), json + "}");
    // The script writes to a .part file and renames it, so the marker appears with its content
    // complete. Without that, relaunched(), which checks for existence alone, could let a test
    // read a half-written path.
    writeFile(folder + "/bin/quorb", "#!/bin/sh\nprintf '%s' \"$0\" > \"$QUORB_TEST_MARKER.part\"\n"
                                     "mv \"$QUORB_TEST_MARKER.part\" \"$QUORB_TEST_MARKER\"\n");
    // A file created through QFile is not executable, so the owner's execute bit is added to the
    // permissions it has.
    QFile::setPermissions(folder + "/bin/quorb",
                          QFile::permissions(folder + "/bin/quorb") | QFileDevice::ExeOwner);
    QDir().mkpath(folder + "/libexec");
    // QFile::copy() refuses to overwrite, so a bundle made again in the same place must first lose
    // its old helper.
    QFile::remove(Install::relaunchHelper(folder));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(QUORB_RELAUNCH_HELPER), Install::relaunchHelper(folder)));
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestHome::reset();
        marker = home() + "/relaunched";
        // The script learns the path from its environment, which it inherits through the relaunch
        // helper, so this has to be set before a test calls move().
        qputenv("QUORB_TEST_MARKER", marker.toUtf8());
    }

    Install::Options options(const QString& bundle) {
        Install::Options o;
        o.bundle = bundle;
        o.applications = home() + "/Applications";
        o.processId = finishedPid();
        o.terminate = [this] { ++terminated; };
        return o;
    }

    // The id of a process that has already exited, so the relaunch need not wait.
    static qint64 finishedPid() {
        QProcess process;
        process.start("true", {});
        EXPECT_TRUE(process.waitForStarted());
        // Taken while QProcess still knows it: after the process has finished, processId() gives
        // 0.
        const qint64 pid = process.processId();
        process.waitForFinished();
        return pid;
    }

    // The freedesktop Trash keeps the trashed item under files/ and a matching .trashinfo record
    // under info/. An item's name there can differ from its old one if that name was taken.
    QString trashed(const QString& name) const {
        return home() + "/.local/share/Trash/files/" + name;
    }

    // The relaunch happens in another process, so its marker has to be waited for while the event
    // loop runs.
    bool relaunched() {
        return test::spinUntil([&] { return QFile::exists(marker); });
    }

    QString marker;
    int terminated = 0;
    Preferences defaults;
};

TEST(InstallBuild, DevelopmentBuilds) {
    TestHome::reset();
    struct Case {
        const char* folder;
        QByteArray build; // null: no build number in the version file
        bool dev;
    };
    // A bundle counts as a development build here when it lies in a folder named build, or when
    // its build number is absent, zero, unreadable or at least 900000; 899999 is still a release.
    // A sign is accepted, as "+7" and "-3" show, but a leading space is not, and twenty nines
    // overflow 64 bits and count as unreadable.
    const Case cases[] = {
        {"Downloads", "5", false},         {"build", "5", true},
        {"Downloads", QByteArray(), true}, {"Downloads", "0", true},
        {"Downloads", "899999", false},    {"Downloads", "900000", true},
        {"Downloads", "+7", false},        {"Downloads", "-3", false},
        {"Downloads", "abc", true},        {"Downloads", " 5", true},
        {"Downloads", "", true},           {"Downloads", "99999999999999999999", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The running number keeps the cases apart, since most share the folder name Downloads.
        // The bundle of case 0, with build 5, is read once more at the end of the test.
        const QString bundle = home() + "/" + QString::number(n++) + "/" + c.folder + "/quorb.app";
        makeBundle(bundle, "1.0", c.build);
        EXPECT_EQ(Install::devBuild(bundle), c.dev) << c.folder << " " << c.build.constData();
    }

    // Not a string: no build number. No file at all: no version either.
    const QString numeric = home() + "/numeric/quorb.app";
    writeFile(Install::versionFile(numeric), R"({"version": 3, "build": 42})");
    EXPECT_EQ(Install::build(numeric), std::nullopt);
    EXPECT_EQ(Install::readVersion(numeric), "dev");
    EXPECT_EQ(Install::readVersion(home() + "/nowhere.app"), "dev");
    EXPECT_EQ(Install::build(home() + "/0/Downloads/quorb.app"), 5);
}

TEST_F(InstallTest, LaunchTracksTheVersion) {
    struct Case {
        std::optional<QString> last;
        QString updatedTo;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {"2.0", ""},
        {"1.9", "2.0"},
        {"2.1", "2.0"}, // a downgrade is announced too
    };
    for (const Case& c : cases) {
        // The launch in the previous case set this key. It is removed so that each case proves
        // launch() writes it.
        defaults.remove("quorb.permissionsAsked");
        if (c.last)
            defaults.setValue("quorb.lastVersion", *c.last);
        else
            defaults.remove("quorb.lastVersion");
        // Inside the Applications folder of options(), so no move is offered and launch() goes on
        // to mark the permissions as asked.
        const QString bundle = home() + "/Applications/quorb.app";
        makeBundle(bundle, "2.0", "10");
        Install install(options(bundle));
        install.launch();
        // With no stored version there is nothing to announce, though 2.0 is recorded all the
        // same. Otherwise any difference counts: both 1.9 and 2.1 give "2.0".
        EXPECT_EQ(install.updatedTo(), c.updatedTo) << c.last.value_or("(absent)").toStdString();
        EXPECT_EQ(defaults.stringValue("quorb.lastVersion"), "2.0");
        EXPECT_FALSE(install.offerMove());
        EXPECT_EQ(defaults.numberValue("quorb.permissionsAsked"), 1);
    }
}

TEST_F(InstallTest, LaunchOutsideABundleChangesNothing) {
    // The folder holds a complete bundle, but its name lacks the .app ending, and that makes
    // bundled() false. launch() must then leave the stored 1.0 alone, although the version file
    // says 2.0.
    const QString folder = home() + "/Downloads/quorb";
    makeBundle(folder, "2.0", "10");
    defaults.setValue("quorb.lastVersion", "1.0");
    Install install(options(folder));
    EXPECT_FALSE(install.bundled());
    install.launch();
    EXPECT_EQ(install.updatedTo(), "");
    EXPECT_FALSE(install.offerMove());
    EXPECT_EQ(defaults.stringValue("quorb.lastVersion"), "1.0");
    EXPECT_FALSE(defaults.contains("quorb.permissionsAsked"));
}

TEST_F(InstallTest, MoveIsOfferedUntilDeclinedForTheVersion) {
    const QString bundle = home() + "/Downloads/quorb.app";
    makeBundle(bundle, "2.0", "10");
    {
        Install install(options(bundle));
        install.launch();
        EXPECT_TRUE(install.offerMove());
        // An open offer holds the permissions step back. notNow() closes the offer, stores the
        // declined version and then lets that step be marked as done.
        EXPECT_FALSE(defaults.contains("quorb.permissionsAsked"));
        install.notNow();
        EXPECT_FALSE(install.offerMove());
        EXPECT_EQ(defaults.stringValue("quorb.moveDeclined"), "2.0");
        EXPECT_EQ(defaults.numberValue("quorb.permissionsAsked"), 1);
    }
    {
        // A new Install on the same preferences plays the next launch: it finds 2.0 declined and
        // stays quiet.
        Install install(options(bundle));
        install.launch();
        EXPECT_FALSE(install.offerMove());
    }
    // The refusal holds for 2.0 alone, so the same folder rewritten as 2.1 gets the offer again.
    makeBundle(bundle, "2.1", "11");
    {
        Install install(options(bundle));
        install.launch();
        EXPECT_TRUE(install.offerMove());
    }
}

TEST_F(InstallTest, MoveIsNeverOfferedInApplicationsOrToDevelopmentBuilds) {
    // Each bundle has its own reason for no offer: the first is in a subfolder of Applications,
    // the second in a folder named build, and the third has build 950000, which lies in the
    // development range.
    for (const QString& bundle : {home() + "/Applications/Tools/quorb.app",
                                  home() + "/build/quorb.app", home() + "/Downloads/quorb.app"}) {
        makeBundle(bundle, "2.0", bundle.contains("Downloads") ? "950000" : "10");
        Install install(options(bundle));
        install.launch();
        EXPECT_FALSE(install.offerMove()) << bundle.toStdString();
    }
    // A folder that merely starts like the Applications folder is elsewhere.
    const QString beside = home() + "/Applications2/quorb.app";
    makeBundle(beside, "2.0", "10");
    Install install(options(beside));
    install.launch();
    EXPECT_TRUE(install.offerMove());
}

TEST_F(InstallTest, MoveIntoAnEmptyApplicationsFolder) {
    const QString bundle = home() + "/Downloads/quorb.app";
    makeBundle(bundle, "2.0", "10");
    Install install(options(bundle));
    // move() needs neither launch() nor an open offer before it. It copies the bundle, trashes the
    // original, starts the copy through the relaunch helper and asks to terminate.
    install.move();

    const QString target = home() + "/Applications/quorb.app";
    EXPECT_EQ(Install::build(target), 10);
    EXPECT_TRUE(QFileInfo(target + "/bin/quorb").isExecutable());
    EXPECT_FALSE(QFile::exists(bundle));
    EXPECT_TRUE(QFile::exists(trashed("quorb.app/bin/quorb")));
    // Hidden entries are listed too, so a temporary copy left under a dot name would also fail
    // this.
    EXPECT_EQ(QDir(home() + "/Applications")
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"quorb.app"});
    ASSERT_TRUE(relaunched());
    // The script's $0 is the path it was started as, so this proves that the copy in Applications
    // was started and not the bundle in Downloads.
    EXPECT_EQ(readFile(marker), (target + "/bin/quorb").toUtf8());
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(install.moveError(), "");
}

TEST_F(InstallTest, MoveReplacesAnOlderCopyAndTrashesIt) {
    const QString bundle = home() + "/Downloads/quorb.app";
    const QString target = home() + "/Applications/quorb.app";
    makeBundle(bundle, "2.0", "10");
    makeBundle(target, "1.0", "9");
    // Exists in the old copy alone. Its absence from the target shows that the bundle was replaced
    // and not merged into, and below it identifies the old copy in the Trash.
    writeFile(target + "/old-only", "old");
    // A backup left over from an earlier move goes to the Trash first.
    makeBundle(home() + "/Applications/quorb (old).app", "0.5", "5");

    Install install(options(bundle));
    install.move();

    EXPECT_EQ(Install::build(target), 10);
    EXPECT_FALSE(QFile::exists(target + "/old-only"));
    EXPECT_EQ(QDir(home() + "/Applications")
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"quorb.app"});
    // Both old copies and the running bundle are in the Trash, not deleted.
    QMap<qint64, QString> inTrash;
    // Names in the Trash may have been changed to avoid clashes, so the bundles are told apart by
    // build number: 5 is the leftover backup, 9 the replaced copy and 10 the bundle that was
    // moved. QMap keeps its keys sorted, and a folder without a build number would show up as -1.
    for (const QString& name : QDir(trashed("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        inTrash.insert(Install::build(trashed(name)).value_or(-1), name);
    EXPECT_EQ(inTrash.keys(), (QList<qint64>{5, 9, 10}));
    EXPECT_TRUE(QFile::exists(trashed(inTrash.value(9)) + "/old-only"));
    // The record holds the original path, which a file manager needs to restore the item.
    EXPECT_TRUE(
        QFile::exists(home() + "/.local/share/Trash/info/" + inTrash.value(9) + ".trashinfo"));
    ASSERT_TRUE(relaunched());
    EXPECT_EQ(readFile(marker), (target + "/bin/quorb").toUtf8());
    EXPECT_EQ(terminated, 1);
}

TEST_F(InstallTest, MoveLeavesANewerOrEqualInstalledCopyAlone) {
    // The bundle being moved has build 10, so "10" is the equal case and "12" the newer one. In
    // both, move() copies and trashes nothing and simply relaunches the installed copy.
    for (const QByteArray installed : {"10", "12"}) {
        const QString bundle = home() + "/Downloads" + installed + "/quorb.app";
        const QString target = home() + "/Applications/quorb.app";
        // Removes the copy of the previous round, so that the file checked below belongs to this
        // one.
        QDir(target).removeRecursively();
        makeBundle(bundle, "2.0", "10");
        makeBundle(target, "2.0", installed);
        writeFile(target + "/installed-only", "");

        Install install(options(bundle));
        install.move();
        EXPECT_TRUE(QFile::exists(target + "/installed-only"));
        EXPECT_TRUE(QFile::exists(bundle + "/bin/quorb"));
        ASSERT_TRUE(relaunched());
        EXPECT_EQ(readFile(marker), (target + "/bin/quorb").toUtf8());
        // relaunched() looks for the file alone, so a marker left from the first round would let
        // the second pass without a relaunch.
        QFile::remove(marker);
    }
    EXPECT_EQ(terminated, 2);
}

TEST_F(InstallTest, FailedCopyExplainsAndCleansUp) {
    const QString bundle = home() + "/Downloads/quorb.app";
    makeBundle(bundle, "2.0", "10");
    // A named pipe cannot be copied: the copy stops part-way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + "/zz-pipe").constData(), 0600), 0);

    Install install(options(bundle));
    // Needed for the offer: the failed move must leave it open, so that the user can try again.
    install.launch();
    install.move();

    const QString error = install.moveError();
    EXPECT_TRUE(error.startsWith("Couldn't move quorb: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(". Drag it into Applications yourself.")) << error.toStdString();
    // The same sentence without a reason sets the lower bound, so a longer message proves that a
    // reason was filled in.
    EXPECT_GT(error.size(),
              QString("Couldn't move quorb: . Drag it into Applications yourself.").size());
    EXPECT_TRUE(install.offerMove());
    // What was copied before the pipe must be gone again, hidden temporary folders included.
    EXPECT_TRUE(QDir(home() + "/Applications")
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(QFile::exists(bundle + "/bin/quorb"));
    // The original in Downloads is still whole, so the running application carries on from it.
    EXPECT_EQ(terminated, 0);
}

TEST_F(InstallTest, RelaunchPassesThePathAsAnArgumentAndWaitsForTheExit) {
    // Characters a shell would act on stay part of the path.
    const QString applications =
        home() + "/Apps \"$(touch injected)\"; touch injected2 '`touch injected3`'";
    const QString bundle = home() + "/Downloads/quorb.app";
    makeBundle(bundle, "2.0", "10");
    // Build 10 on both sides: the installed copy is left alone and the test comes down to the
    // relaunch.
    makeBundle(applications + "/quorb.app", "2.0", "10");

    QProcess running;
    // Plays the running application. The relaunch helper has to hold the new start back until this
    // process is gone.
    running.start("sleep", {"30"});
    ASSERT_TRUE(running.waitForStarted());
    Install::Options o = options(bundle);
    o.applications = applications;
    o.processId = running.processId();
    Install install(o);
    install.move();
    EXPECT_EQ(install.moveError(), "");
    // move() asks to terminate without waiting for the process itself; the wait belongs to the
    // helper, which goes on in a process of its own.
    EXPECT_EQ(terminated, 1);

    // Still waiting while the process runs.
    EXPECT_FALSE(
        test::spinUntil([&] { return QFile::exists(marker); }, std::chrono::milliseconds(600)));
    running.kill();
    // Also reaps the child. Until then its pid still exists, and a helper that looks for the pid
    // could take it for running.
    running.waitForFinished();
    ASSERT_TRUE(relaunched());
    EXPECT_EQ(readFile(marker), (applications + "/quorb.app/bin/quorb").toUtf8());
    // A shell reading the path would have run its touch commands and left these files in its
    // working folder, so both the test home and the current folder are searched.
    const QStringList injected = QDir(home()).entryList({"injected*"});
    EXPECT_TRUE(injected.isEmpty()) << injected.join(' ').toStdString();
    EXPECT_TRUE(QDir::current().entryList({"injected*"}).isEmpty());
}

TEST_F(InstallTest, RelaunchThatCannotStartKeepsRunning) {
    const QString bundle = home() + "/Downloads/quorb.app";
    const QString target = home() + "/Applications/quorb.app";
    makeBundle(bundle, "2.0", "10");
    makeBundle(target, "2.0", "12");
    // The installed copy is newer, so move() goes straight to the relaunch. The bundle in
    // Downloads still has its helper, so the failure shows that the target's own helper is the one
    // used.
    QFile::remove(Install::relaunchHelper(target));

    Install install(options(bundle));
    install.move();
    EXPECT_TRUE(install.moveError().startsWith("Couldn't open " + target + ": "))
        << install.moveError().toStdString();
    // Longer than the bare prefix, so a reason follows it.
    EXPECT_GT(install.moveError().size(), ("Couldn't open " + target + ": ").size());
    EXPECT_EQ(terminated, 0);
}

// The checks and settings do nothing. downloaded() plays a finished download: it passes the
// version and the install action to willInstallOnQuit() and returns whether the handler took them.
class FakeUpdater : public Updater {
public:
    void checkForUpdates() override {}
    void checkForUpdatesInBackground() override {}
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool downloaded(const QString& version, InstallAction install) {
        return willInstallOnQuit(version, std::move(install));
    }
};

TEST_F(InstallTest, StagedUpdateIsOfferedOncePerVersion) {
    Install install(options(home() + "/Applications/quorb.app"));
    FakeUpdater updater;
    // The handler's answer comes back through downloaded(), so the expectations below see what
    // staged() returned.
    updater.setWillInstallOnQuit([&](const QString& version, Updater::InstallAction action) {
        return install.staged(version, std::move(action));
    });
    int installs = 0;

    // Not yet shown: staging again is still accepted.
    EXPECT_TRUE(updater.downloaded("3.0", [&] { ++installs; }));
    EXPECT_TRUE(updater.downloaded("3.0", [&] { ++installs; }));
    ASSERT_TRUE(install.ready());
    EXPECT_EQ(install.ready()->version, "3.0");
    EXPECT_FALSE(defaults.contains("quorb.restartOffered"));

    install.offered();
    EXPECT_EQ(defaults.stringValue("quorb.restartOffered"), "3.0");
    install.restart();
    // The first call used up the action, so this one finds nothing to run and the count stays at
    // 1.
    install.restart();
    EXPECT_EQ(installs, 1);
    EXPECT_FALSE(install.ready());

    // The offered version is refused, across launches; a newer one is kept.
    Install next(options(home() + "/Applications/quorb.app"));
    EXPECT_FALSE(next.staged("3.0", [&] { ++installs; }));
    EXPECT_FALSE(next.ready());
    EXPECT_TRUE(next.staged("3.1", [&] { ++installs; }));
    // Drops the action without running it, so installs keeps its value from the restart above.
    next.later();
    EXPECT_FALSE(next.ready());
    EXPECT_EQ(installs, 1);
}

} // namespace

TEST_F(InstallTest, MoveIsNotOfferedInApplicationsReachedThroughALink) {
    QDir().mkpath(home() + "/real/Applications");
    ASSERT_TRUE(QFile::link(home() + "/real", home() + "/linked"));
    // The link is on one side at a time, first in the Applications path and then in the bundle's.
    // Compared as written, neither pair matches, so the links have to be resolved before the
    // folders are compared.
    const struct {
        QString bundle;
        QString applications;
    } cases[] = {
        {home() + "/real/Applications/quorb.app", home() + "/linked/Applications"},
        {home() + "/linked/Applications/quorb.app", home() + "/real/Applications"},
    };
    for (const auto& c : cases) {
        makeBundle(c.bundle, "2.0", "10");
        Install::Options o = options(c.bundle);
        o.applications = c.applications;
        Install install(o);
        install.launch();
        EXPECT_FALSE(install.offerMove()) << c.bundle.toStdString();
    }
}

#ifdef QUORB_APP_EXECUTABLE
// An installed copy loads code only from its own folder: without the Lecture engine there,
// Lecture is unsupported, whatever build tree the copy came from.
TEST(InstalledLayout, WithoutTheEngineLectureIsUnsupported) {
    if (!lecture::SpeechModel::isInstalled(lecture::SpeechModel::defaultDirectory()))
        GTEST_SKIP() << "no speech model: Lecture would be unsupported anyway";
    TestHome::reset();
    const QString bundle = home() + "/Apps/quorb.app";
    makeBundle(bundle, "2.0", "10");
    // makeBundle() put its script here. It must go first, as both link() and QFile::copy() fail
    // when the target exists.
    QFile::remove(bundle + "/bin/quorb");
    // A link where the file system allows: the copy is large.
    const QByteArray from = QFile::encodeName(QStringLiteral(QUORB_APP_EXECUTABLE));
    // A hard link has no target that could be resolved back to the build tree, as a symbolic link
    // would. It cannot cross file systems, hence the copy as a fallback.
    if (::link(from.constData(), QFile::encodeName(bundle + "/bin/quorb").constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORB_APP_EXECUTABLE), bundle + "/bin/quorb"));
    }
    // Confirms the premise before the start: the bundle brings no library folder of its own.
    ASSERT_FALSE(QFileInfo::exists(bundle + "/lib"));

    test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    QTemporaryDir runtime;
    test::AppProcess app(bundle + "/bin/quorb", runtime.path(), bus.address(),
                         {QStringLiteral("--mock")},
                         {QStringLiteral("QT_LOGGING_RULES=app.quorb.Quorb.lecture.info=true")});
    QByteArray log;
    app.process.start();
    ASSERT_TRUE(app.process.waitForStarted());
    const bool checked = test::spinUntil(
        [&] {
            // Collected over the polls, since a line may arrive in pieces. An early exit ends the
            // wait too, so a crash at the start does not cost the full minute; the checks on the
            // log then fail and print it.
            log += app.process.readAllStandardError();
            return log.contains("system check:") || app.process.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    // Ended before checked is asserted, because a fatal failure returns from the test at once and
    // would skip this orderly stop.
    app.process.terminate();
    EXPECT_TRUE(app.process.waitForFinished(60000));
    ASSERT_TRUE(checked) << log.constData();
    EXPECT_TRUE(log.contains("the Lecture engine (libquorb-lecture-engine.so) is not installed"))
        << log.constData();
    EXPECT_TRUE(log.contains("system check: speech model and engine: fail")) << log.constData();
}
#endif
