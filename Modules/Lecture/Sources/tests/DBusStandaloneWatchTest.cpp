// The standalone application's watch on a real session bus: a second connection plays the
// standalone application, owning the well-known name and quitting through its "quit" action.
#include "DBusStandaloneWatch.h"
#include "AsyncTest.h"
#include "Preferences.h"
#include "TestHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace quorb;
using namespace quorb::lecture;

namespace {

const QString name = QStringLiteral("app.quorb.TembrelTest");

// The standalone application's org.freedesktop.Application object.
class Standalone : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // Takes the connection that owns the name, as a name can only be released by its owner.
    explicit Standalone(QDBusConnection bus)
        : m_bus(std::move(bus)) {}
    QStringList actions;

public Q_SLOTS:
    // Exported as a slot and called over the bus. The parameter types have to match the standard
    // ActivateAction signature, a string, a list of variants and a map, or QtDBus would not find
    // it.
    void ActivateAction(const QString& action, const QVariantList&, const QVariantMap&) {
        actions << action;
        // Giving up the name is how an application's end looks on the bus; the process itself goes
        // on.
        if (action == QStringLiteral("quit"))
            m_bus.unregisterService(name);
    }

private:
    QDBusConnection m_bus;
};

TEST(DBusStandaloneWatch, SeesTheApplicationStartAndAsksItToQuit) {
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("standalone"));
    ASSERT_TRUE(other.isConnected()) << "needs a session bus";

    DBusStandaloneWatch watch(name);
    int changes = 0;
    watch.onChange = [&] { ++changes; };
    EXPECT_FALSE(watch.isRunning());

    Standalone app(other);
    // The object is registered before the name, so whoever sees the name appear can already call
    // it.
    ASSERT_TRUE(other.registerObject(DBusStandaloneWatch::objectPath(name), &app,
                                     QDBusConnection::ExportAllSlots));
    EXPECT_EQ(DBusStandaloneWatch::objectPath(name), "/app/quorb/TembrelTest");
    ASSERT_TRUE(other.registerService(name));
    // The bus reports a new owner asynchronously, so the event loop has to run until the signal
    // arrives.
    ASSERT_TRUE(test::spinUntil([&] { return changes == 1; }));
    EXPECT_TRUE(watch.isRunning());

    watch.quit();
    // The second change is the name being released in answer to the quit action, so this covers
    // the whole way there and back.
    ASSERT_TRUE(test::spinUntil([&] { return changes == 2; }));
    EXPECT_EQ(app.actions, QStringList{"quit"});
    EXPECT_FALSE(watch.isRunning());
    QDBusConnection::disconnectFromBus(QStringLiteral("standalone"));
}

TEST(DBusStandaloneWatch, TheNameIsASettingWithTheIdentifierAsDefault) {
    test::TestHome::reset();
    Preferences defaults;
    // The last two rows are not valid bus names: one has spaces and the other lacks the dot that a
    // well-known name needs. Both fall back to the default.
    const struct {
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {std::nullopt, "app.quorb.Tembrel"},
        {QStringLiteral("org.example.Lectures"), "org.example.Lectures"},
        {QStringLiteral("not a bus name"), "app.quorb.Tembrel"},
        {QStringLiteral("single"), "app.quorb.Tembrel"},
    };
    for (const auto& c : cases) {
        // Clears what the previous row stored, so a row without a value really starts without one.
        defaults.remove(DBusStandaloneWatch::nameKey);
        if (c.stored)
            defaults.setValue(DBusStandaloneWatch::nameKey, *c.stored);
        EXPECT_EQ(DBusStandaloneWatch::configuredName(), c.expected);
    }
}

// A bad name is replaced by the default as a whole, not repaired by cutting off the line break.
TEST(DBusStandaloneWatch, ANameIsValidOnlyAsAWhole) {
    // "$" alone would let a final line break through.
    EXPECT_EQ(DBusStandaloneWatch(QStringLiteral("org.example.Lectures\n")).name(),
              DBusStandaloneWatch::defaultName());
    EXPECT_EQ(DBusStandaloneWatch(QStringLiteral("org.example.Lectures")).name(),
              QStringLiteral("org.example.Lectures"));
}

} // namespace

#include "DBusStandaloneWatchTest.moc"
