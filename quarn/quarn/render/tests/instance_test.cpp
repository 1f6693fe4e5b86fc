/*
 * Checks the words and instances that describe clips, fades and layers against worked values.
 * Corner radii go into one 32-bit word in one of two forms, fade lengths and offsets go into a U4,
 * and begin_layer clamps a style before storing it in an Instance. The EndLayer tests then open
 * such a layer in a list, add content and call end_layer, which either folds the layer into its
 * single child or slot, removes it when empty, or keeps it and appends a scope end. The id list
 * has to follow the instance list through each of these outcomes.
 */
#include "quarn/quarn/render/instance.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace {

using namespace quarn::render;

constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();
// Read as a float, a word with bits 30 and 29 both set has an exponent field of at least 192, a
// magnitude of 2^65 or more. Single radii are kept below that, so these two bits can mark the
// four-corner form.
constexpr uint32_t FOUR = (1u << 30) | (1u << 29);
// Corners count half points without this bit and steps of two points with it: 4 is stored as 8,
// but 100 as 50.
constexpr uint32_t COARSE = 1u << 28;
// The same bit as a float's sign, so a negative radius means a continuous corner in both forms.
constexpr uint32_t CONTINUOUS = 1u << 31;

// Seven bits a corner fill bits 0 to 27 and leave the top four for flags. A value above 127 would
// spill into the next corner, hence the cap in the packed form.
uint32_t corners(uint32_t tl, uint32_t tr, uint32_t br, uint32_t bl) {
    return tl | tr << 7 | br << 14 | bl << 21;
}

