// Anchored placement: sides, flips, alignment fallbacks and clamps; the limit of a box that
// fits on neither side; zoom along an anchor chain.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "quarn/quarn/runtime/place/anchor.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime::anchor;

constexpr el::AnchorSide ABOVE = el::AnchorSide::Above, BELOW = el::AnchorSide::Below,
                         LEFT = el::AnchorSide::Left, RIGHT = el::AnchorSide::Right;
constexpr el::AnchorAlign START = el::AnchorAlign::Start, CENTRE = el::AnchorAlign::Centre,
                          END = el::AnchorAlign::End;

// NaN is unequal to itself, so it may appear among the inputs below but not in an expected point.
constexpr float NAN_SIZE = std::numeric_limits<float>::quiet_NaN();

// Fields not set here keep the defaults of el::Anchor.
el::Anchor spec(el::AnchorSide s, el::AnchorAlign align, float gap) {
    el::Anchor a;
    a.key = "t";
    a.side = s;
    a.align = align;
    a.gap = gap;
    return a;
}

// A side needs the box, the gap and a margin of 8 to fit. Below a target ending at 260 with gap 4,
// a 40-high box would end at 304, past 300 - 8 = 292, so it flips above to 240 - 4 - 40 = 196. At
// the exact limit it stays: 220 + 4 + 68 = 292 holds, while a height of 69 ends at 293 and flips
// to 200 - 4 - 69 = 127.
TEST(AnchorPosition, SidesFlipsAndAlignment) {
    struct Case {
        const char* what;
        el::Anchor spec;
        // The order is left, top, right, bottom: {100, 50, 160, 70} is 60 wide and 20 high.
        Corners target;
        float width, height;
        // The box's top left corner. Centred on 100..160 an 80-wide box starts at 130 - 40 = 90,
        // and end-aligned at 160 - 80 = 80. Start-aligned at 340 it would reach 420, past 392, so
        // it is end-aligned to 390 instead and starts at 310.
        Point want;
    };
    // A 400 x 300 viewport.
    const Case cases[] = {
        {"below, start-aligned", spec(BELOW, START, 4), {100, 50, 160, 70}, 80, 40, {100, 74}},
        {"above", spec(ABOVE, START, 4), {100, 150, 160, 170}, 80, 40, {100, 106}},
        {"below near the bottom flips above",
         spec(BELOW, START, 4),
         {100, 240, 160, 260},
         80,
         40,
         {100, 196}},
        {"above near the top flips below", spec(ABOVE, START, 4), {100, 20, 160, 40}, 80, 40, {100, 44}},
        {"no room either side: kept 8 from the top",
         spec(ABOVE, START, 4),
         {100, 20, 160, 40},
         80,
         280,
         {100, 8}},
        // Above a target at 100..120 with gap 4: a 40-high box needs 8 points to spare.
        {"above with exactly 8 to spare stays", spec(ABOVE, START, 4), {100, 60, 160, 80}, 80, 48, {100, 8}},
        {"above with 7 to spare flips below", spec(ABOVE, START, 4), {100, 59, 160, 79}, 80, 48, {100, 83}},
        {"below with 7 to spare at the bottom flips above",
         spec(BELOW, START, 4),
         {100, 200, 160, 220},
         80,
         69,
         {100, 127}},
        {"below with exactly 8 to spare stays",
         spec(BELOW, START, 4),
         {100, 200, 160, 220},
         80,
         68,
         {100, 224}},
        {"right", spec(RIGHT, START, 6), {100, 50, 160, 70}, 80, 40, {166, 50}},
        {"right near the edge flips left", spec(RIGHT, START, 6), {300, 50, 360, 70}, 80, 40, {214, 50}},
        {"centred on the target", spec(BELOW, CENTRE, 0), {100, 50, 160, 70}, 80, 40, {90, 70}},
        {"end-aligned", spec(BELOW, END, 0), {100, 50, 160, 70}, 80, 40, {80, 70}},
        {"start past the right edge becomes end",
         spec(BELOW, START, 0),
         {340, 50, 390, 70},
         80,
         40,
         {310, 70}},
        {"end before the left edge becomes start", spec(BELOW, END, 0), {10, 50, 40, 70}, 80, 40, {10, 70}},
        {"wider than the viewport: starts at 8",
         spec(BELOW, CENTRE, 0),
         {100, 50, 160, 70},
         500,
         40,
         {8, 70}},
        {"centred past the left edge: clamped", spec(BELOW, CENTRE, 0), {0, 50, 20, 70}, 80, 40, {8, 70}},
        {"wider than the viewport, start-aligned: starts at 8",
         spec(BELOW, START, 0),
         {300, 50, 360, 70},
         500,
         40,
         {8, 70}},
        {"end-aligned near the left edge, no room for start either: kept at 8",
         spec(BELOW, END, 0),
         {10, 50, 40, 70},
         390,
         40,
         {8, 70}},
        {"left of a target near the left edge flips right",
         spec(LEFT, START, 4),
         {20, 50, 60, 70},
         80,
         40,
         {64, 50}},
        // A NaN size or target edge must not reach the placement: each axis falls back to 8.
        {"a NaN height", spec(BELOW, START, 4), {100, 50, 160, 70}, 80, NAN_SIZE, {100, 74}},
        {"a NaN width", spec(BELOW, CENTRE, 4), {100, 50, 160, 70}, NAN_SIZE, 40, {8, 74}},
        {"a NaN target", spec(BELOW, START, 4), {NAN_SIZE, NAN_SIZE, 160, 70}, 80, 40, {8, 74}},
        {"a NaN gap", spec(RIGHT, START, NAN_SIZE), {100, 50, 160, 70}, 80, 40, {8, 50}},
    };
    // The message prints the point that came out, since a failing row is otherwise known just by
    // its description.
    for (const Case& c : cases) {
        const Point at = anchor_position(c.spec, c.target, c.width, c.height, 400, 300);
        EXPECT_EQ(at, c.want) << c.what << ": " << at.x << ", " << at.y;
    }
}

