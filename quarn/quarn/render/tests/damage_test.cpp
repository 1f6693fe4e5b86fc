// What differs between two frames' lists: the boxes the renderer draws anew. Whether drawing
// only these boxes gives the frame drawn whole is checked on the GPU (tests/gpu/retained_test);
// here, that the boxes stay small where little changed, that rewritten atlas texels count,
// and how boxes are merged.

#include "quarn/quarn/render/damage.hpp"

#include <gtest/gtest.h>

#include <vector>

// Named, so that its helpers and its Box stay apart from the layer tests built in the same unit.
namespace damage_cases {
namespace {

using namespace quarn::render;
using damage::Box;

constexpr uint32_t W = 400, H = 300;

Instance rect(F4 r, float red = 1) {
    Instance i;
    i.rect = r;
    i.fill = {red, 0, 0, 1};
    return i;
}

Instance glyph(F4 r, float atlas_y, float page = 0) {
    Instance g = rect(r);
    g.params = {0, float(GLYPH), page, 1};
    g.uv = {100, atlas_y, 0, 0};
    return g;
}

std::vector<Box> between(const std::vector<Instance>& a, const std::vector<Instance>& b,
                         const damage::Written& written = {}) {
    return damage::changed(a, damage::reach(a, W, H), b, damage::reach(b, W, H), written);
}

Box bounds(const std::vector<Box>& boxes) {
    Box out;
    for (const Box& b : boxes)
        out = damage::unite(out, b);
    return out;
}

TEST(Damage, OnlyWhatChangedAndWhereItReaches) {
    std::vector<Instance> line;
    for (int i = 0; i < 30; ++i)
        line.push_back(glyph({10 + 8.0f * float(i), 20, 7, 12}, 0));
    const Instance far = rect({300, 250, 40, 30});
    auto with = [&](std::vector<Instance> l) {
        l.push_back(far);
        return l;
    };
    std::vector<Instance> typed = line;
    typed.insert(typed.begin() + 20, glyph({170, 20, 7, 12}, 14));
    for (size_t i = 21; i < typed.size(); ++i)
        typed[i].rect.x += 8;
    std::vector<Instance> recoloured = with(line);
    recoloured.back().fill.x = 0.5f;

    struct Case {
        const char* what;
        std::vector<Instance> before, after;
        Box bounds; // of all boxes
    };
    const Case cases[] = {
        {"nothing changed", with(line), with(line), {}},
        {"a colour", with(line), recoloured, {298, 248, 342, 282}},
        // Past the typed glyph the line moves over by one; the rect after the line stays.
        {"a glyph typed into a line", with(line), with(typed), {169, 19, 258, 33}},
        {"a glyph deleted", with(typed), with(line), {169, 19, 258, 33}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bounds(between(c.before, c.after)), c.bounds) << c.what;
}

TEST(Damage, RecordsReadingRewrittenAtlasRowsAreDrawnAnew) {
    const std::vector<Instance> list = {glyph({10, 10, 8, 12}, 40), glyph({50, 10, 8, 12}, 200),
                                        glyph({90, 10, 8, 12}, 40, 1)};
    damage::Written written;
    written.glyph = {{45, 60}, {}}; // rows 45..60 of the main page: the first glyph's last rows
    EXPECT_EQ(between(list, list, written), (std::vector<Box>{{9, 9, 19, 23}}));
    written.glyph = {{}, {0, 2048}}; // the overflow page, all of it
    EXPECT_EQ(between(list, list, written), (std::vector<Box>{{89, 9, 99, 23}}));
}

TEST(Damage, LayersCarryTheirContentsOut) {
    const auto layer = [](float blur, float turn) {
        Instance l = Instance::begin_layer({100, 100, 50, 50}, NO_CLIP, {1, blur, 0, false});
        l.border = {0, turn, 0, 0};
        return l;
    };
    Instance end;
    end.params.y = float(ScopeEnd);
    // A 10 × 10 rect moving by 10 inside the layer.
    const auto moved = [&](Instance open) {
        return std::pair{std::vector<Instance>{open, rect({110, 110, 10, 10}), end},
                         std::vector<Instance>{open, rect({120, 110, 10, 10}), end}};
    };
    {
        const auto [a, b] = moved(layer(0, 0));
        EXPECT_EQ(bounds(between(a, b)), (Box{108, 108, 132, 122})) << "a plain layer";
    }
    {
        // Blur 4: the reduced blur's reach (3 × 4 + 3 × 4/3, and 2) round all the layer holds.
        const auto [a, b] = moved(layer(4, 0));
        EXPECT_EQ(bounds(between(a, b)), (Box{81, 81, 169, 169})) << "a blurred layer";
    }
    {
        // Turned a quarter about the layer's centre: moving right inside it moves down on the
        // target, from (129..141, 109..121) to (129..141, 119..131).
        Instance open = layer(0, 1.5707964f);
        open.border = {0, 1.5707964f, 125, 125};
        const auto [a, b] = moved(open);
        const Box box = bounds(between(a, b));
        EXPECT_EQ(damage::unite(box, {129, 109, 141, 131}), box) << "a turned layer";
        EXPECT_EQ(damage::intersect(box, {127, 107, 143, 133}), box) << "a turned layer";
    }
}

TEST(Damage, SettleMergesNearBoxesTakesInBackdropsAndKeepsToTheMost) {
    struct Case {
        const char* what;
        std::vector<Box> boxes, backdrops;
        size_t most;
        std::vector<Box> settled;
    };
    const Case cases[] = {
        {"far apart", {{0, 0, 10, 10}, {200, 200, 210, 210}}, {}, 4, {{0, 0, 10, 10}, {200, 200, 210, 210}}},
        {"near", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {}, 4, {{0, 0, 30, 10}}},
        {"cut to the target",
         {{-50, -50, 10, 10}, {390, 290, 500, 500}},
         {},
         4,
         {{0, 0, 10, 10}, {390, 290, 400, 300}}},
        // A box touching a backdrop's region takes it all in, and so joins the box beside it.
        {"a backdrop joins two",
         {{0, 0, 10, 10}, {100, 100, 110, 110}},
         {{5, 5, 105, 105}},
         4,
         {{0, 0, 110, 110}}},
        {"a backdrop nothing touches", {{0, 0, 10, 10}}, {{100, 100, 150, 150}}, 4, {{0, 0, 10, 10}}},
        {"at most two",
         {{0, 0, 10, 10}, {100, 0, 110, 10}, {300, 200, 310, 210}},
         {},
         2,
         {{0, 0, 110, 10}, {300, 200, 310, 210}}},
        // Pieces that fill most of what they span are drawn as one.
        {"most of what they span", {{0, 0, 300, 100}, {0, 150, 300, 300}}, {}, 4, {{0, 0, 300, 300}}},
        {"little of what they span",
         {{0, 0, 100, 100}, {0, 150, 300, 300}},
         {},
         4,
         {{0, 0, 100, 100}, {0, 150, 300, 300}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(damage::settle(c.boxes, c.backdrops, W, H, c.most), c.settled) << c.what;
}

} // namespace
} // namespace damage_cases
