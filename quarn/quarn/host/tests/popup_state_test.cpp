// What the window adapter tells the tooling and the window of the runtime's state: the front
// pop-up menu (the menu, where it is anchored, whether it is open, how many wait behind it), and
// whether a font choice changed anything.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quarn/quarn/host/runtime_adapter.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::host {
namespace {

using runtime::testing::Calls;

void queue(runtime::RuntimeCore& rt, popup_menu::PopupAnchor anchor) {
    rt.popups.push_back(base::make_rc<popup_menu::Request>(
        popup_menu::Request{popup_menu::PopupMenu().item("a", "A"), std::move(anchor), nullptr, nullptr}));
}

TEST(PopupState, TheFrontMenuWithItsAnchorAndTheQueueBehindIt) {
    auto rt = runtime::testing::make_runtime(
        [](const Calls&) { return el::col().key("root").width(400).height(300); });
    RuntimeAdapter<Calls> host(*rt, {});
    EXPECT_EQ(host.window_state().popup_menu, std::nullopt) << "no JSON for an empty queue";

    const std::string menu = R"({"items":[{"checked":false,"enabled":true,"id":"a","title":"A"}])";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        popup_menu::PopupAnchor front;
        std::string anchor;
    };
    const Case cases[] = {
        {"a point", popup_menu::PopupAnchor::at(10, 20), R"({"x":10.0,"y":20.0})"},
        {"a key", popup_menu::PopupAnchor::from("root/go"), R"({"key":"root/go"})"},
        {"a point with no number form", popup_menu::PopupAnchor::at(nan, INFINITY), R"({"x":null,"y":null})"},
    };
    for (const Case& c : cases) {
        rt->core().popups.clear();
        queue(rt->core(), c.front);
        queue(rt->core(), popup_menu::PopupAnchor::from("next"));
        EXPECT_EQ(host.window_state().popup_menu,
                  menu + R"(,"anchor":)" + c.anchor + R"(,"open":false,"queued":1})")
            << c.name;
    }
}

// Not pop-up state, but the same window adapter: with no new font choice made anywhere in the
// process, following it changes nothing and asks for no rebuild.
TEST(FontChoice, AnUnchangedChoiceIsNoChange) {
    auto rt = runtime::testing::make_runtime(
        [](const Calls&) { return el::col().key("root").width(400).height(300).child(el::text("words")); });
    RuntimeAdapter<Calls> host(*rt, {});
    rt->frame(0);
    rt->core().state_changed = false;
    EXPECT_FALSE(host.follow_fonts());
    EXPECT_FALSE(rt->core().state_changed);
}

} // namespace
} // namespace quarn::host
