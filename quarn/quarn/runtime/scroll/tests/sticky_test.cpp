#include "quarn/quarn/runtime/scroll/sticky.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/scroll/reveal.hpp"
#include "quarn/quarn/runtime/scroll/wheel.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::sticky_cases {
namespace {

using el::Dimension;
using el::El;
using layout::Overflow;
using testing::Calls;

El block(std::string key, float h) {
    return el::el().key(std::move(key)).width(200).height(h).flex(0, 0, Dimension::points(h));
}

El scroller(const char* key) {
    return el::col()
        .key(key)
        .width(200)
        .height(100)
        .flex(0, 0, Dimension::points(100))
        .overflow(Overflow::Clip, Overflow::Scroll)
        .scroll_y(false);
}

// "pane": 100 points tall over a 20-point header "h" (sticking at the top, holding "label")
// and ten 30-point blocks b0..b9; "list": 100 points tall over a virtual list of 20-point rows
// r0..r499 with `version` rows n0.. inserted just above r22, fading 10 points at the edges
// it scrolls toward; "faded": a box fading 8 points at its
// top and bottom holding "inner", which fades 4 at its top.
El view(const Calls& c) {
    El pane = scroller("pane").child(el::col()
                                         .key("h")
                                         .width(200)
                                         .height(20)
                                         .flex(0, 0, Dimension::points(20))
                                         .sticky(0)
                                         .child(block("label", 20)));
    for (int i = 0; i < 10; ++i)
        pane = std::move(pane).child(block("b" + std::to_string(i), 30));
    const std::size_t inserted = static_cast<std::size_t>(c.version);
    auto key = [inserted](std::size_t i) {
        if (i >= 22 && i < 22 + inserted)
            return "n" + std::to_string(i - 22);
        return "r" + std::to_string(i < 22 ? i : i - inserted);
    };
    auto build = [key](std::size_t i) { return block(key(i), 20); };
    return el::row()
        .key("root")
        .width(600)
        .height(300)
        .child(std::move(pane))
        .child(scroller("list").scroll_edge(10).child(
            el::col()
                .key("rows")
                .width(200)
                .growth(growth::GrowthSpec{})
                .virtual_rows({500 + inserted, key, build, std::nullopt}, 20)))
        .child(el::col()
                   .key("faded")
                   .width(100)
                   .height(100)
                   .clip_fade({0, 8, 0, 8})
                   .child(el::el().key("inner").width(100).height(50).clip_fade({0, 4, 0, 0})));
}

struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view, 600, 300);
    RuntimeCore& rt = r->core();
    std::size_t at(std::string_view path) const { return testing::node_at(rt, path); }
    scroll::ScrollState& state(const char* path) { return rt.scroll.states.at(rt.nodes[at(path)].stamp); }
    // The pane scrolled to `y`: paint draws the header stuck at the pane's top.
    void stick_header(double y) {
        state("root/pane").y = y;
        testing::frame(*r);
        ASSERT_TRUE(rt.summary.sticky);
        ASSERT_FLOAT_EQ(rt.paint.sticky_shifts[at("root/pane/h")], static_cast<float>(y));
        ASSERT_FLOAT_EQ(drawn_distance("root/pane/h/label", "root/pane"), 0);
    }
    float drawn_distance(std::string_view path, std::string_view container) const {
        return rt.paint.screen[at(path)][1] - rt.paint.screen[at(container)][1];
    }
};