// The room on a side leaves out the gap and the margin of 8: 300 - 120 - 4 - 8 = 168 below and 100
// - 4 - 8 = 88 above. The expected limit of 167 is one point under the larger of the two.
TEST(AnchorFit, ATooTallBoxIsLimitedToTheLargerSideLessHalfAPoint) {
    // Target 100..120 in a 300-high viewport, gap 4: 168 below, 88 above.
    const el::Anchor below = spec(BELOW, START, 4);
    EXPECT_EQ(fit_limit(below, {20, 100, 80, 120}, 500, 1, 400, 300), 167.0f);
    // Half a point over the room is enough to bring the limit in.
    EXPECT_EQ(fit_limit(below, {20, 100, 80, 120}, 168.5f, 1, 400, 300), 167.0f);
    // No limit is an empty optional, which differs from a limit of 0: a box that fits gets none,
    // and a box with no room gets 0.
    EXPECT_FALSE(fit_limit(below, {20, 100, 80, 120}, 168, 1, 400, 300)) << "fits below exactly";
    EXPECT_FALSE(fit_limit(below, {20, 100, 80, 120}, 100, 1, 400, 300));
    // Horizontal: 16..26 wide target in 400, gap 2: 364 right, 6 left.
    EXPECT_EQ(fit_limit(spec(LEFT, START, 2), {16, 0, 26, 10}, 900, 1, 400, 300), 363.0f);
    // No room at all on either side: 0, never negative.
    EXPECT_EQ(fit_limit(below, {0, 0, 400, 300}, 50, 1, 400, 300), 0.0f);
    // At zoom 0.5 (rect and gap already zoomed) the limit is in the box's own units: doubled.
    const el::Anchor zoomed = zoomed_gap(below, 0.5f);
    // The gap shrinks with the zoom, 4 * 0.5 = 2, so that it matches the zoomed target.
    EXPECT_EQ(zoomed.gap, 2.0f);
    const Corners rect = zoomed_rect({20, 100, 80, 120}, 0.5f);
    EXPECT_EQ(rect, (Corners{10, 50, 40, 60}));
    // The room below is 300 - 60 - 2 - 8 = 230, and (230 - 1) / 0.5 = 458. The height of 250 is in
    // viewport units: halved to 125 it would fit and there would be no limit.
    EXPECT_EQ(fit_limit(zoomed, rect, 250, 0.5f, 400, 300), 458.0f);
}

