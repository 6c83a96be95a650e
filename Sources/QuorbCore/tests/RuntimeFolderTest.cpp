/*
 * Points XDG_RUNTIME_DIR at different places and checks which of them RuntimeFolder accepts, where
 * it puts its own folder and what it says about a bad one. The variable is shared by the whole
 * process, so its first value is saved and put back at the end.
 */
#include "RuntimeFolder.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

using namespace quorb;

// Which runtime folders may have Quorb's folder made in them: only a folder of the effective
// user's own. Where the session has none, the cache folder stands in.
TEST(RuntimeFolderTest, OnlyAFolderOfTheEffectiveUserIsUsed) {
    // A null value means the variable was unset, which differs from set but empty; the restore at
    // the end relies on this.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString own = root.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkdir(own));
    const QString file = root.filePath(QStringLiteral("file"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QString runtime;     // empty: unset
        const char* problem; // nullptr: usable
    };
    QList<Case> cases{
        {QString(), nullptr},
        {own, nullptr},
        {file, "is not a folder"},
        {root.filePath(QStringLiteral("absent")), "cannot be used"},
    };
    // Only root can give a folder to another user, so this case is added only when the test runs
    // as root.
    if (::geteuid() == 0) {
        const QString theirs = root.filePath(QStringLiteral("theirs"));
        ASSERT_TRUE(QDir().mkdir(theirs));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        cases.append({theirs, "belongs to another user (uid 65534), not to this one (uid 0)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime.toStdString());
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        const std::optional<QString> problem = RuntimeFolder::problem();
        const QString product = RuntimeFolder::product();
        // The cache folder used as a fallback does not count as a runtime folder, so a lock path
        // inside it is not held.
        const bool holds = RuntimeFolder::holds(product + QStringLiteral("/x.lock"));
        if (c.runtime.isEmpty()) {
            EXPECT_EQ(product, Paths::caches());
            EXPECT_FALSE(holds);
        } else {
            // The path follows the variable even when the folder is unusable; problem() is what
            // reports that.
            EXPECT_EQ(product, c.runtime + QStringLiteral("/quorb"));
            EXPECT_TRUE(holds);
        }
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt);
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        // The message must name the folder directly before the reason, for example the path of the
        // plain file followed by "is not a folder".
        EXPECT_TRUE(problem->contains(c.runtime + u' ' + QString::fromLatin1(c.problem)))
            << problem->toStdString();
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}
