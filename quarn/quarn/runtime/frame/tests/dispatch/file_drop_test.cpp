// Files dragged from another program: where the search for the target starts when an element
// that takes drops and one that takes presses overlap, what the window's reports queue, and
// an element that goes away during the drag still hearing that it left.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::file_drop_test {

namespace a = action;
namespace drop = drop_dispatch;
using testing::Calls;

el::El zone(std::string_view key, float x) {
    el::El e = el::el().key(key).width(100).height(60).pin(x, 0.0f, std::nullopt, std::nullopt);
    e = el::on_drop<Calls>(
        std::move(e), [key = std::string(key)](Calls& c, const std::vector<std::string>& paths, el_tx::Tx&) {
            c.lines.push_back(key + " took " + std::to_string(paths.size()));
        });
    return el::on_drop_hover<Calls>(std::move(e),
                                    [key = std::string(key)](Calls& c, bool entered, el_tx::Tx&) {
                                        c.lines.push_back(key + (entered ? " in" : " out"));
                                    });
}

el::El button(float x) {
    return el::el()
        .key("button")
        .width(100)
        .height(60)
        .pin(x, 0.0f, std::nullopt, std::nullopt)
        .on_click<Calls>([](Calls&, el_tx::Tx&) {});
}

// Drops go by what was drawn on top: a button over a drop zone hides it (the search starts at
// the button and climbs its own ancestors); a zone over a button takes the drop.
TEST(FileDrop, WhatIsDrawnOnTopDecidesWhereTheSearchStarts) {
    const struct {
        const char* what;
        bool zone_on_top;
        const char* target;
    } cases[] = {
        {"a button drawn over the zone", false, "root"},
        {"the zone drawn over a button", true, "root/zone"},
    };
    for (const auto& c : cases) {
        auto rt = testing::make_runtime([&](const Calls&) {
            el::El root = el::on_drop<Calls>(el::el().key("root").width(400).height(300),
                                             [](Calls&, const std::vector<std::string>&, el_tx::Tx&) {});
            return c.zone_on_top ? std::move(root).child(button(0)).child(zone("zone", 0))
                                 : std::move(root).child(zone("zone", 0)).child(button(0));
        });
        const std::vector<std::string> paths{"/a"};
        const auto t = drop::drop_target_at(rt->core(), paths, std::array<float, 2>{50, 30});
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(rt->core().nodes[t->node].path.view(), c.target) << c.what;
    }
}

// A drag with no position has no element under it: the story the playground shows is tried,
// or else the window's root.
TEST(FileDrop, WithoutAPointTheShownStoryOrTheRootIsTried) {
    auto rt = testing::make_runtime([](const Calls&) {
        el::El root = el::on_drop<Calls>(el::el().key("root").width(400).height(300),
                                         [](Calls&, const std::vector<std::string>&, el_tx::Tx&) {});
        return std::move(root).child(zone("story", 0));
    });
    RuntimeCore& core = rt->core();
    runtime::cx::StoryStates stories;
    const struct {
        const char* what;
        bool attached;
        std::optional<std::size_t> shown;
        const char* target;
    } cases[] = {
        {"no playground", false, std::nullopt, "root"},
        {"a playground showing no story", true, std::nullopt, "root"},
        {"a playground showing a story", true, 0, "root/story"},
    };
    for (const auto& c : cases) {
        stories.shown = c.shown;
        core.playground = c.attached ? &stories : nullptr;
        core.playground_stage = testing::node_at(core, "root/story");
        const std::vector<std::string> paths{"/a"};
        const auto t = drop::drop_target_at(core, paths, std::nullopt);
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(core.nodes[t->node].path.view(), c.target) << c.what;
    }
    core.playground = nullptr;
}

