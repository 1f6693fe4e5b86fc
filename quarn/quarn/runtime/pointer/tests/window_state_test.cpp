// The window's activation against a real runtime: what a change of key status queues and in
// which order, what a repeated report still resets, and when `WindowFocus` is worth queueing.

#include "quarn/quarn/runtime/pointer/window_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::pointer {
namespace {

using testing::Calls;

// A hover-aware box at the top; version 1 gives the root a window-focus handler.
el::El view(const Calls& c) {
    el::El root = el::col().key("root").width(400).height(300).child(
        el::el().key("hov").width(100).height(40).on_hover<Calls>([](Calls& s, bool in, el_tx::Tx&) {
            s.lines.push_back(std::string("hover ") + (in ? "in" : "out"));
        }));
    if (c.version == 1)
        root = std::move(root).on_window_focus<Calls>([](Calls& s, bool on, el_tx::Tx&) {
            s.lines.push_back(std::string("window ") + (on ? "on" : "off"));
        });
    return root;
}

// The queued actions, named.
std::vector<std::string> queued(const RuntimeCore& rt) {
    std::vector<std::string> out;
    for (const auto& e : rt.actions.entries()) {
        if (const auto* f = std::get_if<action::WindowFocus>(&e.action))
            out.push_back(std::string("focus ") + (f->active ? "on" : "off"));
        else if (const auto* k = std::get_if<action::KeyInput>(&e.action))
            out.push_back(!k->entry && k->change.kind == modifier_keys::ModifierChange::Kind::Clear
                              ? "modifiers cleared"
                              : "key");
        else if (const auto* h = std::get_if<action::Hover>(&e.action))
            out.push_back(h->key + (h->entered ? " entered" : " left"));
        else
            out.push_back("kind " + std::to_string(action::kind_of(e.action)));
    }
    return out;
}

struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view);
    RuntimeCore& rt = r->core();
    Activation activation;
    std::vector<std::string> hooks;
    bool report(bool active) {
        return set_window_active(rt, activation, active,
                                 [this](bool on) { hooks.push_back(on ? "hook on" : "hook off"); });
    }
    void drain() {
        testing::frame(*r);
        r->set_state([](Calls& s) { s.lines.clear(); });
        testing::frame(*r);
        hooks.clear();
    }
};

TEST(WindowActivation, LosingKeyStatusEndsWhatInputWasDoingOnceAndARepeatOnlyResetsClicksAndTheWheel) {
    Fixture f;
    f.report(true);
    pointer::on_pointer_moved(f.rt, true, 10, 10);
    f.drain();
    ASSERT_EQ(f.rt.pointer.hover.hovered, std::vector<std::string>{"root/hov"});
    f.rt.keyboard.keys.modifiers.set(quarn::keys::Modifier::Shift);
    f.rt.scroll.wheel.key = "root/hov";
    f.rt.scroll.wheel.axis = scroll::AXIS_VERTICAL;
    f.rt.scroll.wheel.active = true;
    const std::uint64_t gesture = f.rt.scroll.wheel.gesture;

    EXPECT_TRUE(f.report(false));
    EXPECT_EQ(f.hooks, std::vector<std::string>{"hook off"});
    // The hook asked for a rebuild, so the root hears of the change whether it listens or not.
    EXPECT_EQ(queued(f.rt), (std::vector<std::string>{"focus off", "modifiers cleared", "root/hov left"}));
    EXPECT_FALSE(f.rt.keyboard.keys.modifiers.shift());
    EXPECT_TRUE(f.rt.pointer.hover.hovered.empty());
    EXPECT_FALSE(f.rt.scroll.wheel.key);
    EXPECT_EQ(f.rt.scroll.wheel.axis, scroll::AXIS_UNDECIDED);
    EXPECT_FALSE(f.rt.scroll.wheel.active);
    EXPECT_EQ(f.rt.scroll.wheel.gesture, gesture + 1);
    f.drain();
    // The pointer stays where it was: nothing is hovered again until it moves.
    EXPECT_TRUE(f.rt.pointer.hover.hovered.empty());

    // The same report again: nothing for the program, only the click series and the wheel.
    f.rt.scroll.wheel.key = "root/hov";
    f.rt.scroll.wheel.active = true;
    f.rt.pointer.input_click.last = input_click::LastPress{};
    f.report(false);
    EXPECT_TRUE(f.hooks.empty());
    EXPECT_EQ(queued(f.rt), std::vector<std::string>{});
    EXPECT_FALSE(f.rt.pointer.input_click.last);
    EXPECT_FALSE(f.rt.scroll.wheel.key);
    EXPECT_EQ(f.rt.scroll.wheel.gesture, gesture + 2);

    // Active again, then inactive: the clean-up runs for this loss too. The pointer never
    // left, so the element was hovered again meanwhile.
    f.report(true);
    f.drain();
    ASSERT_EQ(f.rt.pointer.hover.hovered, std::vector<std::string>{"root/hov"});
    f.report(false);
    EXPECT_EQ(queued(f.rt), (std::vector<std::string>{"focus off", "modifiers cleared", "root/hov left"}));
    // A pointer that moves over the inactive window is followed again.
    f.drain();
    EXPECT_TRUE(f.rt.pointer.hover.hovered.empty());
    pointer::on_pointer_moved(f.rt, true, 12, 12);
    f.drain();
    EXPECT_EQ(f.rt.pointer.hover.hovered, std::vector<std::string>{"root/hov"});
}