TEST(Sticky, ASettingOrAKeptAnchorTellsHowANodeSticks) {
    Fixture f;
    struct Case {
        const char* path;
        Spec spec;
    } cases[] = {
        {"root/pane/h", {0, 0, 0}},
        {"root/pane/b1", {0, 0, 2}}, // not sticky
        {"root/pane", {0, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sticky_spec(f.rt, f.at(c.path)), c.spec) << c.path;
    // A kept place anchored on a node makes it stick at the top where it was drawn.
    scroll::ScrollToRequest kept;
    kept.anchor_key = "root/pane/b1";
    kept.anchor_position = 12.5f;
    f.rt.scroll.holds.push_back(kept);
    EXPECT_EQ(sticky_spec(f.rt, f.at("root/pane/b1")), (Spec{std::bit_cast<std::uint32_t>(12.5f), 0, 0}));
}

TEST(Sticky, ARevealKeepsClearOfAStuckHeader) {
    struct Case {
        const char* key;
        bool stuck;
        double to;
    } cases[] = {
        {"b2", true, 60},                        // above the view: its top lands at the header's bottom
        {"b2", false, 80},                       // nothing stuck: at the view's top
        {"label", true, 100},                    // on the stuck header, shown whole: nothing moves
        {"label", false, 0},  {"b6", true, 130}, // below the view: its bottom meets the view's
    };
    for (const Case& c : cases) {
        Fixture f;
        f.stick_header(100);
        if (!c.stuck)
            f.rt.summary.sticky = false;
        scroll::run_reveal_request(f.rt, {c.key, std::nullopt, 0, false}, true, [] {});
        EXPECT_DOUBLE_EQ(f.state("root/pane").y, c.to) << c.key << (c.stuck ? " stuck" : "");
    }
}

TEST(Sticky, AStuckHeaderCoversTheContainersTop) {
    Fixture f;
    f.stick_header(100);
    struct Case {
        const char* container;
        const char* target;
        Pinned pinned;
    } cases[] = {
        {"root/pane", "b2", {true, 20}},
        {"root/pane", "label", {false, 0}},
        {"root/pane", "root/pane/h/label", {false, 0}},
        {"root/list", "b2", {true, 0}}, // the header sticks in another container
        {"root/pane", "nothing", {true, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sticky_pinned(f.rt, c.container, c.target), c.pinned) << c.container << " " << c.target;
    f.rt.paint.sticky_shifts.clear(); // not drawn for this list
    EXPECT_EQ(sticky_pinned(f.rt, "root/pane", "label"), (Pinned{true, 0}));
}

TEST(Sticky, EdgeFadesComeDownFromTheAncestors) {
    Fixture f;
    const std::size_t root = f.at("root"), faded = f.at("root/faded"), inner = f.at("root/faded/inner");
    const float top = f.rt.paint.screen[faded][1], bottom = top + 100;
    const float inner_top = f.rt.paint.screen[inner][1];
    struct Case {
        std::size_t node, ancestor;
        int edge;
        Fade fade;
    } cases[] = {
        // Nothing fades: no width, the edge out of reach.
        {root, root, 0, {0, -NO_FADE_EDGE}},
        {root, root, 3, {0, NO_FADE_EDGE}},
        {f.at("root/pane/b1"), root, 1, {0, -NO_FADE_EDGE}},
        {f.at("root/pane/b1"), root, 2, {0, NO_FADE_EDGE}},
        // The box's own fades, seen from below its parent.
        {faded, root, 3, {8, bottom}},
        {faded, root, 0, {0, -NO_FADE_EDGE}},
        // The inner top fade is narrower and lies on the box's: the box's wider one holds.
        {inner, root, 1, {8, top}},
        {inner, root, 3, {8, bottom}},
        // A scroll container's fade at its bottom, where more content waits; none at its top.
        {f.at("root/list/rows/r2"), root, 3, {10, 100}},
        {f.at("root/list/rows/r2"), root, 1, {0, -NO_FADE_EDGE}},
        // From the box's parent's record down, the box itself not counted.
        {faded, faded, 1, {0, -NO_FADE_EDGE}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edge_fade(f.rt, c.node, c.ancestor, c.edge, false), c.fade)
            << f.rt.nodes[c.node].path.view() << " edge " << c.edge;
    ASSERT_EQ(inner_top, top);
}

TEST(Sticky, AShiftKeepsTheNodeAtItsEdgeWithinItsParent) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        el::StickySpec spec;
        Reach reach;
        float shift;
    } cases[] = {
        // A 20-point header at 30 above the view's top, in a section whose inner box ends at 60.
        {"top, stuck", {0, 0, 0}, {{-30, -10}, {-30, 60}, 100}, 30},
        {"top, pushed by its parent's end", {0, 0, 0}, {{-50, -30}, {-50, 10}, 100}, 40},
        {"top, past its parent", {0, 0, 0}, {{-90, -70}, {-90, -50}, 100}, 20},
        {"top, below the edge", {0, 0, 0}, {{10, 30}, {10, 200}, 100}, 0},
        {"top, 8 points in", {8, 0, 0}, {{-30, -10}, {-30, 60}, 100}, 38},
        {"top, offset to its far side", {8, 1, 0}, {{-30, -10}, {-30, 60}, 100}, 18},
        {"top, the container as parent", {0, 0, 0}, {{-500, -480}, {-inf, inf}, 100}, 500},
        // A 20-point footer below the view's end (100), its section starting at 40.
        {"bottom, stuck", {0, 0, 1}, {{130, 150}, {40, 200}, 100}, -50},
        {"bottom, held by its parent's start", {0, 0, 1}, {{130, 150}, {120, 200}, 100}, -10},
        {"bottom, in view", {0, 0, 1}, {{50, 70}, {40, 200}, 100}, 0},
        {"bottom, 6 points in", {6, 0, 1}, {{130, 150}, {40, 200}, 100}, -56},
        {"left, stuck", {4, 0, 2}, {{-30, 10}, {-30, 100}, 100}, 34},
        {"left, flag unused", {4, 1, 2}, {{-30, 10}, {-30, 100}, 100}, 34},
        {"not finite", {0, 0, 0}, {{-inf, 10}, {-inf, inf}, 100}, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(clamp_shift(c.spec, c.reach), c.shift) << c.name;
}

// "pane": 100 points tall over three sections s0..s2, each a 20-point header "h" sticking
// at the top and four 20-point rows, with 4 points of padding at its bottom (104 points in
// all); every header and row takes presses.
El sections(const Calls&) {
    El pane = scroller("pane");
    for (int k = 0; k < 3; ++k) {
        El section = el::col()
                         .key("s" + std::to_string(k))
                         .width(200)
                         .padding(0, 0, 0, 4)
                         .child(block("h", 20).sticky(0).on_click<Calls>([](Calls&, el_tx::Tx&) {}));
        for (int r = 0; r < 4; ++r)
            section = std::move(section).child(
                block("r" + std::to_string(r), 20).on_click<Calls>([](Calls&, el_tx::Tx&) {}));
        pane = std::move(pane).child(std::move(section));
    }
    return el::row().key("root").width(400).height(300).child(std::move(pane));
}

TEST(Sticky, AHeaderSticksWhileItsSectionScrollsPast) {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(sections, 400, 300);
    RuntimeCore& rt = r->core();
    auto at = [&](std::string_view path) { return testing::node_at(rt, path); };
    const scroll::ScrollState& s = rt.scroll.states.at(rt.nodes[at("root/pane")].stamp);
    ASSERT_TRUE(rt.summary.sticky);
    bool stuck_seen = false;
    double t = 0;
    for (int notch = 0; notch < 17; ++notch) {
        rt.time = t += 1; // each notch its own gesture
        scroll::wheel(rt, {{0, -13}, {50, 50}, 1, {}, false});
        r->frame(1.0 / 60);
        const double y = s.y;
        for (int k = 0; k < 3; ++k) {
            // Its own place, held at the view's top until its section's inner end meets its
            // bottom, then scrolling away with the section.
            const double own = 104.0 * k - y;
            const double want = std::max(own, std::min(0.0, own + 80));
            const std::string h = "root/pane/s" + std::to_string(k) + "/h";
            EXPECT_NEAR(rt.paint.screen[at(h)][1], want, 1.0 / 64) << h << " at " << y;
            EXPECT_NEAR(rt.paint.sticky_shifts[at(h)], want - own, 1.0 / 64) << h << " at " << y;
            const std::string row = "root/pane/s" + std::to_string(k) + "/r0";
            EXPECT_NEAR(rt.paint.screen[at(row)][1], own + 20, 1.0 / 64) << row << " at " << y;
            stuck_seen = stuck_seen || want > own;
        }
        // The stuck header is drawn over the rows scrolling under it, and takes the press.
        if (const double cut = std::fmod(y, 104.0); cut > 0 && cut < 80) {
            const auto hit = hit::hit_at(rt, 50, 10);
            ASSERT_TRUE(hit) << y;
            EXPECT_TRUE(rt.nodes[*hit].path.view().ends_with("/h"))
                << rt.nodes[*hit].path.view() << " at " << y;
        }
    }
    EXPECT_TRUE(stuck_seen);
    EXPECT_DOUBLE_EQ(s.y, 212.0) << "scrolled to the end, where the last header sticks";
}

TEST(KeepInPlace, AKeptRowHoldsItsDrawnPlaceWhileRowsAreInsertedAbove) {
    // The offset follows the row to its new place; the rows above it at the top of the view
    // move out. Five rows keep the row in the mounted window; five hundred put its new place
    // far past it, so the row's old node fades out where it was while the list mounts it anew.
    for (const int inserted : {5, 500}) {
        Fixture f;
        f.state("root/list").y = 400;
        testing::frame(*f.r);
        const float before = f.drawn_distance("root/list/rows/r22", "root/list");
        ASSERT_FLOAT_EQ(before, 40.0f);
        f.r->run_handler([inserted](Calls& c, el_tx::Tx& tx) {
            c.version = inserted;
            tx.keep_in_place.push_back("r22");
            return true;
        });
        int frames = 0;
        for (bool more = f.r->frame(0); more && frames < 600; more = f.r->frame(1.0 / 60), ++frames) {
            // The row itself, not its old node fading out where it was.
            const auto row = types::find_path(f.rt.nodes, "root/list/rows/r22");
            ASSERT_TRUE(row && !hit::is_exiting(f.rt, *row)) << inserted << " inserted, frame " << frames;
            ASSERT_NEAR(f.drawn_distance("root/list/rows/r22", "root/list"), before, 1.0 / 64)
                << inserted << " inserted, frame " << frames;
        }
        EXPECT_DOUBLE_EQ(f.state("root/list").y, 400.0 + 20.0 * inserted) << inserted;
        EXPECT_FLOAT_EQ(f.drawn_distance("root/list/rows/r22", "root/list"), before) << inserted;
    }
}

TEST(KeepInPlace, AnUnmountedRowIsFoundThroughTheListsHeights) {
    // r300 stands 6,000 points down the list; it was drawn `offset` below the container's top,
    // in a container drawn at `zoom`.
    struct Case {
        float offset, row_offset, zoom;
        double to;
    } cases[] = {
        {40, 0, 1, 5960},  {40, 5, 1, 5965}, // an element 5 points down the row
        {40, 0, 2, 5980},                    // drawn distances are twice the content's
        {40, 0, 0, 0},                       // no zoom: taken as the least, so the distance is vast
        {-30, 0, 1, 6030},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.zoom != 1)
            f.rt.paint.screen_scales[f.rt.nodes[f.at("root/list")].stamp] = c.zoom;
        scroll::ScrollToRequest r;
        r.key = "root/list/rows/r300";
        r.container_key = "root/list";
        r.offset = c.offset;
        r.list_key = "root/list/rows";
        r.row_key = "r300";
        r.row_offset = c.row_offset;
        f.rt.scroll.holds.push_back(r);
        int measures = 0;
        apply_scroll_requests(f.rt, [&] { ++measures; });
        const double want = std::clamp(c.to, 0.0, f.state("root/list").max_y);
        EXPECT_DOUBLE_EQ(f.state("root/list").y, want) << c.offset << " at zoom " << c.zoom;
        EXPECT_EQ(measures, c.to > 0 ? 1 : 0) << "the list mounts the rows there";
    }
}

TEST(KeepInPlace, ANewCaptureReplacesTheContainersRequestsAndReveals) {
    Fixture f;
    testing::frame(*f.r);
    std::vector<std::string> keys{"b1", "r3"};
    f.rt.scroll.reveals.push_back({"b4", "root/pane", std::nullopt, false, false});
    f.rt.scroll.reveals.push_back({"r9", "root/list", std::nullopt, false, false});
    update_sticky(f.rt, keys);
    EXPECT_TRUE(keys.empty());
    ASSERT_EQ(f.rt.scroll.holds.size(), 2u);
    EXPECT_TRUE(f.rt.scroll.reveals.empty());
    keys = {"b2"};
    update_sticky(f.rt, keys);
    ASSERT_EQ(f.rt.scroll.holds.size(), 2u);
    EXPECT_EQ(f.rt.scroll.holds[0].key, "root/list/rows/r3");
    EXPECT_EQ(f.rt.scroll.holds[0].list_key, "root/list/rows");
    EXPECT_EQ(f.rt.scroll.holds[0].row_key, "r3");
    const scroll::ScrollToRequest& kept = f.rt.scroll.holds[1];
    EXPECT_EQ(kept.key, "root/pane/b2");
    EXPECT_EQ(kept.container_key, "root/pane");
    EXPECT_FLOAT_EQ(kept.offset, 80);
    EXPECT_FALSE(kept.list_key);
    EXPECT_FALSE(kept.anchor_key);
}

TEST(KeepInPlace, AStuckHeaderAboveAKeptElementIsItsAnchor) {
    Fixture f;
    f.stick_header(100);
    std::vector<std::string> keys{"label"};
    update_sticky(f.rt, keys);
    ASSERT_EQ(f.rt.scroll.holds.size(), 1u);
    EXPECT_EQ(f.rt.scroll.holds[0].anchor_key, "root/pane/h");
    EXPECT_FLOAT_EQ(f.rt.scroll.holds[0].anchor_position, 0);
}

TEST(KeepInPlace, AMountedElementsRequestMovesNoOffset) {
    Fixture f;
    auto& s = f.state("root/pane");
    s.y = 50;
    testing::frame(*f.r);
    std::vector<std::string> keys{"b3"};
    update_sticky(f.rt, keys);
    f.rt.scroll.holds[0].offset = 0; // as if drawn elsewhere: put back after paint only
    int measures = 0;
    apply_scroll_requests(f.rt, [&] { ++measures; });
    EXPECT_DOUBLE_EQ(s.y, 50.0);
    EXPECT_EQ(measures, 0);
}

TEST(KeepInPlace, AMountedElementsRequestOnlyUnpinsItsContainerWhileItsRowsGrow) {
    for (const bool growing : {false, true}) {
        Fixture f;
        auto& s = f.state("root/list");
        s.pinned = true;
        if (growing) {
            // A new height waits for its time: the rows are still to grow.
            scroll::GrowthRows& g = f.rt.scroll.growth_rows.at(f.rt.nodes[f.at("root/list/rows")].stamp);
            g.row_heights[g.rows.front()] = 40;
            g.heights_time = 1e9;
            g.growing = true;
        }
        std::vector<std::string> keys{"r3"};
        update_sticky(f.rt, keys);
        apply_scroll_requests(f.rt, [] {});
        EXPECT_EQ(s.pinned, !growing) << (growing ? "growing" : "at rest");
        EXPECT_DOUBLE_EQ(s.y, 0.0) << "no offset moves";
    }
}

// The pane itself is the header's parent: its 100-point box never ends the sticking, down to
// the bottom of its 320 points of content.
TEST(Sticky, AHeaderWhoseParentIsTheContainerSticksToTheEnd) {
    Fixture f;
    f.stick_header(220);
}

TEST(Sticky, AKeyIsStillMovingWhileAnythingUnderItGlidesGrowsOrTravels) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> set;
        const char* key;
        bool want;
    };
    const auto glide = [](Fixture& f) { f.state("root/pane").glide_y_active = true; };
    const auto grow = [](float value, float velocity, float allowance) {
        return [=](Fixture& f) {
            growth::GrowTrack t;
            t.value = value;
            t.goal = 10;
            t.velocity = velocity;
            t.allowance = allowance;
            f.rt.scroll.row_tracks.insert_or_assign(f.rt.nodes[f.at("root/list/rows/r0")].stamp, t);
        };
    };
    const Case cases[] = {
        {"at rest", nullptr, "root/pane", false},
        {"a glide under way", glide, "root/pane", true},
        {"a glide in an element inside", glide, "root", true},
        {"a glide in another element whose path the key begins", glide, "root/pan", false},
        {"a glide, the element named by its own key", glide, "pane", true},
        {"a glide elsewhere, another element named by its own key", glide, "list", false},
        {"a row far from its goal, the list named by its own key", grow(9.99f, 0, 0), "list", true},
        {"an own key no element has", glide, "pan", false},
        {"a horizontal glide", [](Fixture& f) { f.state("root/pane").glide_x_active = true; }, "root/pane",
         true},
        {"a row far from its goal", grow(9.99f, 0, 0), "root/list", true},
        {"a row within 1/128 of its goal", grow(9.995f, 0, 0), "root/list", false},
        {"a row still fast", grow(10, 0.6f, 0), "root/list", true},
        {"a row with allowance left", grow(10, 0, 0.02f), "root/list", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.set)
            c.set(f);
        EXPECT_EQ(key_still_moving(f.rt, c.key), c.want) << c.what;
    }
    // A box whose layout changed animates its frame until it lands.
    Fixture f;
    f.rt.scene.set_frame_drawn(f.rt.nodes[f.at("root/faded")].stamp, {0, 0, 50, 50},
                               quarn_motion::scene::LayoutAnim::springs(0.3f, 0), {});
    EXPECT_TRUE(key_still_moving(f.rt, "root/faded"));
}

} // namespace
} // namespace quarn::runtime::scroll::sticky_cases
