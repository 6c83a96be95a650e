/*
 * Speaks xcb over the connection Qt already holds. create() probes the extensions once, asks for
 * drag-selection and raw pointer events on the root window, and installs the object as a native
 * event filter. From then on nativeEventFilter() counts drag starts and folds raw input into one
 * deferred callback. The other methods send requests of their own, guided by what create() stored
 * in Connection: pointer() and compositing() wait for a reply, while setInputRegion() and
 * keepOffTaskBar() end by flushing the queue.
 */
#include "X11Desktop.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorb {

// The xcb pointer is borrowed from Qt and must not be disconnected here. create() fills the flags;
// each stays false unless its extension answered, and the methods test them before using it.
struct X11Desktop::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t dndSelection = 0;
    // 0 until compositing() first looks it up.
    xcb_atom_t compositor = 0;
    // The server assigns extension event numbers at run time, so types are compared relative to
    // this base.
    uint8_t fixesEvent = 0;
    // Generic events share one type; this opcode tells XInput's from those of other extensions.
    uint8_t inputOpcode = 0;
    bool rawInput = false;
    bool fixes = false;
    bool shape = false;

    // Costs a round trip. The server creates a name it does not know yet, so 0 means that the
    // request failed.
    xcb_atom_t atom(const char* name) const {
        auto cookie = xcb_intern_atom(xcb, 0, uint16_t(strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(xcb, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        free(reply);
        return value;
    }
};

std::unique_ptr<X11Desktop> X11Desktop::create() {
    // The interface is null on platforms other than xcb, which ends creation here.
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!app || !app->connection())
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->xcb = app->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection->xcb);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return nullptr;
    // The first screen's root, matching the screen 0 selection that compositing() asks about.
    connection->root = screens.data->root;
    connection->dndSelection = connection->atom("XdndSelection");

    if (const auto* fixes = xcb_get_extension_data(connection->xcb, &xcb_xfixes_id);
        fixes && fixes->present) {
        // XFixes requires the version exchange before any other of its requests.
        auto version = xcb_xfixes_query_version_reply(
            connection->xcb, xcb_xfixes_query_version(connection->xcb, 2, 0), nullptr);
        if (version) {
            connection->fixes = true;
            connection->fixesEvent = fixes->first_event;
            xcb_xfixes_select_selection_input(connection->xcb, connection->root,
                                              connection->dndSelection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        }
        free(version);
    }
    // Raw pointer events reach the root window whatever window has the pointer or grabs it:
    // the desktop-wide pointer monitor. Master devices only, so Qt's own selection for all
    // devices on the root window stays as it is.
    if (const auto* input = xcb_get_extension_data(connection->xcb, &xcb_input_id);
        input && input->present) {
        // The request reads the mask words straight after the header, so the two must stay
        // adjacent; the 1 counts 32-bit words.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                 XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                     XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        auto cookie =
            xcb_input_xi_select_events_checked(connection->xcb, connection->root, 1, &select.head);
        // Waits for the server's verdict, so the filter looks for raw events only if the selection
        // was accepted.
        if (xcb_generic_error_t* error = xcb_request_check(connection->xcb, cookie)) {
            free(error);
        } else {
            connection->rawInput = true;
            connection->inputOpcode = input->major_opcode;
        }
    }
    if (const auto* shape = xcb_get_extension_data(connection->xcb, &xcb_shape_id);
        shape && shape->present)
        connection->shape = true;
    xcb_flush(connection->xcb);

    std::unique_ptr<X11Desktop> desktop(new X11Desktop(std::move(connection)));
    qGuiApp->installNativeEventFilter(desktop.get());
    return desktop;
}

X11Desktop::X11Desktop(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11Desktop::~X11Desktop() {
    // Null once the application object is gone, and then there is nothing to remove the filter
    // from.
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

// A round trip per call. Without a reply the result is the default: position (0, 0), button up.
X11Desktop::Pointer X11Desktop::pointer() const {
    Pointer pointer;
    auto* reply = xcb_query_pointer_reply(
        connection_->xcb, xcb_query_pointer(connection_->xcb, connection_->root), nullptr);
    if (reply) {
        pointer.position = QPoint(reply->root_x, reply->root_y);
        pointer.leftDown = reply->mask & XCB_KEY_BUT_MASK_BUTTON_1;
    }
    free(reply);
    return pointer;
}

void X11Desktop::setPointerActivity(std::function<void()> callback) {
    pointerActivity_ = std::move(callback);
}

bool X11Desktop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The mask strips the top bit, which marks events sent by another client.
    if ((event->response_type & 0x7f) == XCB_GE_GENERIC && connection_->rawInput) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension == connection_->inputOpcode &&
            (generic->event_type == XCB_INPUT_RAW_MOTION ||
             generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
             generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE)) {
            // Of 50 motions filtered before the timer fires, the first schedules the call and 49
            // find the flag set.
            if (pointerActivity_ && !activityPending_) {
                activityPending_ = true;
                // With context_ as receiver, destroying this object cancels a pending call.
                QTimer::singleShot(0, &context_, [this] {
                    // Cleared before the callback, so input filtered while it runs can schedule
                    // another call.
                    activityPending_ = false;
                    if (pointerActivity_)
                        pointerActivity_();
                });
            }
            return true; // asked for here only: Qt has no use for them
        }
    }
    if (!connection_->fixes)
        return false;
    if ((event->response_type & 0x7f) == connection_->fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == connection_->dndSelection)
            ++dragChanges_;
    }
    return false;
}

