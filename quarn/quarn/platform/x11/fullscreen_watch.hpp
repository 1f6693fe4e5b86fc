#pragma once
// Watches a window's state as the window manager keeps it (_NET_WM_STATE) and tells its
// observers when the window enters full screen and when it leaves it.

#include <xcb/xcb.h>

#include <functional>
#include <optional>
#include <vector>

namespace quarn::platform::x11 {

class FullScreenWatch {
  public:
    enum class Change { Entered, Left };

    // Starts watching `window` on `conn`: `on_enter` runs when _NET_WM_STATE_FULLSCREEN comes
    // into the window's state, `on_leave` when it goes. None when the window's property changes
    // can't be watched. The state the window has now counts as the starting point.
    static std::optional<FullScreenWatch> watch(xcb_connection_t* conn, xcb_window_t window,
                                                std::function<void()> on_enter,
                                                std::function<void()> on_leave);

    // Looks at one event of the connection; a change of the watched window's state reaches the
    // observers. True when the event was that window's state.
    bool handle(const xcb_generic_event_t* event);

    // Observers registered: entering, then leaving. An observer whose registration failed (no
    // atom for its state) is left out.
    std::size_t observers() const { return observers_.size(); }
    bool full_screen() const { return full_; }

  private:
    struct Observer {
        Change change;
        std::function<void()> run;
    };
    FullScreenWatch() = default;
    void add_observers(std::function<void()> on_enter, std::function<void()> on_leave);
    bool read_full_screen() const;

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t fullscreen_ = XCB_ATOM_NONE;
    std::vector<Observer> observers_;
    bool full_ = false;
};

} // namespace quarn::platform::x11
