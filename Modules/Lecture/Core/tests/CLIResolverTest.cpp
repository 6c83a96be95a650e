/*
 * Checks how a command-line tool is found and in what environment it runs. A list of candidate
 * paths is built first, from an override, well-known folders and PATH, and resolving then walks
 * that list until a check accepts one. The same folder order feeds the PATH given to the tool, so
 * the tests for lists, resolving and environment share the expected order and must change
 * together. Most cases work on path texts alone; one builds real files in a temporary folder.
 */
#include "CLI/CLIResolver.h"
#include "CLI/CLIEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorb::lecture;

namespace {

// Only put into path texts; the folder need not exist on the machine running the tests.
const QString home = QStringLiteral("/Users/u");

// Splits at single spaces, so an expected path must not contain one.
QStringList split(const char* paths) {
    return QString::fromUtf8(paths).split(u' ');
}

} // namespace

// The order is the contract: the override, the six well-known folders, for claude its own install
// folder, then PATH. A path already listed is not added again, so /usr/local/bin from PATH gives
// no second entry.
TEST(CLIResolverTest, Candidates) {
    struct Case {
        const char* name;
        QString tool;
        std::optional<QString> override;
        std::optional<QString> pathEnv;
        QStringList expected;
    };
    // An override names the file itself, so the tool's name is not appended to it:
    // "~/tools/claude" is tried as it is even when codex is wanted. Only "~" alone or before a
    // slash stands for home. Nothing here touches the disk, which is why a home folder or a
    // relative path can appear as a candidate. In the last case "/usr/local/bin/" plus "/codex"
    // gives a double slash, and since paths are not normalised it counts as a new entry.
    const QList<Case> cases{
        {"well-known folders, then PATH without repeats", QStringLiteral("codex"), std::nullopt,
         QStringLiteral("/usr/bin:/usr/local/bin"),
         split("/Users/u/.local/bin/codex /opt/homebrew/bin/codex /usr/local/bin/codex "
               "/Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex /Users/u/.volta/bin/codex "
               "/usr/bin/codex")},
        {"claude's own install before PATH", QStringLiteral("claude"), std::nullopt,
         QStringLiteral("/usr/bin:/usr/local/bin"),
         split("/Users/u/.local/bin/claude /opt/homebrew/bin/claude /usr/local/bin/claude "
               "/Users/u/.npm-global/bin/claude /Users/u/.bun/bin/claude "
               "/Users/u/.volta/bin/claude /Users/u/.claude/local/claude /usr/bin/claude")},
        {"override under home, trimmed", QStringLiteral("codex"),
         QStringLiteral("  ~/tools/claude\n"), std::nullopt,
         split("/Users/u/tools/claude /Users/u/.local/bin/codex /opt/homebrew/bin/codex "
               "/usr/local/bin/codex /Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex "
               "/Users/u/.volta/bin/codex")},
        {"override of home itself", QStringLiteral("codex"), QStringLiteral("~"), QString(),
         split("/Users/u /Users/u/.local/bin/codex /opt/homebrew/bin/codex /usr/local/bin/codex "
               "/Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex "
               "/Users/u/.volta/bin/codex")},
        {"another user's home stays as written", QStringLiteral("codex"), QStringLiteral("~user/x"),
         QString(),
         split("~user/x /Users/u/.local/bin/codex /opt/homebrew/bin/codex /usr/local/bin/codex "
               "/Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex "
               "/Users/u/.volta/bin/codex")},
        {"override equal to a later candidate listed once, first", QStringLiteral("codex"),
         QStringLiteral("/usr/local/bin/codex"), std::nullopt,
         split("/usr/local/bin/codex /Users/u/.local/bin/codex /opt/homebrew/bin/codex "
               "/Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex "
               "/Users/u/.volta/bin/codex")},
        {"blank override and empty PATH pieces add nothing", QStringLiteral("codex"),
         QStringLiteral(" \n "), QStringLiteral("::/bin::"),
         split("/Users/u/.local/bin/codex /opt/homebrew/bin/codex /usr/local/bin/codex "
               "/Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex "
               "/Users/u/.volta/bin/codex /bin/codex")},
        {"paths compared as written", QStringLiteral("codex"), QStringLiteral("rel/codex"),
         QStringLiteral("/usr/local/bin/"),
         split("rel/codex /Users/u/.local/bin/codex /opt/homebrew/bin/codex "
               "/usr/local/bin/codex /Users/u/.npm-global/bin/codex /Users/u/.bun/bin/codex "
               "/Users/u/.volta/bin/codex /usr/local/bin//codex")},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, as the cases share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CLIResolver::candidates(c.tool, c.override, home, c.pathEnv), c.expected);
    }
}

// The check is passed in as a function, so the test can record which paths were asked about and
// decide the answers without real files.
TEST(CLIResolverTest, ResolveStopsAtTheFirstPass) {
    QStringList asked;
    const auto found =
        CLIResolver::resolve(QStringLiteral("codex"), std::nullopt, home,
                             QStringLiteral("/usr/bin"), [&](const QString& path) {
                                 asked << path;
                                 // Two paths would pass, so the result shows that the earlier one
                                 // wins and PATH is not reached.
                                 return path == QStringLiteral("/usr/local/bin/codex") ||
                                        path == QStringLiteral("/usr/bin/codex");
                             });
    EXPECT_EQ(found, QStringLiteral("/usr/local/bin/codex"));
    // The two folders before /usr/local/bin were asked about and refused; the third was accepted
    // and ended the walk.
    EXPECT_EQ(asked.size(), 3);

    asked.clear();
    EXPECT_EQ(CLIResolver::resolve(QStringLiteral("codex"), std::nullopt, home, std::nullopt,
                                   [&](const QString& path) {
                                       asked << path;
                                       return false;
                                   }),
              std::nullopt);
    // Without an override or PATH just the six well-known folders remain, each asked about once.
    EXPECT_EQ(asked.size(), 6);
}

