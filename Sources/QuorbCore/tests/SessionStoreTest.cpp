#include "SessionStore.h"
#include "AsyncTest.h"
#include "CategoryWarnings.h"
#include "Logging.h"
#include "Preferences.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace quorb;

namespace {

// The origin these tests store for, unless they say otherwise.
const ServiceOrigin here = ServiceOrigin::builtIn();

// The stored token of `origin`, read to the end (at once: these stores have only the file).
std::optional<QString> loaded(const SessionStore& store, const ServiceOrigin& origin = here) {
    return test::runAsync(store.load(origin)).value.value_or(std::nullopt);
}

// These tests use the file alone: a secret store that happens to answer must not take the
// token away from the file under test.
class SessionStoreFileTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestHome::reset(); }

    QString folder() const { return test::TestHome::path() + QStringLiteral("/data/quorb"); }
    SessionStore store() const {
        return SessionStore(folder() + QStringLiteral("/session"), SessionStore::Secrets::none);
    }
    QString fileName() const { return store().url(); }

    void writeRaw(const QByteArray& bytes) const {
        QDir().mkpath(folder());
        QFile file(fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray readRaw() const {
        QFile file(fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList leftovers() const {
        return QDir(folder()).entryList({QStringLiteral(".session-*")},
                                        QDir::Files | QDir::Hidden | QDir::System);
    }
    static ino_t inodeOf(const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_ino;
    }
    static mode_t modeOf(const QString& path) {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    }
};

} // namespace

TEST_F(SessionStoreFileTest, SaveMakesAPrivateFolderAndFileWithExactlyTheToken) {
    store().save(QStringLiteral("tok-é1"), here);

    EXPECT_EQ(readRaw(), QStringLiteral("tok-é1").toUtf8()); // no line break added
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    EXPECT_EQ(modeOf(test::TestHome::path() + QStringLiteral("/data")), mode_t(0700));
    EXPECT_EQ(modeOf(fileName()), mode_t(0600));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(loaded(store()), QStringLiteral("tok-é1"));
}

TEST_F(SessionStoreFileTest, SaveReplacesTheFileAndTightensTheFolder) {
    writeRaw("old-token");
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    ::chmod(QFile::encodeName(fileName()).constData(), 0644);
    const auto inodeBefore = inodeOf(fileName());

    store().save(QStringLiteral("new-token"), here);

    EXPECT_EQ(readRaw(), "new-token");
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    EXPECT_EQ(modeOf(fileName()), mode_t(0600)); // a new file, created private
    EXPECT_NE(inodeOf(fileName()), inodeBefore); // replaced, not rewritten in place
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(SessionStoreFileTest, AnEqualTokenIsNotWrittenAgain) {
    store().save(QStringLiteral("same"), here);
    const auto inode = inodeOf(fileName());
    const auto modified = QFileInfo(fileName()).lastModified();

    store().save(QStringLiteral("same"), here);

    EXPECT_EQ(inodeOf(fileName()), inode);
    EXPECT_EQ(QFileInfo(fileName()).lastModified(), modified);
}

TEST_F(SessionStoreFileTest, LoadTrimsAndTreatsDamageAsNoToken) {
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    } cases[] = {
        {"line break", "abc123\n", QStringLiteral("abc123")},
        {"white space around", " \t abc123\r\n\n", QStringLiteral("abc123")},
        {"only white space", "  \n \r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8", QByteArray("abc\xff\xfe", 5), std::nullopt},
        {"cut inside a character", QByteArray("abc\xc3", 4), std::nullopt},
        {"far too large", QByteArray(200 * 1024, 'a'), std::nullopt},
    };
    for (const auto& c : cases) {
        writeRaw(c.bytes);
        EXPECT_EQ(loaded(store()), c.expected) << c.name;
    }

    QFile::remove(fileName());
    EXPECT_EQ(loaded(store()), std::nullopt) << "missing";
    QDir().mkpath(fileName()); // something that cannot be read as a file
    EXPECT_EQ(loaded(store()), std::nullopt) << "a folder in its place";
}

// A link or a FIFO put in the file's place is not read (a FIFO would hold the start), and the
// next save puts a file of its own there, leaving the link's target as it was.
TEST_F(SessionStoreFileTest, TheFileIsNeverReadThroughALinkOrFromAFifo) {
    const QString elsewhere = test::TestHome::path() + QStringLiteral("/elsewhere-token");
    QFile planted(elsewhere);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("planted-token");
    planted.close();
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(QFile::link(elsewhere, fileName()));
    EXPECT_EQ(loaded(store()), std::nullopt);

    store().save(QStringLiteral("the-token"), here);
    EXPECT_FALSE(QFileInfo(fileName()).isSymLink());
    EXPECT_EQ(readRaw(), "the-token");
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), "planted-token");

    ASSERT_TRUE(QFile::remove(fileName()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fileName()).constData(), 0600), 0);
    EXPECT_EQ(loaded(store()), std::nullopt);
}