// `whole` alone restores the full shape: an empty region without it sends no rectangles, and every
// click passes through.
void X11Desktop::setInputRegion(QWindow* window, const QRegion& region, bool whole) const {
    if (!window || !connection_->shape)
        return;
    const auto id = xcb_window_t(window->winId());
    if (whole) {
        // No mask means no input shape of its own: the window takes input everywhere again.
        xcb_shape_mask(connection_->xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        // Shapes are in device pixels. At ratio 1.5, a rectangle at x 3 with width 5 becomes x 4
        // (from 4.5) with width 8 (from 7.5).
        const qreal ratio = window->devicePixelRatio();
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& r : region) {
            const QRect d(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                          QSize(qCeil(r.width() * ratio), qCeil(r.height() * ratio)));
            rects.push_back(
                {int16_t(d.x()), int16_t(d.y()), uint16_t(d.width()), uint16_t(d.height())});
        }
        // Rounding can make neighbours overlap, so no order is promised to the server.
        xcb_shape_rectangles(connection_->xcb, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                             XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, uint32_t(rects.size()),
                             rects.data());
    }
    xcb_flush(connection_->xcb);
}

// A compositing manager owns this selection while it runs. The atom is cached, but the owner is
// asked for on each call because it can change.
bool X11Desktop::compositing() const {
    if (!connection_->compositor)
        connection_->compositor = connection_->atom("_NET_WM_CM_S0");
    auto* reply = xcb_get_selection_owner_reply(
        connection_->xcb, xcb_get_selection_owner(connection_->xcb, connection_->compositor),
        nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

void X11Desktop::keepOffTaskBar(QWindow* window) const {
    if (!window)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = connection_->atom("_NET_WM_STATE");
    // In pairs because one state message carries at most two atoms.
    const xcb_atom_t pairs[][2] = {
        {connection_->atom("_NET_WM_STATE_SKIP_TASKBAR"),
         connection_->atom("_NET_WM_STATE_SKIP_PAGER")},
        {connection_->atom("_NET_WM_STATE_STICKY"), connection_->atom("_NET_WM_STATE_ABOVE")},
    };
    if (!window->isVisible()) {
        // Read by the window manager when the window is mapped.
        const xcb_atom_t all[] = {pairs[0][0], pairs[0][1], pairs[1][0], pairs[1][1]};
        // Appending keeps states that are already set.
        xcb_change_property(connection_->xcb, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 4,
                            all);
        xcb_flush(connection_->xcb);
        return;
    }
    // Once a window is mapped, its state is the window manager's to change, so it is asked through
    // the root window: two messages for four states.
    for (const auto& pair : pairs) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = pair[0];
        event.data.data32[2] = pair[1];
        event.data.data32[3] = 1; // from an application
        xcb_send_event(connection_->xcb, 0, connection_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection_->xcb);
}

} // namespace quorb
