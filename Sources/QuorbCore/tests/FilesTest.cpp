#include "Files.h"
#include "Paths.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorb;

TEST(Files, RemovesOnlyFilesWithThePrefix) {
    QDir(Paths::caches()).removeRecursively();
    Files::removeWithPrefix(Paths::caches(), QStringLiteral("desk-")); // a missing folder is fine

    QDir folder(Paths::caches());
    ASSERT_TRUE(folder.mkpath("."));
    ASSERT_TRUE(folder.mkdir("desk-folder"));
    for (const char* name :
         {"desk-ada.json", "desk-", "deskada.json", "Desk-ada.json", "messages-outbox-ada.json",
          "messages-x", "messagesoutbox.json", "session"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    Files::removeWithPrefix(Paths::caches(), QStringLiteral("desk-"));
    Files::removeWithPrefix(Paths::caches(), QStringLiteral("messages-"));

    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Desk-ada.json", "desk-folder", "deskada.json", "messagesoutbox.json",
                           "session"}));
}

TEST(Files, AnAtomicWriteIsPrivateFromTheStartAndReplacesTheWholeFile) {
    test::TestHome::reset();
    const QString folder = test::TestHome::path() + QStringLiteral("/atomic");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/page.json");
    const auto mode = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    };
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };

    const mode_t previousMask = ::umask(0); // a lax mask must not widen the new file
    EXPECT_TRUE(Files::writeAtomically(path, "first, and longer"));
    ::umask(previousMask);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(contents(), "first, and longer");

    // Until the rename the old file stays whole.
    QByteArray seen;
    EXPECT_TRUE(Files::writeAtomically(path, "second", [&] { seen = contents(); }));
    EXPECT_EQ(seen, "first, and longer");
    EXPECT_EQ(contents(), "second");

    // A folder that does not exist fails, and nothing is left anywhere.
    EXPECT_FALSE(Files::writeAtomically(folder + QStringLiteral("/missing/x"), "x"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("page.json")});
}

namespace {

std::function<int(const char*, const char*)> refuse(int error) {
    return [error](const char*, const char*) {
        errno = error;
        return -1;
    };
}

struct MoveCase {
    const char* name;
    Files::MoveCalls calls;
};

// The file systems a move aside meets: one that does it all, and those refusing its calls.
std::vector<MoveCase> moveCases() {
    const Files::MoveCalls system = Files::systemMoveCalls();
    return {
        {"every call works", system},
        {"no RENAME_NOREPLACE", {refuse(EINVAL), system.link}},
        {"no hard links either", {refuse(EINVAL), refuse(EPERM)}},
    };
}

} // namespace

// NFS refuses renameat2's RENAME_NOREPLACE and some file systems refuse hard links: a damaged
// file is still kept, under a name of its own, and never over another file.
TEST(Files, MoveAsideKeepsTheFileWhereTheFileSystemRefusesItsCalls) {
    const Files::MoveCalls system = Files::systemMoveCalls();
    const std::vector<MoveCase> cases = moveCases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("settings.json"));
        QStringList aside;
        // Twice in one millisecond: the second takes the next name rather than the first one's.
        const QDateTime at = QDateTime::currentDateTimeUtc();
        for (const QByteArray& bytes : {QByteArray("{"), QByteArray("[")}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            const QString moved = Files::moveAside(path, c.calls, at);
            ASSERT_FALSE(moved.isEmpty()) << std::strerror(errno);
            EXPECT_FALSE(QFileInfo::exists(path));
            QFile kept(moved);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), bytes);
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            aside << moved;
        }
        EXPECT_EQ(aside[0],
                  path + at.toString(QStringLiteral(".'damaged-'yyyyMMdd'T'HHmmss.zzz'Z'")));
        EXPECT_EQ(aside[1], path + at.addMSecs(1).toString(
                                       QStringLiteral(".'damaged-'yyyyMMdd'T'HHmmss.zzz'Z'")));
        EXPECT_NE(aside[0], aside[1]);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // A failure the file system does not explain by a refused call leaves the file where it is.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{");
    file.close();
    EXPECT_TRUE(Files::moveAside(path, {refuse(EACCES), system.link}).isEmpty());
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("settings.json")});
}