// Uses the built-in file check on real files. Two false matches sit in folders searched before
// PATH, so resolving succeeds only if it passes over both and goes on.
TEST(CLIResolverTest, OnlyAnExecutableFileResolves) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString fake = root.path() + QStringLiteral("/home");
    // A folder named like the tool early in the list, a plain file, then the real tool on PATH.
    ASSERT_TRUE(QDir().mkpath(fake + QStringLiteral("/.local/bin/claude")));
    ASSERT_TRUE(QDir().mkpath(fake + QStringLiteral("/.npm-global/bin")));
    QFile plain(fake + QStringLiteral("/.npm-global/bin/claude"));
    // Opening for writing creates the file, and without an execute permission it must not count as
    // the tool.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString bin = root.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile tool(bin + QStringLiteral("/claude"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    // The execute permission is what sets this file apart from the plain one above.
    ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A link to it counts as the file it names.
    const QString link = root.path() + QStringLiteral("/linked");
    ASSERT_TRUE(QDir().mkpath(link));
    ASSERT_TRUE(QFile::link(bin + QStringLiteral("/claude"), link + QStringLiteral("/claude")));

    // A folder can carry execute permission too, so that permission alone must not be enough.
    EXPECT_FALSE(CLIResolver::isExecutableFile(fake + QStringLiteral("/.local/bin/claude")));
    EXPECT_FALSE(CLIResolver::isExecutableFile(fake + QStringLiteral("/.npm-global/bin/claude")));
    EXPECT_EQ(CLIResolver::resolve(QStringLiteral("claude"), std::nullopt, fake, bin),
              bin + QStringLiteral("/claude"));
    // The link's own path is returned, not the path of the file it points to.
    EXPECT_EQ(CLIResolver::resolve(QStringLiteral("claude"), std::nullopt, fake, link + u':' + bin),
              link + QStringLiteral("/claude"));
    EXPECT_EQ(CLIResolver::resolve(QStringLiteral("claude"), std::nullopt, fake, std::nullopt),
              std::nullopt);
}

TEST(CLIResolverTest, ExtendedPath) {
    const QString six = QStringLiteral("/Users/u/.local/bin:/opt/homebrew/bin:/usr/local/bin:"
                                       "/Users/u/.npm-global/bin:/Users/u/.bun/bin:"
                                       "/Users/u/.volta/bin");
    // No PATH at all brings in the four system folders, so that a tool can still find basic
    // commands.
    EXPECT_EQ(CLIResolver::extendedPath(home, std::nullopt),
              six + QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin"));
    // /opt/homebrew/bin is already among the six and is not repeated; /usr/bin is new and goes
    // last.
    EXPECT_EQ(CLIResolver::extendedPath(home, QStringLiteral("/opt/homebrew/bin:/usr/bin")),
              six + QStringLiteral(":/usr/bin"));
    // An empty PATH differs from a missing one: it is taken as set but holding nothing, so the
    // system folders are not added.
    EXPECT_EQ(CLIResolver::extendedPath(home, QString()), six);
}

// The base map mixes keys to remove, keep and overwrite. Names are matched with their case, so the
// lower-case key stays. NO_COLOR goes from 0 to 1, which shows that the fixed settings win over
// inherited ones, and HOME is filled in because the base has none.
TEST(CLIEnvironmentTest, Sanitized) {
    const EnvironmentMap base{
        {QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("k")},
        {QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("u")},
        {QStringLiteral("anthropic_api_key"), QStringLiteral("lower")},
        {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
        {QStringLiteral("NO_COLOR"), QStringLiteral("0")},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin")},
    };
    const EnvironmentMap env = CLIEnvironment::sanitized(base, home);
    const EnvironmentMap expected{
        {QStringLiteral("anthropic_api_key"), QStringLiteral("lower")},
        {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
        {QStringLiteral("HOME"), home},
        {QStringLiteral("PATH"), CLIResolver::extendedPath(home, QStringLiteral("/usr/bin"))},
        {QStringLiteral("CLAUDE_CODE_DISABLE_CLAUDE_MDS"), QStringLiteral("1")},
        {QStringLiteral("CLAUDE_CODE_DISABLE_AUTO_MEMORY"), QStringLiteral("1")},
        {QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1")},
        {QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1")},
        {QStringLiteral("MAX_THINKING_TOKENS"), QStringLiteral("0")},
        {QStringLiteral("NO_COLOR"), QStringLiteral("1")},
    };
    // Comparing the whole map also catches a variable that was added or left in by mistake.
    EXPECT_EQ(env, expected);

    // Its own HOME wins; without PATH the system folders follow the well-known ones.
    const EnvironmentMap own =
        CLIEnvironment::sanitized({{QStringLiteral("HOME"), QStringLiteral("/home/own")}}, home);
    EXPECT_EQ(own.value(QStringLiteral("HOME")), QStringLiteral("/home/own"));
    // The well-known folders still come from the `home` argument, not from the HOME value kept
    // above.
    EXPECT_EQ(own.value(QStringLiteral("PATH")), CLIResolver::extendedPath(home, std::nullopt));

    // The exact set is pinned, so adding or dropping a removed key must be repeated here.
    EXPECT_EQ(
        CLIEnvironment::removedKeys(),
        (QSet<QString>{QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
                       QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("OPENAI_API_KEY"),
                       QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("CODEX_API_KEY")}));
}
