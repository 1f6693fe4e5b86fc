/*
 * Checks rotated painting: how turns are composed and stored, how they affect clips and hit tests,
 * and how a turned layer is opened. compose_turn appends to a list and returns an index counted
 * from 1, with 0 for no turn. The paint records of the later tests refer to turns by that number,
 * so each test composes its turn before using its records.
 */
#include "quarn/quarn/runtime/paint/turn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace quarn::runtime::turn;
using quarn::render::F4;
using quarn::render::NO_CLIP;

constexpr float PI = std::numbers::pi_v<float>;

// Maps a point through the turn's matrix and translation, so that tests can compare where points
// land.
std::pair<float, float> apply(const Turn& t, float x, float y) {
    return {t.m00 * x + t.m01 * y + t.tx, t.m10 * x + t.m11 * y + t.ty};
}

TurnSpec spec(float px, float py, F4 clip = NO_CLIP) {
    TurnSpec s;
    s.pivot[0] = px;
    s.pivot[1] = py;
    s.clip = clip;
    s.turns = true;
    return s;
}

TEST(Turn, Compose) {
    std::vector<Turn> turns;
    // An angle of 0 is still stored as a turn of its own, the identity, and gets index 1.
    auto zero = compose_turn(turns, 0, spec(5, 5), 0);
    EXPECT_EQ(zero.index, 1u);
    EXPECT_EQ(zero.turn->m00, 1.0f);
    EXPECT_EQ(zero.turn->tx, 0.0f);
    EXPECT_EQ(zero.turn->ty, 0.0f);

    auto quarter = compose_turn(turns, 0, spec(10, 10), PI / 2);
    // (20, 10) lies 10 to the right of the pivot (10, 10) and lands 10 below it, as y grows
    // downwards.
    auto [x, y] = apply(*quarter.turn, 20, 10);
    EXPECT_NEAR(x, 10, 1e-5f);
    EXPECT_NEAR(y, 20, 1e-5f);

    // A child turned by a inside a parent turned by b: a turn by a + b about the right point.
    const uint32_t parent = compose_turn(turns, 0, spec(0, 0), 0.3f).index;
    auto both = compose_turn(turns, parent, spec(4, 2), 0.2f);
    std::vector<Turn> scratch;
    auto child_only = compose_turn(scratch, 0, spec(4, 2), 0.2f);
    auto parent_only = compose_turn(scratch, 0, spec(0, 0), 0.3f);
    // The child's turn comes first and the parent's is applied to its result; the other order
    // would land elsewhere, as the pivots differ.
    auto [cx, cy] = apply(*child_only.turn, 7, 9);
    auto [ex, ey] = apply(*parent_only.turn, cx, cy);
    auto [gx, gy] = apply(*both.turn, 7, 9);
    EXPECT_NEAR(gx, ex, 1e-4f);
    EXPECT_NEAR(gy, ey, 1e-4f);
    EXPECT_NEAR(both.turn->m00, std::cos(0.5f), 1e-6f);

    auto plain = compose_turn(turns, parent, TurnSpec{}, 1);
    EXPECT_EQ(plain.index, parent) << "a node that does not turn takes its parent's turn";
    EXPECT_EQ(compose_turn(turns, 0, TurnSpec{}, 1).turn, std::nullopt);
}

TEST(Turn, ScreenClip) {
    std::vector<Turn> turns;
    compose_turn(turns, 0, spec(50, 50, {0, 0, 80, 80}), PI / 2);
    // Each record is a clip and the number of its turn. The second has no clip of its own, so the
    // clip of the turn is what remains.
    const std::vector<PaintRecord> records{{{10, 10, 20, 20}, 0}, {NO_CLIP, 1}, {{50, 50, 60, 70}, 1}};
    EXPECT_EQ(screen_clip_of(std::nullopt, records, turns), NO_CLIP);
    EXPECT_EQ(screen_clip_of(0, records, turns), (F4{10, 10, 20, 20}));
    EXPECT_EQ(screen_clip_of(1, records, turns), (F4{0, 0, 80, 80}));
    // An offset (dx, dy) from the pivot becomes (-dy, dx). With dx in 0..10 and dy in 0..20 the
    // result is x in 30..50 and y in 50..60, inside the turn's clip.
    const F4 c = screen_clip_of(2, records, turns); // (50..60, 50..70) turned a quarter about (50, 50)
    EXPECT_NEAR(c.x, 30, 1e-4f);
    EXPECT_NEAR(c.z, 50, 1e-4f);
    EXPECT_NEAR(c.y, 50, 1e-4f);
    EXPECT_NEAR(c.w, 60, 1e-4f);
}

