/*
 * Exercises the private folder the engines run in against real folders, modes and owners on disk:
 * where it is placed, what permissions it gets and why a folder is refused. `make()` and
 * `location()` follow XDG_RUNTIME_DIR, which is state of the whole process, so the tests that
 * repoint it save the old value first and set it again afterwards. `problem()` then judges a path:
 * no value means usable, otherwise a text naming the reason. Whatever needs a second owner runs as
 * root only.
 */
#include "CLI/EngineFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorb::lecture;

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

TEST(EngineFolderTest, MadePrivateUnderTheRuntimeFolder) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", native(runtime.path()));
    const QString folder = EngineFolder::make();
    EXPECT_EQ(folder, runtime.path() + QStringLiteral("/quorb/tembrel-engine"));
    EXPECT_EQ(EngineFolder::problem(folder), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(native(runtime.path() + QStringLiteral("/quorb")).constData(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the parent
    // folder must be exactly 0700 as well, not just the folder inside it.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Without a runtime folder: the cache folder, never the shared temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(EngineFolder::location(),
              QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                  QStringLiteral("/quorb/tembrel-engine"));
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(EngineFolderTest, RefusesFoldersOthersCanReach) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString good = root.filePath(QStringLiteral("good"));
    ASSERT_EQ(::mkdir(native(good).constData(), 0700), 0);
    const QString open = root.filePath(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(native(open).constData(), 0700), 0);
    // The umask trims the mode given to mkdir but not the one given to chmod: under umask 022,
    // mkdir with 0777 would leave 0755 and the expected text would not match.
    ASSERT_EQ(::chmod(native(open).constData(), 0777), 0);
    const QString link = root.filePath(QStringLiteral("link"));
    // The target is the usable folder, so a check that followed the link would find nothing to
    // refuse.
    ASSERT_TRUE(QFile::link(good, link));
    const QString file = root.filePath(QStringLiteral("file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QString path;
        const char* reason; // nullptr: usable
    };
    QList<Case> cases{
        {good, nullptr},
        {open, "is not private (mode 0777)"},
        {link, "is a link"},
        {file, "is not a folder"},
        {root.filePath(QStringLiteral("absent")), "cannot be used"},
    };
    if (::geteuid() == 0) {
        // Only root can hand a folder to another user.
        const QString theirs = root.filePath(QStringLiteral("theirs"));
        ASSERT_EQ(::mkdir(native(theirs).constData(), 0700), 0);
        // The mode stays 0700, which leaves the owner as the one difference from the usable
        // folder.
        ASSERT_EQ(::chown(native(theirs).constData(), 65534, 65534), 0);
        cases.append({theirs, "belongs to another user"});
    }
    for (const Case& c : cases) {
        const auto problem = EngineFolder::problem(c.path);
        if (!c.reason) {
            EXPECT_EQ(problem, std::nullopt) << c.path.toStdString();
            continue;
        }
        ASSERT_TRUE(problem.has_value()) << c.path.toStdString();
        EXPECT_TRUE(problem->contains(QString::fromLatin1(c.reason))) << problem->toStdString();
    }
}

// `sudo -E`: root with the user's runtime folder. Nothing is made in it (root's folder would
// shut the user's own starts out), and the engines are told why they cannot run.
TEST(EngineFolderTest, MakesNothingInARuntimeFolderOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(::chown(native(runtime.path()).constData(), 65534, 65534), 0);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", native(runtime.path()));
    const QString folder = EngineFolder::make();
    const auto problem = EngineFolder::problem(folder);
    // Restored before the checks: a failing ASSERT returns from the test at once and would leave
    // later tests with a runtime folder that has been deleted.
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(
        QDir(runtime.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    ASSERT_TRUE(problem.has_value());
    // The reason names the runtime folder itself, not the folder below it that was never made.
    EXPECT_TRUE(problem->contains(runtime.path() + QStringLiteral(" belongs to another user")))
        << problem->toStdString();
}
