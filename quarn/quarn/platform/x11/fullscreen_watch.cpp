/*
 * Tracks one window's full-screen state through its _NET_WM_STATE property. Watching starts by
 * interning the atoms, adding property changes to the connection's event mask for the window and
 * reading the current state as a baseline. The owner then passes connection events to handle,
 * which reads the property again and runs the matching observers only when the result differs from
 * the stored flag.
 */
#include "quarn/quarn/platform/x11/fullscreen_watch.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace quarn::platform::x11 {

namespace {

// Waits for the server's answer. The 0 lets the server create a name it does not know yet, so
// XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t interned(xcb_connection_t* conn, std::string_view name) {
    const auto cookie = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(conn, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

std::optional<FullScreenWatch> FullScreenWatch::watch(xcb_connection_t* conn, xcb_window_t window,
                                                      std::function<void()> on_enter,
                                                      std::function<void()> on_leave) {
    FullScreenWatch w;
    w.conn_ = conn;
    w.window_ = window;
    w.state_ = interned(conn, "_NET_WM_STATE");
    w.fullscreen_ = interned(conn, "_NET_WM_STATE_FULLSCREEN");
    if (w.state_ == XCB_ATOM_NONE)
        return std::nullopt;
    // Other clients of this connection may watch the window too: add to its event mask.
    const auto cookie = xcb_get_window_attributes(conn, window);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
        xcb_get_window_attributes_reply(conn, cookie, nullptr), &std::free);
    if (!attrs)
        return std::nullopt;
    // Setting the event mask replaces this client's old one, so the bits already selected are
    // carried over.
    const std::uint32_t mask = attrs->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(conn,
                              xcb_change_window_attributes_checked(conn, window, XCB_CW_EVENT_MASK, &mask)),
            &std::free);
        error)
        return std::nullopt;
    w.add_observers(std::move(on_enter), std::move(on_leave));
    // Read only after property events are selected: a change in between still sends an event,
    // whereas reading first could miss it.
    w.full_ = w.read_full_screen();
    return w;
}

void FullScreenWatch::add_observers(std::function<void()> on_enter, std::function<void()> on_leave) {
    if (fullscreen_ == XCB_ATOM_NONE)
        return;
    observers_.push_back({Change::Entered, std::move(on_enter)});
    observers_.push_back({Change::Left, std::move(on_leave)});
}

bool FullScreenWatch::read_full_screen() const {
    const auto cookie = xcb_get_property(conn_, 0, window_, state_, XCB_ATOM_ATOM, 0, 64);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(conn_, cookie, nullptr), &std::free);
    // A window without the property answers with format 0, which counts as not full screen.
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == fullscreen_)
            return true;
    return false;
}

bool FullScreenWatch::handle(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (e->window != window_ || e->atom != state_)
        return false;
    // A deleted property holds no states, so the round trip is skipped.
    const bool full = e->state == XCB_PROPERTY_NEW_VALUE && read_full_screen();
    // Other states share this property, so a change among them ends here without running
    // observers.
    if (full == full_)
        return true;
    // Stored before the observers run, so full_screen() already gives them the new state.
    full_ = full;
    const Change change = full ? Change::Entered : Change::Left;
    for (const Observer& o : observers_)
        if (o.change == change && o.run)
            o.run();
    return true;
}

} // namespace quarn::platform::x11
