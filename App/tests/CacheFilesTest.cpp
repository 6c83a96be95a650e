/*
 * Checks removal by prefix in the cache folder on a real directory, which is cleared, filled with
 * near-miss names, swept for two prefixes and then listed.
 */
#include "CacheFiles.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quorb;

TEST(CacheFiles, RemovesOnlyFilesWithThePrefix) {
    QDir(Paths::caches()).removeRecursively();
    CacheFiles::removeWithPrefix(QStringLiteral("desk-")); // a missing folder is fine

    QDir folder(Paths::caches());
    ASSERT_TRUE(folder.mkpath("."));
    // The folder's name has the prefix, yet it must stay.
    ASSERT_TRUE(folder.mkdir("desk-folder"));
    // "deskada.json" lacks the hyphen and "Desk-ada.json" differs in case, so both survive; the
    // bare prefix "desk-" matches and goes.
    for (const char* name :
         {"desk-ada.json", "desk-", "deskada.json", "Desk-ada.json", "messages-outbox-ada.json",
          "messages-x", "messagesoutbox.json", "session"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    CacheFiles::removeWithPrefix(QStringLiteral("desk-"));
    CacheFiles::removeWithPrefix(QStringLiteral("messages-"));

    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Desk-ada.json", "desk-folder", "deskada.json", "messagesoutbox.json",
                           "session"}));
}