TEST(Turn, HitTest) {
    std::vector<Turn> turns;
    // A 40 × 10 bar turned a quarter about its centre (20, 5), in device pixels at scale 1.
    compose_turn(turns, 0, spec(20, 5, {0, -30, 100, 100}), PI / 2);
    const std::vector<PaintRecord> records{{NO_CLIP, 1}};
    // Maps a node to its record. Node 1 is missing, so it is tested against the plain rectangle.
    const std::unordered_map<uint64_t, size_t> turned{{7, 0}};
    const F4 bar{0, 0, 40, 10};
    struct Case {
        uint64_t node;
        float x, y;
        bool hit;
    };
    // Turned upright, the bar covers x 15..25 and y -15..25. Turning (20, -10) back gives (5, 5),
    // inside the bar, while (2, 5) goes back to (20, 23), below it.
    const Case cases[] = {
        {1, 0, 5, true},     // unturned: low edge inside
        {1, 40, 5, false},   // unturned: high edge outside
        {7, 20, -10, true},  // above the bar, inside the upright shape
        {7, 2, 5, false},    // inside the bar's rect, outside the upright shape
        {7, 20, -31, false}, // outside the turn's clip
    };
    for (const auto& c : cases)
        EXPECT_EQ(hit_contains_turned(turned, records, turns, 1, c.node, bar, c.x, c.y), c.hit)
            << c.node << " " << c.x << "," << c.y;

    // At scale 2, clip and translation are device pixels and are halved.
    std::vector<Turn> t2;
    // The pivot (40, 10) is (20, 5) in the bar's units and the clip becomes 100 × 20. So y = -1
    // misses, although the upright shape reaches up to -15.
    compose_turn(t2, 0, spec(40, 10, {0, 0, 200, 40}), PI / 2);
    EXPECT_TRUE(hit_contains_turned(turned, records, t2, 2, 7, bar, 20, 5));
    EXPECT_FALSE(hit_contains_turned(turned, records, t2, 2, 7, bar, 20, -1)) << "outside the halved clip";
}

TEST(Turn, OpenTurnedLayer) {
    std::vector<quarn::render::Instance> out;
    std::vector<OpenLayer> open;
    PaintState state;
    state.clip = {0, 0, 100, 100};
    state.pending = RoundedClip{{0, 0, 100, 100}, {8, 8, 8, 8}};
    // The angle and the pivot are carried in border. The clip and the pending rounded clip move
    // into the layer, so the state is left without either.
    open_turned_layer(out, open, 1, 2, {0, 0, 100, 100}, 0.5f, 50, 50, state);
    ASSERT_EQ(out.size(), 1u) << "the clip contains the rounded rect on every side";
    EXPECT_EQ(out[0].border, (F4{0, 0.5f, 50, 50}));
    EXPECT_EQ(out[0].params, (F4{0, 8, 0, 0}));
    EXPECT_EQ(out[0].fade.w, 0x41000000u) << "radius 8 on all corners";
    EXPECT_EQ(state.clip, NO_CLIP);
    EXPECT_FALSE(state.pending);

    out.clear();
    open.clear();
    // The clip's top is now 10 below that of the rounded rectangle. One layer can't hold both, so
    // an outer one takes the plain clip and its fade, and the inner one the rounded clip.
    state.clip = {0, 10, 100, 100};
    state.fades = {0, 5, 0, 0};
    state.fade_clip = {0, 10, 100, 100};
    state.pending = RoundedClip{{0, 0, 100, 100}, {8, 8, 8, 8}};
    open_turned_layer(out, open, 1, 2, {0, 0, 100, 100}, 0.5f, 50, 50, state);
    ASSERT_EQ(out.size(), 2u) << "a tighter top edge gets a layer of its own";
    EXPECT_EQ(out[0].clip, (F4{0, 10, 100, 100}));
    EXPECT_EQ(out[0].border, F4{});
    EXPECT_NE(out[0].fade.x, 0u);
    EXPECT_EQ(out[1].clip, (F4{0, 0, 100, 100}));
    ASSERT_EQ(open.size(), 2u);
    // Each open layer remembers the position of its instance in out, the outer one first.
    EXPECT_EQ(open[0].begin, 0u);
    EXPECT_EQ(open[1].begin, 1u);
}

} // namespace