TEST(PackClipRadii, WorkedValues) {
    struct Case {
        const char* name;
        F4 clip;
        F4 radii;
        uint32_t want;
    };
    const F4 c100{0, 0, 100, 100}, c400{0, 0, 400, 400}, c1000{0, 0, 1000, 1000};
    // Half points reach 63.5 at most (127 / 2), so a radius of 100 needs the coarse steps. The
    // limit of half the shorter side applies first: 400 passes the limit of 500, becomes 200
    // coarse steps and is then capped at 127.
    const Case cases[] = {
        {"equal 10", c100, {10, 10, 10, 10}, std::bit_cast<uint32_t>(10.0f)},
        {"equal 0", c100, {0, 0, 0, 0}, 0},
        {"equal continuous", c100, {-8, -8, -8, -8}, std::bit_cast<uint32_t>(-8.0f)},
        {"half points", c100, {4, 4, 4, 0}, FOUR | corners(8, 8, 8, 0)},
        {"two points", c400, {100, 0, 0, 0}, FOUR | COARSE | corners(50, 0, 0, 0)},
        {"reduced to half the shorter side",
         {0, 0, 40, 100},
         {30, 30, 30, 30},
         std::bit_cast<uint32_t>(20.0f)},
        {"caps at 127", c1000, {400, 0, 0, 0}, FOUR | COARSE | corners(127, 0, 0, 0)},
        {"one continuous corner", c100, {-6, 4, 4, 4}, FOUR | CONTINUOUS | corners(12, 8, 8, 8)},
        {"negative zero stays square", c100, {-0.0f, 0, 0, 0}, 0},
        {"inverted clip", {10, 10, 0, 0}, {5, 5, 5, 5}, 0},
        // A NaN radius clamps to the limit instead of filling the word with NaN bits.
        {"NaN radius", c100, {QUIET_NAN, QUIET_NAN, QUIET_NAN, QUIET_NAN}, std::bit_cast<uint32_t>(50.0f)},
        {"one NaN radius", c100, {QUIET_NAN, 0, 0, 0}, FOUR | corners(100 > 127 ? 127 : 100, 0, 0, 0)},
        {"huge clip",
         {-1e30f, -1e30f, 1e30f, 1e30f},
         {1e30f, 1e30f, 1e30f, 1e30f},
         std::bit_cast<uint32_t>(3.6893486e19f)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pack_clip_radii(c.clip, c.radii), c.want) << c.name;
    // A single radius never looks like the four-corner form.
    const uint32_t huge = pack_clip_radii({-1e30f, -1e30f, 1e30f, 1e30f}, {1e30f, 1e30f, 1e30f, 1e30f});
    // The clamped radius is the largest float below 2^65; the next float up would set both marker
    // bits.
    EXPECT_NE(huge & FOUR, FOUR);
}

TEST(PackFade, WorkedValues) {
    // Origin and clip are given as edges (left, top, right, bottom), and the fade lengths follow
    // the same order.
    const F4 origin{0, 0, 200, 100};
    // Left fades over 10 from the origin edge, which is the clip edge: offset 0.
    // Top fades over 20 but the clip starts 5 inside: offset 5/20 → 64.
    // Right: no fade. Bottom: 100000 stores 65504; the clip is 1000 inside → 1000 / 100000.
    const U4 f = pack_fade({10, 20, 0, 100000}, origin, {0, 5, 200, -900});
    EXPECT_EQ(f.x, uint32_t(to_half(10)) | uint32_t(to_half(20)) << 16);
    EXPECT_EQ(f.y, uint32_t(0) | uint32_t(0x7bff) << 16);
    // One byte per edge holds the offset as a fraction of 255. Top: 5 / 20 × 255 = 63.75, stored
    // as 64. Bottom: 1000 / 100000 × 255 = 2.55, stored as 3, where dividing by the stored 65504
    // would give 4.
    EXPECT_EQ(f.z, 0u | 64u << 8 | 0u << 16 | 3u << 24) << "the offset divides by the unclamped length";
    EXPECT_EQ(f.w, 0u);
    // Negative and NaN lengths store nothing.
    EXPECT_EQ(pack_fade({-3, QUIET_NAN, 0, 0}, origin, origin), U4{});
}

TEST(PackFade, HalfFloats) {
    struct Case {
        float v;
        uint16_t want;
    };
    // Besides plain values these cover the limits of the format: 65504 is the largest finite half,
    // 0x0400 the smallest normal one and 1 the smallest subnormal.
    const Case cases[] = {{0, 0},
                          {1, 0x3c00},
                          {10, 0x4900},
                          {65504, 0x7bff},
                          {0.5f, 0x3800},
                          {6.1035156e-5f, 0x0400},
                          {5.9604645e-8f, 1},
                          {1.0009766f, 0x3c01},
                          {1.00048828125f, 0x3c00}}; // a tie rounds to even
    for (const auto& c : cases)
        EXPECT_EQ(to_half(c.v), c.want) << c.v;
}

TEST(BeginLayer, ClampsAndPacks) {
    const F4 clip{0, 0, 100, 50};
    // Opacity 1.5 is held to 1 and blur 80 to 64, while the corner radius 6 travels as raw float
    // bits in fade.w.
    const Instance l = Instance::begin_layer({1, 2, 3, 4}, clip, {1.5f, 80, 6, true});
    EXPECT_EQ(l.fill, (F4{0, 0, 0, 1}));
    EXPECT_EQ(l.params, (F4{1, 8, 64, 0}));
    EXPECT_EQ(l.fade, (U4{0, 0, 0, std::bit_cast<uint32_t>(6.0f)}));
    EXPECT_EQ(l.clip, clip);
    const Instance n = Instance::begin_layer({}, NO_CLIP, {-1, QUIET_NAN, 0, false});
    EXPECT_EQ(n.fill.w, 0.0f);
    EXPECT_EQ(n.params.z, 0.0f);
}

// Fill, border and uv are all nonzero, so a fold that forgets to scale one of them by the layer's
// opacity shows up.
Instance child(int kind, F4 fill = {0.5f, 0.5f, 0.5f, 1}) {
    Instance i;
    i.params.y = float(kind);
    i.fill = fill;
    i.border = {0.2f, 0, 0, 0.4f};
    i.uv = {1, 1, 1, 1};
    return i;
}

struct EndLayer : ::testing::Test {
    std::vector<Instance> list;
    std::vector<PaintSlot> slots;
    std::vector<uint32_t> ids;
    const F4 clip{10, 10, 90, 90};

    void open(LayerStyle style, F4 layer_clip) {
        list.push_back(child(RoundedRect)); // something before the layer
        list.push_back(Instance::begin_layer({0, 0, 100, 100}, layer_clip, style));
    }
    // The 1 is the index of the layer's begin, after the instance open() puts first; the 0 is
    // where the layer's slots start.
    void close() { end_layer(list, slots, ids, 1, 0); }
};

TEST_F(EndLayer, FoldsIntoOneUnclippedChild) {
    open({0.5f, 0, 0, false}, clip);
    list.push_back(child(GRADIENT));
    ids = {7, 8, 9};
    close();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].kind(), GRADIENT);
    EXPECT_EQ(list[1].clip, clip);
    EXPECT_EQ(list[1].fill, (F4{0.25f, 0.25f, 0.25f, 0.5f}));
    EXPECT_EQ(list[1].border, (F4{0.1f, 0, 0, 0.2f}));
    EXPECT_EQ(list[1].uv, (F4{0.5f, 0.5f, 0.5f, 0.5f})) << "a gradient's bottom colour fades too";
    // The begin's id, at index 1, leaves together with the begin, so ids stay aligned with the
    // list.
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 9}));
}