namespace {

mode_t entryMode(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

// Really at once: movers of one damaged file race each other and other writers that take the
// names it would go to. Its bytes are kept, and no other file is written over.
TEST(Files, MoveAsideAtOnceWithOthersLosesAndOverwritesNothing) {
    const std::vector<MoveCase> cases = moveCases();
    constexpr int movers = 3, others = 3, rounds = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("settings.json"));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("damaged");
            }
            const QDateTime at = QDateTime::currentDateTimeUtc();
            const auto nameAt = [&](int step) {
                return path + at.addMSecs(step).toString(
                                  QStringLiteral(".'damaged-'yyyyMMdd'T'HHmmss.zzz'Z'"));
            };
            std::atomic<int> ready{0};
            std::vector<QString> moved(movers);
            std::vector<char> made(others); // not vector<bool>: one byte per thread
            std::vector<std::thread> threads;
            const auto waitForAll = [&] {
                ready.fetch_add(1);
                while (ready.load() < movers + others) {
                }
            };
            for (int i = 0; i < movers; ++i)
                threads.emplace_back([&, i] {
                    waitForAll();
                    moved[i] = Files::moveAside(path, c.calls, at);
                });
            for (int i = 0; i < others; ++i)
                threads.emplace_back([&, i] {
                    waitForAll();
                    const int fd = ::open(QFile::encodeName(nameAt(i)).constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                    if (fd >= 0) {
                        made[i] = ::write(fd, "other", 5) == 5;
                        ::close(fd);
                    }
                });
            for (std::thread& thread : threads)
                thread.join();

            // Where only links work, two movers can both link the file before either unlinks
            // it: a second copy, never none.
            QStringList kept;
            for (const QString& name : moved)
                if (!name.isEmpty())
                    kept << name;
            ASSERT_FALSE(kept.isEmpty()) << "round " << round;
            for (const QString& name : std::as_const(kept))
                EXPECT_EQ(fileBytes(name), QByteArray("damaged")) << "round " << round;
            EXPECT_FALSE(QFileInfo::exists(path));
            int othersMade = 0;
            for (int i = 0; i < others; ++i) {
                if (!made[i])
                    continue;
                ++othersMade;
                EXPECT_EQ(fileBytes(nameAt(i)), QByteArray("other")) << "round " << round;
            }
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(),
                      kept.size() + othersMade)
                << "round " << round;
        }
    }
}

// Settings kept elsewhere through a link, and entries that are no file: a copy of the bytes is
// kept, and no mode is changed but the copy's.
TEST(Files, MoveAsideCopiesThroughALinkAndChangesNoModeThroughOne) {
    QTemporaryDir home;
    const QString elsewhere = home.filePath(QStringLiteral("dotfiles/settings.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).path()));
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"damaged\": tr");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0644), 0);
    const QString folder = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/settings.json");
    ASSERT_TRUE(QFile::link(elsewhere, path));

    const QString kept = Files::moveAside(path);
    ASSERT_FALSE(kept.isEmpty()) << std::strerror(errno);
    EXPECT_TRUE(S_ISREG(entryMode(kept))) << "the copy is a link, holding no bytes of its own";
    EXPECT_EQ(entryMode(kept) & 0777, 0600u);
    EXPECT_EQ(fileBytes(kept), "{\"damaged\": tr");
    // The link stays, for the write that follows to go through; its target is as it was.
    EXPECT_TRUE(S_ISLNK(entryMode(path)));
    EXPECT_EQ(entryMode(elsewhere) & 0777, 0644u);
    EXPECT_EQ(fileBytes(elsewhere), "{\"damaged\": tr");

    // A link that took the file's place while it was being moved is not followed either.
    {
        QFile file(home.filePath(QStringLiteral("config/other.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[");
    }
    const Files::MoveCalls swapped{[&](const char* from, const char* to) {
                                       ::unlink(from);
                                       return ::symlink(QFile::encodeName(elsewhere).constData(),
                                                        to);
                                   },
                                   Files::systemMoveCalls().link};
    EXPECT_FALSE(
        Files::moveAside(home.filePath(QStringLiteral("config/other.json")), swapped).isEmpty());
    EXPECT_EQ(entryMode(elsewhere) & 0777, 0644u);

    // A folder in the file's place stays where it is, and so does a dangling link.
    const QString taken = home.filePath(QStringLiteral("config/folder.json"));
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/inside")));
    EXPECT_TRUE(Files::moveAside(taken).isEmpty());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(QFileInfo::exists(taken + QStringLiteral("/inside")));
    const QString dangling = home.filePath(QStringLiteral("config/dangling.json"));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("missing")), dangling));
    EXPECT_TRUE(Files::moveAside(dangling).isEmpty());
    EXPECT_TRUE(S_ISLNK(entryMode(dangling)));
    EXPECT_EQ(QDir(folder)
                  .entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries | QDir::System)
                  .size(),
              2);
}

