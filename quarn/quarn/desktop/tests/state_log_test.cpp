// The window-state log: an entry when a window first shows up and whenever its place,
// visibility or focus changes, nothing for a frame where nothing did.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "placed_window.hpp"
#include "quarn/quarn/desktop/state_log.hpp"

namespace {

using namespace quarn;
using desktop::Rect;
using desktop_fixture::Placed;

// "key@t x,y wxh" and the flags, one text per entry.
std::vector<std::string> taken(desktop::SharedStateLog& shared) {
    std::vector<std::string> out;
    for (const desktop::WindowStateEntry& e : shared.entries) {
        char line[160];
        std::snprintf(line, sizeof line, "%s@%g %g,%g %gx%g%s%s", e.key.c_str(), e.t, double(e.x),
                      double(e.y), double(e.width), double(e.height), e.visible ? " visible" : "",
                      e.focused ? " focused" : "");
        out.push_back(line);
    }
    // Emptying the shared entries makes each expectation below see only what was recorded since
    // the one before.
    shared.entries.clear();
    return out;
}

TEST(WindowStateLog, LogsWhatChangedInListOrder) {
    auto owned_main = std::make_unique<Placed>("main", Rect{100, 50, 400, 300});
    auto owned_palette = std::make_unique<Placed>("palette", Rect{0, 0, 100, 80}, false);
    // Taken before the pointers are moved into the list. The stack then owns the same objects, so
    // these stay valid as long as it lives and let the test change windows between records.
    Placed* main = owned_main.get();
    Placed* palette = owned_palette.get();
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    list.push_back(std::move(owned_main));
    list.push_back(std::move(owned_palette));
    list.push_back(std::make_unique<Placed>("inspector", Rect{600, 50, 200, 300}));
    desktop::WindowStack stack(std::move(list), {100, 0}, 2);
    auto shared = std::make_shared<desktop::SharedStateLog>();
    desktop::WindowStateLog log(shared);

    // The first record has an entry for every window, the hidden palette too. Places are in output
    // points: with the origin at x 100, the main window's 100 becomes 0.
    log.record(stack, 0);
    EXPECT_EQ(taken(*shared),
              (std::vector<std::string>{"main@0 0,50 400x300 visible", "palette@0 -100,0 100x80",
                                        "inspector@0 500,50 200x300 visible focused"}));
    log.record(stack, 1.0 / 60);
    EXPECT_EQ(taken(*shared), std::vector<std::string>{}) << "nothing changed";

    palette->show(true);
    main->move_to({110, 50, 400, 300});
    // Raising main puts it on top of the stacking order, yet the entries still come in list order.
    // The inspector neither moved nor hid; it is logged for its lost focus alone.
    desktop::raise_and_focus(stack, 0, true, true);
    log.record(stack, 0.5);
    EXPECT_EQ(taken(*shared), (std::vector<std::string>{"main@0.5 10,50 400x300 visible focused",
                                                        "palette@0.5 -100,0 100x80 visible",
                                                        "inspector@0.5 500,50 200x300 visible"}))
        << "the window that lost the focus too";

    // Main had the focus, so it is the one window whose state changes when the application turns
    // inactive.
    stack.active = false;
    log.record(stack, 1);
    EXPECT_EQ(taken(*shared), (std::vector<std::string>{"main@1 10,50 400x300 visible"}));
}

} // namespace