// 0 root; 1 "scaled" (scale 0.5) under 0; 2 "t" under 1; 3 anchored to "t" under 0; 4 anchored
// to 3's key under 0; 5 anchored to a key nobody has. Targets are named by their own key,
// wherever they sit.
std::vector<runtime::Node> chain() {
    std::vector<runtime::Node> nodes(6);
    const char* keys[] = {"root", "scaled", "t", "pop", "sub", "lost"};
    // A parent of -1 marks the root, whose parent field stays empty.
    const int parents[] = {-1, 0, 1, 0, 0, 0};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].key = keys[i];
        // The path of "t" sits directly under the root's although its parent is "scaled", so the
        // tree is told by the parent links and not by the paths.
        nodes[i].path = i == 0 ? std::string("#0") : "#0/" + std::string(keys[i]);
        if (parents[i] >= 0)
            nodes[i].parent = static_cast<std::uint64_t>(parents[i]);
    }
    nodes[1].scale_pair = {0.5f, 0.5f};
    // Each call makes its own Settings object, so one node's anchor can change without touching
    // another's.
    auto anchored = [](const char* key) {
        runtime::types::Settings s;
        s.anchor = el::Anchor{key, 0, 0, 0, el::AnchorAlign::Start, el::AnchorSide::Below};
        return base::make_rc<runtime::types::Settings>(std::move(s));
    };
    nodes[3].settings = anchored("t");
    // The scale of 2 on "pop" is there for "sub", whose chain passes through it.
    nodes[3].scale_pair = {2.0f, 2.0f};
    nodes[4].settings = anchored("pop");
    nodes[5].settings = anchored("nowhere");
    return nodes;
}

TEST(AnchorZoom, TheChainMultipliesTheScalesMetFromTheTargetUp) {
    const std::vector<runtime::Node> nodes = chain();
    EXPECT_EQ(anchor_index(nodes, 3, *nodes[3].settings->anchor), 2u);
    // Node 2 carries the key "t" itself, so asking from its own index finds nothing before it.
    EXPECT_FALSE(anchor_index(nodes, 2, *nodes[3].settings->anchor)) << "only earlier nodes are targets";
    el::Anchor by_path = *nodes[3].settings->anchor;
    by_path.key = std::string(nodes[2].path.view());
    EXPECT_FALSE(anchor_index(nodes, 3, by_path)) << "a path is not a key";
    // The parent of node 3 is the root, so an answer of 2 shows that the anchor wins over the
    // parent.
    EXPECT_EQ(step_up(nodes, 3), 2u) << "an anchored node steps to its target";
    EXPECT_EQ(step_up(nodes, 2), 1u) << "others to their parent";
    EXPECT_FALSE(step_up(nodes, 0));
    EXPECT_EQ(resolve(nodes, 0), 1.0f) << "no anchor";
    // An unknown target gives the neutral factor 1, so the node is laid out as if unzoomed.
    EXPECT_EQ(resolve(nodes, 5), 1.0f) << "a target that isn't there";
    // 1 * 0.5 * 1 = 0.5; the scale of 2 on node 3 itself is not part of its own result.
    EXPECT_EQ(resolve(nodes, 3), 0.5f) << "t, then scaled at 0.5, then the root";
    // 2 * 1 * 0.5 * 1 = 1. Following the parent of "pop" instead of its target would miss the 0.5
    // and give 2.
    EXPECT_EQ(resolve(nodes, 4), 1.0f) << "pop at 2, through its own target at 0.5";

    // A fresh chain keeps the change below away from the nodes tested above.
    std::vector<runtime::Node> kept = chain();
    el::Anchor own = *kept[3].settings->anchor;
    own.keep_scale = 1;
    kept[3].settings.make_mut().anchor = own;
    // The same node gave 0.5 above, so the flag alone accounts for the 1.
    EXPECT_EQ(resolve(kept, 3), 1.0f) << "a node that keeps its own scale takes none from its target";
}

} // namespace