// What a store reads: a file of its own, whole, within the limit; never what a link leads to, and
// never a FIFO or a device, which could hold the reader.
TEST(Files, ReadsOnlyARegularFileWithinTheLimitAndNeverThroughALink) {
    QTemporaryDir home;
    const auto at = [&](const char* name) { return home.filePath(QLatin1String(name)); };
    for (const char* name : {"file", "empty"}) {
        QFile file(at(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name == QLatin1String("file") ? "12345" : "");
    }
    ASSERT_TRUE(QFile::link(at("file"), at("link")));
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
    ASSERT_TRUE(QDir().mkpath(at("folder")));
    // No writer ever comes: a blocking open would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);

    using Status = Files::Contents::Status;
    const struct Case {
        const char* what;
        QString path;
        qint64 limit;
        Status status;
        QByteArray bytes;
    } cases[] = {
        {"a file", at("file"), 5, Status::read, "12345"},
        {"a file over the limit", at("file"), 4, Status::failed, {}},
        {"an empty file", at("empty"), 0, Status::read, {}},
        {"nothing", at("missing"), 5, Status::missing, {}},
        {"a name below a file", at("file") + QStringLiteral("/x"), 5, Status::missing, {}},
        {"a link to a file", at("link"), 5, Status::notAFile, {}},
        {"a link to nothing", at("dangling"), 5, Status::notAFile, {}},
        {"a folder", at("folder"), 5, Status::notAFile, {}},
        {"a FIFO", at("fifo"), 5, Status::notAFile, {}},
        {"a device", QStringLiteral("/dev/zero"), 5, Status::notAFile, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Files::Contents contents = Files::readRegular(c.path, c.limit);
        EXPECT_EQ(contents.status, c.status);
        EXPECT_EQ(contents.bytes, c.bytes);
    }
}

TEST(Files, APrivateFolderIsNarrowedOnlyWhereItIsTheUsersOwnAndNeverThroughALink) {
    test::TestHome::reset();
    const QString root = test::TestHome::path() + QStringLiteral("/folders");
    ASSERT_TRUE(QDir().mkpath(root));
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    const auto folder = [&](const char* name, mode_t mode, uid_t owner) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QDir().mkpath(path));
        ::chmod(QFile::encodeName(path).constData(), mode);
        if (owner != ::geteuid()) {
            EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
        }
        return path;
    };
    const auto link = [&](const char* name, const QString& target) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    };

    // A folder for secrets takes no link at all; a cache folder takes one to a folder of ours.
    struct Case {
        const char* what;
        QString path;
        QString inspected; // whose mode is checked after
        bool private_;     // makePrivateFolder
        bool usable;       // ensurePrivateFolder
        mode_t modeAfter;
    };
    const QString kept = folder("kept-elsewhere", 0755, ::geteuid());
    std::vector<Case> cases{
        {"a new folder", root + QStringLiteral("/new/deeper"), {}, true, true, 0700},
        {"an open folder of ours", folder("open", 0755, ::geteuid()), {}, true, true, 0700},
        {"a link to a folder of ours", link("link-ours", kept), kept, false, true, 0755},
        {"a link to nothing", link("link-nowhere", root + QStringLiteral("/nowhere")),
         root + QStringLiteral("/nowhere"), false, false, 0},
    };
    if (::geteuid() == 0) { // only root can hand a folder to another user
        const QString theirs = folder("theirs", 0755, 65534);
        cases.push_back({"a folder of another user",
                         folder("theirs-direct", 0755, 65534),
                         {},
                         false,
                         false,
                         0755});
        cases.push_back({"a link to another user's folder", link("link-theirs", theirs), theirs,
                         false, false, 0755});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(!Paths::makePrivateFolder(c.path), c.private_);
        EXPECT_EQ(Paths::folderProblem(c.path).has_value(), !c.private_);
        EXPECT_EQ(Paths::ensurePrivateFolder(c.path), c.usable);
        EXPECT_EQ(modeOf(c.inspected.isEmpty() ? c.path : c.inspected), c.modeAfter);
    }
}
