/*
 * Finds out whether the desktop asks for less motion and keeps the answer current. The constructor
 * either takes the value forced by the environment or starts read, which asks the portal for each
 * entry of settings in turn until one answers. source_ remembers that entry, and settingChanged
 * then follows it alone, through the same reduce function.
 */
#include "ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <qcoro/qcorodbuspendingcall.h>

namespace quorb {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
constexpr int settingsCallTimeoutMs = 3000;

// The settings that carry the wish, most specific first.
struct Setting {
    const char* group;
    const char* key;
    bool (*reduce)(const QVariant&);
};
// The two settings have opposite senses: a reduced-motion of 1 turns this on, and so does an
// enable-animations of false. source_ is an index into this table.
const Setting settings[] = {
    {"org.freedesktop.appearance", "reduced-motion",
     [](const QVariant& v) { return v.toUInt() == 1; }},
    {"org.gnome.desktop.interface", "enable-animations",
     [](const QVariant& v) { return !v.toBool(); }},
};

// Unwraps however many layers there are, so both methods' answers reach reduce in the same form.
QVariant unwrap(QVariant value) {
    // Read answers a variant inside a variant; ReadOne a plain one.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// With these errors another key or method would fare no better, and each further call could cost
// the full timeout again: four calls of 3 seconds make 12.
bool nothingAnswers(const QDBusMessage& reply) {
    const QString error = reply.errorName();
    return error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           error == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           error == QLatin1String("org.freedesktop.DBus.Error.NoServer");
}

} // namespace

ReduceMotion::ReduceMotion(QObject* parent, const QDBusConnection& bus)
    : QObject(parent)
    , bus_(bus) {
    const QByteArray forced = qgetenv("QUORB_REDUCE_MOTION");
    // Any other value, or none, leaves the decision to the portal.
    if (forced == "1" || forced == "0") {
        on_ = forced == "1";
        settled_ = true;
        return;
    }
    read();
}

ReduceMotion& ReduceMotion::shared() {
    // Created with new and not deleted here, so its destructor does not run among the static ones
    // at program exit.
    static ReduceMotion* motion = new ReduceMotion;
    return *motion;
}

void ReduceMotion::set(bool on) {
    // changed is emitted only for a real difference, so a first reading of false is announced by
    // settled alone.
    if (on == on_)
        return;
    on_ = on;
    emit changed(on_);
}

QCoro::Task<void> ReduceMotion::read() {
    QPointer<ReduceMotion> self(this);
    QDBusConnection bus = bus_;
    // Without a connection the reading ends at once, still inside the constructor, so a caller has
    // to check isSettled and not only wait for the signal.
    if (bus.isConnected()) {
        // The slot is found by its signature, which names a type Qt registers only on use.
        qRegisterMetaType<QDBusVariant>();
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    this, SLOT(settingChanged(QString, QString, QDBusVariant)));
        // ReadOne is the current call; portals before version 2 only have Read.
        for (const char* method : {"ReadOne", "Read"}) {
            bool olderPortal = false;
            for (int i = 0; i < int(std::size(settings)); ++i) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    portalService, portalPath, settingsInterface, QString::fromLatin1(method));
                call << QString::fromLatin1(settings[i].group)
                     << QString::fromLatin1(settings[i].key);
                const QDBusMessage reply = co_await bus.asyncCall(call, settingsCallTimeoutMs);
                // The object may have been destroyed during the wait, and every step below uses
                // its members.
                if (!self)
                    co_return;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    source_ = i;
                    set(settings[i].reduce(unwrap(reply.arguments().first())));
                    // Comes after set, so the value is already in place when settled is emitted.
                    settle();
                    co_return;
                }
                if (nothingAnswers(reply)) {
                    settle();
                    co_return;
                }
                // The method itself is missing, so the other key is not tried with it and the next
                // pass uses Read. Other errors, such as a setting the portal does not know, move
                // on to the next key.
                if (reply.errorName() ==
                    QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
                    olderPortal = true;
                    break;
                }
            }
            // The portal knows this method but gave neither setting, so the older one is not
            // tried.
            if (!olderPortal)
                break;
        }
    }
    settle();
}

void ReduceMotion::settle() {
    settled_ = true;
    emit settled();
}

void ReduceMotion::settingChanged(const QString& group, const QString& key,
                                  const QDBusVariant& value) {
    // source_ is -1 until a setting has answered; testing it first ignores earlier changes and
    // keeps the index within the table.
    if (source_ < 0 || group != QLatin1String(settings[source_].group) ||
        key != QLatin1String(settings[source_].key))
        return;
    set(settings[source_].reduce(unwrap(value.variant())));
}

} // namespace quorb
