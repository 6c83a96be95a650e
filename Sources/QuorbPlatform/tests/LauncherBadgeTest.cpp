/*
 * Checks what a dock hears from LauncherBadge over a private bus, and when InstallLocation accepts
 * a folder as installed. The first test records the signals and compares them in order with a
 * table; the second builds a temporary prefix and asks before and after the desktop file appears.
 */
#include "LauncherBadge.h"
#include "AsyncTest.h"
#include "InstallLocation.h"
#include "PrivateBus.h"

#include <QDBusArgument>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorb;
using quorb::test::BusSignalRecorder;
using quorb::test::PrivateBus;
using quorb::test::spinUntil;

TEST(LauncherBadgeTest, SendsTheCountAndHidesItAtZero) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    BusSignalRecorder dock;
    // Listening starts before the badge sends, because the bus does not keep signals for late
    // listeners.
    ASSERT_TRUE(dock.listen(bus.connect(), {}, {},
                            QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update")));
    LauncherBadge badge(bus.connect());
    badge.show(5);
    badge.show(0);
    badge.show(-3);
    ASSERT_TRUE(spinUntil([&] { return dock.messages.size() == 3; }));

    struct Expected {
        qint64 count;
        bool visible;
    };
    // The -3 is sent as 0 and hidden, just like a real zero.
    const Expected expected[] = {{5, true}, {0, false}, {0, false}};
    for (int i = 0; i < 3; ++i) {
        const auto args = dock.messages[i].arguments();
        ASSERT_EQ(args.size(), 2);
        EXPECT_EQ(args[0].toString(), QStringLiteral("application://app.quorb.Quorb.desktop"));
        const QVariantMap properties = qdbus_cast<QVariantMap>(args[1]);
        EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), expected[i].count);
        EXPECT_EQ(properties.value(QStringLiteral("count-visible")).toBool(), expected[i].visible);
    }
}

TEST(InstallLocationTest, NeedsBinBesideTheDesktopFile) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("share/applications")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("build/App")));
    const QString desktop = InstallLocation::desktopFile();
    EXPECT_EQ(desktop, QStringLiteral("app.quorb.Quorb.desktop"));

    // The folders are all in place, so the missing desktop file alone decides.
    EXPECT_FALSE(InstallLocation::contains(root.filePath(QStringLiteral("bin")), desktop));
    QFile file(root.filePath(QStringLiteral("share/applications/") + desktop));
    // An empty file is enough: its presence counts, not its content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(InstallLocation::contains(root.filePath(QStringLiteral("bin")), desktop));
    // Same prefix and same desktop file, but this folder is not the bin beside share.
    EXPECT_FALSE(InstallLocation::contains(root.filePath(QStringLiteral("build/App")), desktop));
    EXPECT_FALSE(InstallLocation::contains(QString(), desktop));
    // The test executable runs from its build folder.
    EXPECT_FALSE(InstallLocation::current());
}