TEST_F(EndLayer, EmptyLayerIsRemoved) {
    open({1, 0, 0, false}, clip);
    list[1].border.y = 0.3f; // a turn does not keep an empty layer
    close();
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(EndLayer, KeptLayersGetAScopeEnd) {
    struct Case {
        const char* name;
        LayerStyle style;
        std::vector<Instance> children;
        bool turned = false;
    };
    // This child has a clip of its own, and a single clip could not express both that and the
    // layer's rounded one.
    Instance clipped = child(RoundedRect);
    clipped.clip = {0, 0, 5, 5};
    const Case cases[] = {
        {"effect slot at half opacity", {0.5f, 0, 0, false}, {child(EffectSlot)}},
        {"rounded clip over a clipped child", {1, 0, 8, false}, {clipped}},
        {"blur", {1, 4, 0, false}, {}},
        {"additive", {1, 0, 0, true}, {}},
        {"two children", {1, 0, 0, false}, {child(RoundedRect), child(GLYPH)}},
        {"turned child", {1, 0, 0, false}, {child(RoundedRect)}, true},
    };
    for (const auto& c : cases) {
        // The cases share the fixture's vectors, so the list and ids start afresh for each one.
        list.clear();
        ids = {1, 2};
        open(c.style, clip);
        list[1].border.y = c.turned ? 0.5f : 0.0f;
        for (const auto& ch : c.children)
            list.push_back(ch);
        const size_t before = list.size();
        close();
        ASSERT_EQ(list.size(), before + 1) << c.name;
        EXPECT_EQ(list.back().params, (F4{0, 9, 0, 0})) << c.name;
        EXPECT_EQ(list.back().clip, F4{}) << c.name;
        // The scope end gets an id too, a repeat of the begin's 2.
        EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 2})) << c.name;
    }
}

TEST_F(EndLayer, UnclippedLayerFoldsOverAClippedChild) {
    open({1, 0, 0, false}, NO_CLIP);
    Instance c = child(RoundedRect);
    c.clip = {0, 0, 5, 5};
    list.push_back(c);
    close();
    ASSERT_EQ(list.size(), 2u);
    // The child's own clip survives; overwriting it with the layer's NO_CLIP would show content
    // that should be cut off.
    EXPECT_EQ(list[1].clip, (F4{0, 0, 5, 5}));
}

TEST_F(EndLayer, FoldsIntoOneSlot) {
    open({0.5f, 0, 0, false}, clip);
    // The layer has no instances, only the slot at index 1, which sits inside two layers. Folding
    // takes one away, 2 to 1, and multiplies the opacities, 0.8 × 0.5 = 0.4.
    slots = {PaintSlot{}, PaintSlot{NO_CLIP, {}, 2, 0.8f}};
    end_layer(list, slots, ids, 1, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(slots[1].clip, clip);
    EXPECT_EQ(slots[1].layers, 1u);
    EXPECT_FLOAT_EQ(slots[1].opacity, 0.4f);
    EXPECT_EQ(slots[0].layers, 0u) << "slots before the layer are left alone";
}

} // namespace
