#include "SecretPrompts.h"

#include <QMutex>
#include <QSet>

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <cstring>
#include <utility>

namespace quorb::SecretPrompts {

namespace {

constexpr auto promptInterface = "org.freedesktop.Secret.Prompt";

struct Noted {
    QMutex lock;
    QSet<QByteArray> open; // the prompts asked to show and not answered yet, by object path
    int begun = 0;
    QString dismissedBy;
    std::function<void()> changed;
};

Noted& noted() {
    static Noted instance;
    return instance;
}

// Runs on the bus library's own thread for every message the connection sends or receives:
// only reads, and lets every message pass.
GDBusMessage* note(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (g_strcmp0(g_dbus_message_get_interface(message), promptInterface) != 0)
        return message;
    const char* path = g_dbus_message_get_path(message);
    const char* member = g_dbus_message_get_member(message);
    if (!path || !member)
        return message;
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    Noted& n = noted();
    std::function<void()> changed;
    if (!incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        std::strcmp(member, "Prompt") == 0) {
        const QMutexLocker locked(&n.lock);
        n.open.insert(QByteArray(path));
        ++n.begun;
        changed = n.changed;
    } else if (incoming && type == G_DBUS_MESSAGE_TYPE_SIGNAL &&
               std::strcmp(member, "Completed") == 0) {
        // "dismissed" comes first, whatever type the result after it has.
        GVariant* body = g_dbus_message_get_body(message);
        gboolean dismissed = FALSE;
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(bv)")))
            g_variant_get_child(body, 0, "b", &dismissed);
        const QMutexLocker locked(&n.lock);
        // Only an answer to a prompt of ours: another client's prompts are none of our business.
        if (n.open.remove(QByteArray(path)) && dismissed) {
            n.dismissedBy = QString::fromUtf8(g_dbus_message_get_sender(message));
            changed = n.changed;
        }
    }
    if (changed)
        changed();
    return message;
}

} // namespace

bool watch(std::function<void()> changed) {
    static GDBusConnection* bus = nullptr;
    if (bus)
        return true;
    {
        Noted& n = noted();
        const QMutexLocker locked(&n.lock);
        n.changed = std::move(changed);
    }
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // Held for the life of the process, so the library shares this very connection.
    g_dbus_connection_add_filter(bus, note, nullptr, nullptr);
    return true;
}

int begun() {
    Noted& n = noted();
    const QMutexLocker locked(&n.lock);
    return n.begun;
}

QString dismissedBy() {
    Noted& n = noted();
    const QMutexLocker locked(&n.lock);
    return n.dismissedBy;
}

} // namespace quorb::SecretPrompts
