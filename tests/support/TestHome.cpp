/*
 * Keeps one temporary folder for the process and aims HOME and the XDG variables at it. install()
 * creates the folder, and a test listener calls reset() before each test to empty it and lay it
 * out again. Without an installed home, path() is empty and reset() does nothing.
 */
#include "TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorb::test {

namespace {
// The static owner deletes the folder when the process's statics are destroyed.
std::unique_ptr<QTemporaryDir>& home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void layOut(const QString& root) {
    const auto set = [&](const char* name, const QString& sub) {
        const QString path = root + sub;
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
    };
    qputenv("HOME", root.toUtf8());
    set("XDG_DATA_HOME", QStringLiteral("/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    set("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    set("XDG_STATE_HOME", QStringLiteral("/.local/state"));
    QDir().mkpath(root + QStringLiteral("/Documents"));
    qputenv("XDG_DOCUMENTS_DIR", (root + QStringLiteral("/Documents")).toUtf8());
}
class FreshHome : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { TestHome::reset(); }
};
} // namespace

void TestHome::resetBeforeEachTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
}

void TestHome::install() {
    // A second call keeps the existing folder, so paths already handed out stay valid.
    if (home())
        return;
    home() =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorb-test-XXXXXX"));
    layOut(home()->path());
}

QString TestHome::path() {
    return home() ? home()->path() : QString();
}

void TestHome::reset() {
    if (!home())
        return;
    QDir dir(home()->path());
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(entry);
        // A link to a folder goes to the else branch: the link itself is removed, and what it
        // points at stays untouched.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    // The loop removed the standard folders as well, so they are made anew and the variables set
    // again, in case a test changed them.
    layOut(home()->path());
}

} // namespace quorb::test
