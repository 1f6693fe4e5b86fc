// Hover timing under the pointer's own entries: the leave delay, a press that drops a pending
// enter, and focus following the pointer over items that show a focus highlight.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;
using namespace std::chrono_literals;

// "slow" 0-40 (enter after 0.5 s, leave after 1 s); "pick" 40-80 and "also" 80-120 (focusable
// menu items with a focus highlight); "bare" 120-160 (focusable, no highlight); empty below.
// A version above 0 builds a plain box in place of "slow".
el::El view(const Calls& calls) {
    const el::Color ring{0.2f, 0.4f, 0.9f, 1};
    el::El slow = el::el().key("slow").width(100).height(40);
    if (calls.version == 0)
        slow = std::move(slow).hover_delays(500ms, 1000ms).on_hover<Calls>([](Calls& s, bool in, el_tx::Tx&) {
            s.lines.push_back(std::string("slow ") + (in ? "in" : "out"));
        });
    else
        slow = el::el().key("plain").width(100).height(40);
    return el::col()
        .key("root")
        .width(400)
        .height(400)
        .child(std::move(slow))
        .child(el::el().key("pick").width(100).height(40).focusable(true).focus_highlight(ring))
        .child(el::el().key("also").width(100).height(40).focusable(true).focus_highlight(ring))
        .child(el::el().key("bare").width(100).height(40).focusable(true));
}

class Hover : public ::testing::Test {
  protected:
    void SetUp() override { rt = testing::make_runtime(view); }
    RuntimeCore& core() { return rt->core(); }
    std::vector<std::string> run_at(double t) {
        core().time = t;
        testing::frame(*rt);
        std::vector<std::string> out = rt->state().lines;
        rt->set_state([](Calls& c) { c.lines.clear(); });
        return out;
    }
    void move(double t, float x, float y) {
        core().time = t;
        pointer::on_pointer_moved(core(), true, x, y);
    }
    std::unique_ptr<testing::CallsRuntime> rt;
};

TEST_F(Hover, TheLeaveWaitsItsDelayAndAPressDropsAPendingEnter) {
    move(1, 20, 20);
    EXPECT_EQ(run_at(1.6), (std::vector<std::string>{"slow in"}));
    move(2, 20, 300);
    EXPECT_EQ(run_at(2.9), (std::vector<std::string>{}));
    EXPECT_EQ(run_at(3.0), (std::vector<std::string>{"slow out"}));

    // Pressed before its enter came due: nothing, even long after, until the pointer moves.
    move(5, 20, 20);
    core().time = 5.2;
    pointer::on_primary_down(core(), 20, 20);
    pointer::on_primary_up(core(), 20, 20);
    EXPECT_EQ(run_at(6), (std::vector<std::string>{}));
    move(6, 21, 21);
    EXPECT_EQ(run_at(6.4), (std::vector<std::string>{}));
    EXPECT_EQ(run_at(6.5), (std::vector<std::string>{"slow in"}));
}

// An element that goes takes its waiting hover change and its shown hover with it: a waiting
// enter never comes, a shown element hears its leave once, and nothing of it is left behind.
TEST_F(Hover, AnElementThatGoesTakesItsDelayedHoverWithIt) {
    struct Case {
        const char* name;
        double gone_at; // the enter is due at 1.5
        std::vector<std::string> before, after;
    };
    const Case cases[] = {{"its enter still waiting", 1.2, {}, {}},
                          {"shown", 1.6, {"slow in"}, {"slow out"}}};
    for (const Case& c : cases) {
        SetUp();
        move(1, 20, 20);
        EXPECT_EQ(run_at(c.gone_at), c.before) << c.name;
        rt->set_state([](Calls& s) { s.version = 1; });
        std::vector<std::string> after;
        for (double t = c.gone_at + 0.1; t < 5; t += 0.1)
            for (std::string& line : run_at(t))
                after.push_back(std::move(line));
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_TRUE(core().pointer.hover.delays.empty()) << c.name;
        EXPECT_TRUE(core().pointer.hover.shown.empty()) << c.name;
    }
}

TEST_F(Hover, FocusFollowsThePointerOverHighlightedItemsOnly) {
    const auto hover_focus = [&] {
        std::vector<std::string> out;
        for (const auto& e : core().actions.entries())
            if (const auto* h = std::get_if<action::HoverFocus>(&e.action))
                out.push_back(h->key.value_or("none"));
        return out;
    };
    struct Step {
        const char* name;
        float y;
        std::vector<std::string> queued;
        const char* focused;
    };
    const Step steps[] = {
        {"onto a highlighted item", 60, {"root/pick"}, "root/pick"},
        {"within it: nothing new", 70, {}, "root/pick"},
        {"onto the next", 100, {"root/also"}, "root/also"},
        {"onto a focusable item without a highlight: hover focus ends once", 140, {"none"}, "root/also"},
        {"on to empty space: nothing more", 300, {}, "root/also"},
    };
    double t = 1;
    for (const Step& s : steps) {
        move(t += 0.1, 20, s.y);
        EXPECT_EQ(hover_focus(), s.queued) << s.name;
        run_at(t);
        EXPECT_EQ(core().focus.key.value_or("none"), s.focused) << s.name;
        EXPECT_FALSE(core().focus.visible) << s.name;
    }
}

// "card" 0-200 x 0-100 holds "card-title" 0-200 x 0-40; "a1" and "a2", both pinned at 0,0 of
// "pair" (0-200 x 100-160), lie over each other. All four take part in the topmost-hover rule.
el::El targets(const Calls&) {
    const auto square = [](const char* key) {
        return el::el()
            .key(key)
            .pin(0, 0, std::nullopt, std::nullopt)
            .width(50)
            .height(50)
            .hover_target(true);
    };
    return el::col()
        .key("root")
        .width(400)
        .height(400)
        .child(el::col().key("card").width(200).height(100).hover_target(true).child(
            el::el().key("card-title").width(200).height(40).hover_target(true)))
        .child(el::el().key("pair").width(200).height(60).child(square("a1")).child(square("a2")));
}

TEST(HoverPaths, TheHoverTargetWithTheLongestPathWinsTheLaterOneOnATie) {
    auto rt = testing::make_runtime(targets);
    struct Case {
        float x, y;
        const char* target;
    } cases[] = {{10, 10, "root/card/card-title"},
                 {10, 60, "root/card"},
                 {10, 120, "root/pair/a2"},
                 {300, 300, "none"}};
    for (const Case& c : cases) {
        pointer::on_pointer_moved(rt->core(), true, c.x, c.y);
        const auto i = hover::hover_target_at_pointer(rt->core());
        EXPECT_EQ(i ? std::string(rt->core().nodes[*i].path.view()) : "none", c.target) << c.x << "," << c.y;
    }
}

} // namespace
} // namespace quarn::runtime