TEST(FileDrop, TheWindowsReportsQueueOnlyTheStepsThatTellSomebodySomething) {
    auto rt = testing::make_runtime([](const Calls&) {
        return el::el().key("root").width(400).height(300).child(zone("left", 0)).child(zone("right", 200));
    });
    RuntimeCore& core = rt->core();
    auto queued = [&] {
        std::vector<a::FileDragStage> stages;
        for (const auto& e : core.actions.entries())
            stages.push_back(std::get<a::FileDrag>(e.action).stage);
        return stages;
    };
    EXPECT_FALSE(drop::drop_hover(core, std::array<float, 2>{10, 10})) << "no drag: a move is nothing";
    EXPECT_FALSE(drop::file_drag_leave(core));
    drop::file_drag_enter(core, {"/a", "/b"}, std::array<float, 2>{10, 10});
    EXPECT_EQ(core.pointer.drag.drop_target, (DropMark{"root/left", true}));
    EXPECT_FALSE(drop::drop_hover(core, std::array<float, 2>{20, 10})) << "no move handler: nothing to tell";
    EXPECT_TRUE(drop::drop_hover(core, std::array<float, 2>{150, 10})) << "off the zone: its target goes";
    EXPECT_FALSE(drop::drop_hover(core, std::array<float, 2>{160, 10}))
        << "between the zones, nothing changes";
    EXPECT_TRUE(drop::drop_hover(core, std::array<float, 2>{210, 10}));
    EXPECT_EQ(core.pointer.drag.drop_target, (DropMark{"root/right", true}));
    EXPECT_TRUE(drop::drop_hover(core, std::nullopt)) << "no position: the target goes";
    EXPECT_EQ(queued(), (std::vector<a::FileDragStage>(4, a::FileDragStage::Over)));
    drop::file_drop(core, {"/a", "/b"}, std::array<float, 2>{210, 10});
    EXPECT_FALSE(core.pointer.drag.file_drag_active);
    EXPECT_TRUE(core.pointer.drag.file_paths.empty()) << "a finished drag keeps no paths";
    EXPECT_FALSE(core.pointer.drag.drop_target);
    EXPECT_FALSE(drop::file_drag_leave(core)) << "a drop ends the drag: no leave after it";
    testing::frame(*rt);
    EXPECT_EQ(rt->state().lines,
              (std::vector<std::string>{"left in", "left out", "right in", "right out", "right took 2"}));
}

TEST(FileDrop, AnElementGoneDuringTheDragHearsItLeaveThroughTheHandlerItWasToldTheEnterBy) {
    bool shown = true;
    auto rt = testing::make_runtime([&](const Calls&) {
        el::El root = el::el().key("root").width(400).height(300);
        return shown ? std::move(root).child(zone("zone", 0)) : std::move(root);
    });
    drop::file_drag_enter(rt->core(), {"/a"}, std::array<float, 2>{10, 10});
    testing::frame(*rt);
    shown = false;
    rt->set_state([](Calls& c) {
        c.lines = {};
        ++c.version;
    });
    testing::frame(*rt);
    drop::file_drag_leave(rt->core());
    testing::frame(*rt);
    EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"zone out"}));
    EXPECT_FALSE(rt->core().pointer.drag.hovered_drop);
}

// A zone that takes drops and presses under a cover: whatever stops a press there stops the
// drop too (the search starts at the cover and climbs its own ancestors, none of which takes
// drops here), and so does an element that refuses the files. A plain fill lets both through.
TEST(FileDrop, WhatCoversAZoneStopsTheDropWhereItStopsAPress) {
    const auto over = [](el::El e) {
        return std::move(e).key("cover").width(100).height(60).pin(0.0f, 0.0f, std::nullopt, std::nullopt);
    };
    const auto press = [](Calls&, el_tx::Tx&) {};
    const struct {
        const char* what;
        std::function<el::El()> cover;
        const char* pressed; // where a press lands
        const char* dropped; // the drop's target; empty: none
    } cases[] = {
        {"a button", [&] { return over(el::el().on_click<Calls>(press)); }, "root/cover", ""},
        {"a disabled button", [&] { return over(el::el().role("button").disabled(true)); }, "root/cover", ""},
        {"a focusable element", [&] { return over(el::el().focusable(true)); }, "root/cover", ""},
        {"selectable text", [&] { return over(el::text("cover").selectable(true)); }, "root/cover", ""},
        {"a button in a cached layer",
         [&] {
             return over(el::el().cache_layer().child(
                 el::el().key("b").width(100).height(60).on_click<Calls>(press)));
         },
         "root/cover/b", ""},
        {"an element refusing these files",
         [&] {
             return el::accept_drops(
                 el::on_drop<Calls>(over(el::el()),
                                    [](Calls&, const std::vector<std::string>&, el_tx::Tx&) {}),
                 [](std::string_view) { return false; });
         },
         "root/zone", ""},
        {"a plain fill",
         [&] {
             return over(el::el().fill(el::Color{1, 1, 1, 1}));
         },
         "root/zone", "root/zone"},
    };
    for (const auto& c : cases) {
        auto rt = testing::make_runtime([&](const Calls&) {
            return el::el()
                .key("root")
                .width(400)
                .height(300)
                .child(zone("zone", 0).on_click<Calls>(press))
                .child(c.cover());
        });
        // Twice more: a cached layer's hits come back from its first walk.
        testing::frame(*rt);
        testing::frame(*rt);
        const RuntimeCore& core = rt->core();
        const auto h = hit::hit_at(core, 50, 30);
        ASSERT_TRUE(h) << c.what;
        EXPECT_EQ(core.nodes[*h].path.view(), c.pressed) << c.what;
        const std::vector<std::string> paths{"/a"};
        const auto t = drop::drop_target_at(core, paths, std::array<float, 2>{50, 30});
        EXPECT_EQ(t ? std::string(core.nodes[t->node].path.view()) : std::string(), c.dropped) << c.what;
    }
}

} // namespace quarn::runtime::file_drop_test
