#include "ReduceMotion.h"

#include "AsyncTest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace quorb;

namespace {

// A settings portal on the session bus, on a connection of its own, under a name of its own so
// that tests running side by side do not meet.
class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit Portal(bool hasReadOne)
        : hasReadOne_(hasReadOne)
        , connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName()))
        , service_(
              QStringLiteral("org.quorb.test.Portal%1").arg(QCoreApplication::applicationPid())) {
        connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals);
        registered_ = connection_.registerService(service_);
    }
    ~Portal() override {
        connection_.unregisterService(service_);
        QDBusConnection::disconnectFromBus(connectionName());
    }

    bool registered() const { return registered_; }
    const QString& service() const { return service_; }
    void set(const QString& group, const QString& key, const QVariant& value) {
        values_[group + QLatin1Char('/') + key] = value;
    }
    void change(const QString& group, const QString& key, const QVariant& value) {
        set(group, key, value);
        emit SettingChanged(group, key, QDBusVariant(value));
    }
    int calls = 0;

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        ++calls;
        if (!hasReadOne_) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        return value(group, key);
    }
    // The older call answers a variant inside a variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        ++calls;
        const QDBusVariant inner = value(group, key);
        return QDBusVariant(QVariant::fromValue(inner));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    static QString connectionName() { return QStringLiteral("portal"); }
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
    QString service_;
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
        ReduceMotion motion(nullptr, QStringLiteral("org.quorb.test.Nobody"));
        EXPECT_TRUE(motion.isSettled());
        EXPECT_EQ(motion.isOn(), QByteArray(value) == "1");
    }
    qunsetenv("QUORB_REDUCE_MOTION");
}

TEST(ReduceMotion, OffWhenNothingAnswers) {
    qunsetenv("QUORB_REDUCE_MOTION");
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ReduceMotion motion(nullptr, QStringLiteral("org.quorb.test.Nobody"));
    ASSERT_TRUE(settle(motion));
    EXPECT_FALSE(motion.isOn());
}

TEST(ReduceMotion, ReadsThePortalsSettings) {
    qunsetenv("QUORB_REDUCE_MOTION");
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
        Portal portal(c.hasReadOne);
        ASSERT_TRUE(portal.registered());
        portal.set(c.group, c.key, c.value);
        ReduceMotion motion(nullptr, portal.service());
        ASSERT_TRUE(settle(motion));
        EXPECT_EQ(motion.isOn(), c.expected);
        EXPECT_GT(portal.calls, 0);
    }
}

TEST(ReduceMotion, FollowsChangesOfTheSettingItRead) {
    qunsetenv("QUORB_REDUCE_MOTION");
    Portal portal(true);
    ASSERT_TRUE(portal.registered());
    portal.set(gnome, QStringLiteral("enable-animations"), true);
    ReduceMotion motion(nullptr, portal.service());
    ASSERT_TRUE(settle(motion));
    ASSERT_FALSE(motion.isOn());
    QSignalSpy changed(&motion, &ReduceMotion::changed);

    // Another setting changing tells nothing.
    portal.change(appearance, QStringLiteral("color-scheme"), 1u);
    portal.change(gnome, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return changed.count() > 0; }));
    EXPECT_TRUE(motion.isOn());
    portal.change(gnome, QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(quorb::test::spinUntil([&] { return changed.count() > 1; }));
    EXPECT_FALSE(motion.isOn());
    EXPECT_EQ(changed.count(), 2);
}

#include "ReduceMotionTest.moc"
