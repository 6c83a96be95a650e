#include "ReduceMotion.h"

#include "AsyncTest.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace quorb;
using quorb::test::PrivateBus;

namespace {

// A settings portal on a bus connection of its own.
class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    Portal(QDBusConnection connection, bool hasReadOne)
        : hasReadOne_(hasReadOne)
        , connection_(connection) {
        // The object goes on the bus before the service name, so a caller that sees the name finds
        // the object there. Exporting slots makes ReadOne and Read callable; exporting signals
        // sends SettingChanged out.
        connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals);
        registered_ = connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    bool registered() const { return registered_; }
    // Stores without a signal, for values that must be there before the first read.
    void set(const QString& group, const QString& key, const QVariant& value) {
        values_[group + QLatin1Char('/') + key] = value;
    }
    // Stores before it signals, so a read made in answer to the signal gets the new value.
    void change(const QString& group, const QString& key, const QVariant& value) {
        set(group, key, value);
        emit SettingChanged(group, key, QDBusVariant(value));
    }
    // Counts refused and failed reads too.
    int calls = 0;

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        ++calls;
        // Plays a portal that knows only Read. Once an error reply is sent, Qt drops the slot's
        // return value, so the empty one never reaches the caller.
        if (!hasReadOne_) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        return value(group, key);
    }
    // The older call answers a variant inside a variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        ++calls;
        // For a missing setting, `value` has already sent the error and the wrapped empty variant
        // is dropped.
        const QDBusVariant inner = value(group, key);
        return QDBusVariant(QVariant::fromValue(inner));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusVariant value(const QString& group, const QString& key) {
        const auto found = values_.find(group + QLatin1Char('/') + key);
        if (found == values_.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(*found);
    }

    bool hasReadOne_;
    QDBusConnection connection_;
    bool registered_ = false;
    QMap<QString, QVariant> values_;
};

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnome = QStringLiteral("org.gnome.desktop.interface");

bool settle(ReduceMotion& motion) {
    return quorb::test::spinUntil([&] { return motion.isSettled(); });
}

} // namespace

TEST(ReduceMotion, EnvironmentOverridesTheDesktop) {
    for (const char* value : {"1", "0"}) {
        qputenv("QUORB_REDUCE_MOTION", value);
        PrivateBus bus;
        ASSERT_TRUE(bus.isUp());
        Portal portal(bus.connect(), true);
        // The portal says the opposite of the variable: for "1" it holds 0, for "0" it holds 1. A
        // result taken from the portal would fail the last check.
        portal.set(appearance, QStringLiteral("reduced-motion"),
                   QByteArray(value) == "1" ? 0u : 1u);
        ReduceMotion motion(nullptr, bus.connect());
        // Checked without spinning: with the variable set, the answer must stand as soon as the
        // object is built.
        EXPECT_TRUE(motion.isSettled());
        EXPECT_EQ(motion.isOn(), QByteArray(value) == "1");
    }
    qunsetenv("QUORB_REDUCE_MOTION");
}

TEST(ReduceMotion, OffWhenNothingAnswers) {
    // The environment belongs to the whole process; a value left in it would decide the result in
    // place of the bus.
    qunsetenv("QUORB_REDUCE_MOTION");
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    ReduceMotion motion(nullptr, bus.connect());
    ASSERT_TRUE(settle(motion));
    EXPECT_FALSE(motion.isOn());
}

TEST(ReduceMotion, ReadsThePortalsSettings) {
    qunsetenv("QUORB_REDUCE_MOTION");
    // `enable-animations` reads inverted: false expects reduced motion on. The older portal rows
    // refuse ReadOne, so their value can only arrive through Read.
    const struct {
        const char* name;
        bool hasReadOne;
        QString group, key;
        QVariant value;
        bool expected;
    } cases[] = {
        {"reduced-motion 1", true, appearance, QStringLiteral("reduced-motion"), QVariant(1u),
         true},
        {"reduced-motion 0", true, appearance, QStringLiteral("reduced-motion"), QVariant(0u),
         false},
        {"animations off", true, gnome, QStringLiteral("enable-animations"), QVariant(false), true},
        {"animations on", true, gnome, QStringLiteral("enable-animations"), QVariant(true), false},
        {"older portal", false, appearance, QStringLiteral("reduced-motion"), QVariant(1u), true},
        {"older portal, animations off", false, gnome, QStringLiteral("enable-animations"),
         QVariant(false), true},
        {"neither setting", true, QStringLiteral("org.example"), QStringLiteral("x"), QVariant(1u),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bus for each row, so no service name or value carries over from the row before.
        PrivateBus bus;
        ASSERT_TRUE(bus.isUp());
        Portal portal(bus.connect(), c.hasReadOne);
        ASSERT_TRUE(portal.registered());
        portal.set(c.group, c.key, c.value);
        ReduceMotion motion(nullptr, bus.connect());
        ASSERT_TRUE(settle(motion));
        EXPECT_EQ(motion.isOn(), c.expected);
        // Off is also the result when nothing answers, so rows that expect false need proof that
        // the portal was asked.
        EXPECT_GT(portal.calls, 0);
    }
}

TEST(ReduceMotion, FollowsChangesOfTheSettingItRead) {
    qunsetenv("QUORB_REDUCE_MOTION");
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    Portal portal(bus.connect(), true);
    ASSERT_TRUE(portal.registered());
    portal.set(gnome, QStringLiteral("enable-animations"), true);
    ReduceMotion motion(nullptr, bus.connect());
    ASSERT_TRUE(settle(motion));
    ASSERT_FALSE(motion.isOn());
    // Made after settling, so only later changes count.
    QSignalSpy changed(&motion, &ReduceMotion::changed);

    // Another setting changing tells nothing.
    portal.change(appearance, QStringLiteral("color-scheme"), 1u);
    portal.change(gnome, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(motion.isOn());
    portal.change(gnome, QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return changed.count() > 1; }));
    EXPECT_FALSE(motion.isOn());
    // Three settings changed but two signals came: one for animations off, one for on, none for
    // the colour scheme.
    EXPECT_EQ(changed.count(), 2);
}

#include "ReduceMotionTest.moc"