TEST(WindowActivation, AfterLosingKeyStatusTheHoveredElementHearsTheStillPointerLeaveAndNothingMore) {
    Fixture f;
    f.report(true);
    pointer::on_pointer_moved(f.rt, true, 10, 10);
    f.drain();
    f.report(false);
    for (int i = 0; i < 4; ++i)
        testing::frame(*f.r);
    EXPECT_EQ(f.r->state().lines, std::vector<std::string>{"hover out"});
    // The window reports the pointer where it was: it has not moved, so it still enters nothing.
    pointer::on_pointer_moved(f.rt, true, 10, 10);
    testing::frame(*f.r);
    testing::frame(*f.r);
    EXPECT_EQ(f.r->state().lines, std::vector<std::string>{"hover out"});
}

TEST(WindowActivation, AWheelEventStillQueuedKeepsItsLock) {
    Fixture f;
    f.report(true);
    f.drain();
    f.rt.scroll.wheel.key = "root/hov";
    f.rt.actions.push(action::Wheel{});
    f.report(false);
    EXPECT_EQ(f.rt.scroll.wheel.key, "root/hov") << "the queued event belongs to the locked gesture";
    EXPECT_FALSE(f.rt.scroll.wheel.active);
}

TEST(WindowActivation, WindowFocusIsQueuedOnlyWhenSomebodyCanHearIt) {
    struct Case {
        const char* name;
        bool first_tree_built;
        bool root_listens;
        bool with_hook;
        bool want;
    };
    const Case cases[] = {
        {"before the first tree: always", false, false, false, true},
        {"a quiet window whose root doesn't listen: no", true, false, false, false},
        {"a root that listens: yes", true, true, false, true},
        {"a hook that changed the state: yes", true, false, true, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<testing::CallsRuntime> r;
        if (c.first_tree_built) {
            r = testing::make_runtime(view);
            if (c.root_listens) {
                r->set_state([](Calls& s) { s.version = 1; });
                testing::frame(*r);
            }
        } else {
            r = testing::CallsRuntime::make(
                Calls{}, [](const Calls& s, cx::Cx&) { return view(s); }, 400, 300, 1.0f);
        }
        RuntimeCore& rt = r->core();
        Activation a;
        std::function<void(bool)> hook;
        if (c.with_hook)
            hook = [&](bool) { r->set_state([](Calls&) {}); };
        // The first report of all runs the change path even for an active window.
        set_window_active(rt, a, true, hook);
        EXPECT_EQ(queued(rt), c.want ? std::vector<std::string>{"focus on"} : std::vector<std::string>{})
            << c.name;
    }
}

TEST(SystemAccent, OnlyNewColoursReachTheViews) {
    Fixture f;
    f.drain();
    accent::Accent colours = accent::DEFAULTS;
    struct Step {
        const char* name;
        float red; // of the light accent
        bool changed;
    };
    const Step steps[] = {
        {"the colours in force", 0.0f, false},
        {"minus zero equals zero", -0.0f, false},
        {"a new light accent", 0.5f, true},
        {"the same again", 0.5f, false},
    };
    for (const Step& s : steps) {
        f.rt.state_changed = false;
        colours[0][0] = s.red;
        EXPECT_EQ(set_system_accent(f.rt, colours), s.changed) << s.name;
        EXPECT_EQ(f.rt.state_changed, s.changed) << s.name;
    }
    EXPECT_EQ(f.rt.accents, colours);
}

} // namespace
} // namespace quarn::runtime::pointer
