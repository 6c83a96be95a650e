/*
 * One table drives both path rules: locate() turns the executable's folder into the application's
 * folder, and isBundle() then judges that result.
 */
#include "AppBundle.h"

#include <gtest/gtest.h>

using namespace quorb;

TEST(AppBundle, FolderOfTheExecutable) {
    struct Case {
        const char* executableFolder;
        const char* folder;
        bool bundle;
    };
    // Near misses mark the limits: a trailing slash is ignored, ".apps" and ".APP" are no bundles,
    // and "bin" is stripped where "libexec" stays.
    const Case cases[] = {
        {"/home/u/Applications/quorb.app/bin", "/home/u/Applications/quorb.app", true},
        {"/home/u/Applications/quorb.app/bin/", "/home/u/Applications/quorb.app", true},
        {"/tmp/x/quorb (old).app/bin", "/tmp/x/quorb (old).app", true},
        {"/usr/bin", "/usr", false},
        {"/src/quorb/build/App", "/src/quorb/build/App", false},
        {"/opt/quorb.app", "/opt/quorb.app", true},
        {"/opt/quorb.apps/bin", "/opt/quorb.apps", false},
        {"/opt/quorb.APP/bin", "/opt/quorb.APP", false},
        {"/opt/quorb.app/libexec", "/opt/quorb.app/libexec", false},
    };
    for (const Case& c : cases) {
        const QString folder = AppBundle::locate(QString::fromUtf8(c.executableFolder));
        EXPECT_EQ(folder, QString::fromUtf8(c.folder)) << c.executableFolder;
        EXPECT_EQ(AppBundle::isBundle(folder), c.bundle) << c.executableFolder;
    }
}
