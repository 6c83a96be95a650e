#include "SessionStore.h"
#include "AsyncTest.h"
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
