#include "Files.h"
#include "Paths.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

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