// A "quorb" folder planted as a link, even to a folder of the user's own, or another user's
// folder is never used: no token is written there or read from there, nothing there is removed,
// its mode stays, and the log says why, once.
TEST_F(SessionStoreFileTest, AFolderThatIsALinkOrAnotherUsersIsNeverUsed) {
    const QString root = test::TestHome::path() + QStringLiteral("/planted");
    const auto plant = [&](const QString& path) {
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), 0755);
        QFile token(path + QStringLiteral("/session"));
        EXPECT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("planted-token");
        return path;
    };
    const auto linked = [&](const QString& name, const QString& target) {
        EXPECT_TRUE(QDir().mkpath(root + QLatin1Char('/') + name));
        const QString path = root + QLatin1Char('/') + name + QStringLiteral("/quorb");
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    };
    struct Case {
        const char* what;
        QString folder;
        QString target; // what the folder leads to, which must stay as it was
        const char* reason;
    };
    std::vector<Case> cases;
    const QString ours = plant(root + QStringLiteral("/ours"));
    cases.push_back(
        {"a link to a folder of the user's", linked("a", ours), ours, "is a symbolic link"});
    const QString nowhere = root + QStringLiteral("/nowhere");
    cases.push_back({"a link to nothing", linked("b", nowhere), nowhere, "is a symbolic link"});
    if (::geteuid() == 0) { // only root can hand a folder to another user
        const QString theirs = plant(root + QStringLiteral("/c/quorb"));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        cases.push_back({"another user's folder", theirs, theirs, "belongs to another user"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CategoryWarnings warnings(sessionTokenLog());
        const SessionStore planted(c.folder + QStringLiteral("/session"),
                                   SessionStore::Secrets::none);
        EXPECT_EQ(loaded(planted), std::nullopt);
        planted.signingIn();
        planted.save(QStringLiteral("the-token"), here);
        planted.save(QStringLiteral("the-token"), ServiceOrigin::parse(QStringLiteral("h:1")));
        planted.clear(here);

        const bool existed = c.target != nowhere;
        EXPECT_EQ(QFileInfo::exists(c.target), existed) << "made through the link";
        if (existed) {
            EXPECT_EQ(modeOf(c.target), mode_t(0755));
            EXPECT_EQ(QDir(c.target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("session")});
            QFile token(c.target + QStringLiteral("/session"));
            ASSERT_TRUE(token.open(QIODevice::ReadOnly));
            EXPECT_EQ(token.readAll(), "planted-token");
        }
        ASSERT_EQ(warnings.lines.size(), 1) << warnings.lines.join('\n').toStdString();
        EXPECT_TRUE(warnings.lines.first().contains(c.folder));
        EXPECT_TRUE(warnings.lines.first().contains(QLatin1String(c.reason)))
            << warnings.lines.first().toStdString();
    }
}

TEST_F(SessionStoreFileTest, ClearDeletesTheFileAndIgnoresAMissingOne) {
    store().save(QStringLiteral("token"), here);
    store().clear(here);
    EXPECT_FALSE(QFileInfo::exists(fileName()));
    store().clear(here);
    EXPECT_EQ(loaded(store()), std::nullopt);
}

TEST_F(SessionStoreFileTest, AFailedSaveLeavesThePreviousFileAndNoLeftovers) {
    store().save(QStringLiteral("previous"), here);

    // The target cannot be replaced: a folder with content stands at its place.
    SessionStore blocked(folder() + QStringLiteral("/blocked"), SessionStore::Secrets::none);
    QDir().mkpath(blocked.url() + QStringLiteral("/inside"));
    blocked.save(QStringLiteral("new"), here);
    EXPECT_TRUE(QFileInfo(blocked.url()).isDir());

    // The folder cannot be made: a file stands where it should be.
    QFile plain(folder() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    SessionStore(folder() + QStringLiteral("/plain/session"), SessionStore::Secrets::none)
        .save(QStringLiteral("new"), here);

    EXPECT_EQ(readRaw(), "previous");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(SessionStoreFileTest, AWriterKilledBeforeTheRenameLeavesTheOldFileWhole) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child re-runs this test from the start: it must find the same folder.
    QString place = qEnvironmentVariable("QUORB_TEST_KILLED_WRITER");
    if (place.isEmpty()) {
        place = test::TestHome::path() + QStringLiteral("/killed/quorb/session");
        qputenv("QUORB_TEST_KILLED_WRITER", place.toUtf8());
    }
    const SessionStore target(place, SessionStore::Secrets::none);
    target.save(QStringLiteral("the-old-token"), here);

    EXPECT_EXIT(
        {
            SessionStore::setBeforeReplaceHook([] { std::raise(SIGKILL); });
            target.save(QStringLiteral("a-new-token-that-never-lands"), here);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    qunsetenv("QUORB_TEST_KILLED_WRITER");

    EXPECT_EQ(loaded(target), QStringLiteral("the-old-token"));
    const QString folder = QFileInfo(place).absolutePath();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("session")});
}

TEST_F(SessionStoreFileTest, ATokenIsOnlyEverGivenToTheOriginItBelongsTo) {
    const ServiceOrigin other = ServiceOrigin::parse(QStringLiteral("127.0.0.1:8443"));
    const QString record = store().originFile();

    // Stored before origins were kept: the built-in origin's, never another's, and kept.
    writeRaw("old-token");
    EXPECT_EQ(loaded(store(), other), std::nullopt);
    EXPECT_EQ(loaded(store(), here), QStringLiteral("old-token"));
    // Another origin's sign-out or dead cookie leaves it alone.
    store().clear(other);
    EXPECT_EQ(loaded(store(), here), QStringLiteral("old-token"));

    // Signing in at the other origin replaces it; the token file keeps its format.
    store().save(QStringLiteral("other-token"), other);
    EXPECT_EQ(readRaw(), "other-token");
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), "127.0.0.1:8443");
    EXPECT_EQ(modeOf(record), mode_t(0600));
    EXPECT_EQ(loaded(store(), here), std::nullopt);
    EXPECT_EQ(loaded(store(), other), QStringLiteral("other-token"));
    EXPECT_TRUE(leftovers().isEmpty());

    // And back: the built-in origin's sign-in replaces the other's.
    store().save(QStringLiteral("new-token"), here);
    EXPECT_EQ(loaded(store(), other), std::nullopt);
    EXPECT_EQ(loaded(store(), here), QStringLiteral("new-token"));
    store().clear(here);
    EXPECT_FALSE(QFileInfo::exists(fileName()));

    // A record that cannot be read names no origin: its token goes nowhere.
    store().save(QStringLiteral("other-token"), other);
    QFile damaged(record);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("\xff\xfe:99999");
    damaged.close();
    EXPECT_EQ(loaded(store(), other), std::nullopt);
    EXPECT_EQ(loaded(store(), here), std::nullopt);
}

TEST_F(SessionStoreFileTest, TheKeychainMoveIsMarkedDoneOnceAndFindsNothing) {
    const QString key = QStringLiteral("quorb.keychainMigrated");
    EXPECT_FALSE(Preferences().contains(key));
    EXPECT_EQ(store().migrateFromKeychain(), std::nullopt);
    EXPECT_EQ(Preferences().boolValue(key), true);
    EXPECT_EQ(store().migrateFromKeychain(), std::nullopt);
    EXPECT_EQ(Preferences().boolValue(key), true);
}

TEST(SessionStoreTest, TheStandardFileIsUnderTheDataFolder) {
    EXPECT_EQ(SessionStore::standardUrl(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/quorb/session"));
    EXPECT_EQ(SessionStore().secrets(), SessionStore::Secrets::desktop);
}
