// A real window's state set and cleared from another client, as a window manager does: the
// watch sees it enter full screen, then leave it. Run under Xvfb.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quarn/quarn/platform/x11/fullscreen_watch.hpp"

namespace fullscreen_watch_test {

using quarn::platform::x11::FullScreenWatch;

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Sets the window's state from the other client, as the window manager would.
void set_state(xcb_connection_t* wm, xcb_window_t w, const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, w, atom(wm, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        std::uint32_t(atoms.size()), atoms.data());
    xcb_flush(wm);
}

// Feeds the window's events to the watch until `seen` holds `count` changes or `wait` passes.
void pump(xcb_connection_t* c, FullScreenWatch& watch, const std::vector<std::string>& seen,
          std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (seen.size() < count && std::chrono::steady_clock::now() < until) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_poll_for_event(c), &std::free);
        if (e)
            watch.handle(e.get());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(FullScreenWatch, SeesTheWindowEnterThenLeaveFullScreen) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_connection_t* wm = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c) || xcb_connection_has_error(wm)) << "no X display";
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, w);
    xcb_flush(c);

    std::vector<std::string> seen;
    auto watch = FullScreenWatch::watch(
        c, w, [&] { seen.push_back("enter"); }, [&] { seen.push_back("leave"); });
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->observers(), 2u);
    EXPECT_FALSE(watch->full_screen());

    const xcb_atom_t full = atom(wm, "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t above = atom(wm, "_NET_WM_STATE_ABOVE");
    set_state(wm, w, {above, full});
    pump(c, *watch, seen, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"enter"});
    EXPECT_TRUE(watch->full_screen());
    // Another state changing while full screen tells nobody.
    set_state(wm, w, {full});
    set_state(wm, w, {above});
    pump(c, *watch, seen, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"enter", "leave"}));
    xcb_delete_property(wm, w, atom(wm, "_NET_WM_STATE"));
    xcb_flush(wm);
    pump(c, *watch, seen, 3, std::chrono::milliseconds(300));
    EXPECT_EQ(seen.size(), 2u) << "the state going away while not full screen is no change";

    xcb_disconnect(wm);
    xcb_disconnect(c);
}

} // namespace fullscreen_watch_test
