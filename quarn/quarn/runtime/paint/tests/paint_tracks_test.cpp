/*
 * Checks how a new build's nodes are paired with the last build's, and how a changed property
 * starts animating from its rest value. Pairing yields indices into the last build, and
 * ready_from_rest either reports a pair already marked ready, refuses an unchanged value, or
 * starts a track in the scene's store.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/paint/paint_tracks.hpp"

namespace quarn::runtime::paint_tracks {
namespace {

namespace motion = quarn_motion::scene;

TEST(MatchLastBuild, FindsEachNodesCounterpartByMotionId) {
    struct Rec {
        std::uint64_t id;
    };
    const std::vector<Rec> last{{10}, {20}, {30}, {40}};
    const std::vector<Rec> now{{10}, {30}, {20}, {99}, {40}};
    const auto got = match_last_build(now, last, [](const Rec& r) { return r.id; });
    // Each entry is an index into last, not an id: 30 now stands second but was at index 2, and 99
    // has no counterpart.
    const std::vector<std::optional<std::size_t>> want{0, 2, 1, std::nullopt, 3};
    EXPECT_EQ(got, want);
    EXPECT_EQ(match_last_build(now, std::vector<Rec>{}, [](const Rec& r) { return r.id; }),
              std::vector<std::optional<std::size_t>>(5));
}

TEST(ReadyFromRest, StartsFromRestOnlyWhatChanged) {
    motion::Scene scene;
    scene.insert_delayed(1, motion::NodeSpec{}, false, 0);
    scene.mark_ready_from_rest(1, quarn_motion::scene::key::ICON_TURN);
    using quarn_motion::store::typed::target_f32;

    // A ready pair answers yes and starts nothing.
    EXPECT_TRUE(ready_from_rest(scene, 1, quarn_motion::scene::key::ICON_TURN, 6, 5.0f, 1.0f));
    EXPECT_FALSE(scene.store.find(1, quarn_motion::scene::key::ICON_TURN));
    // An unchanged value answers no.
    EXPECT_FALSE(ready_from_rest(scene, 1, motion::key::OPACITY, 3, 0.5f, 0.5f));
    // No track may exist yet, so the one found after the next call must come from that call.
    EXPECT_FALSE(scene.store.find(1, motion::key::OPACITY));
    // A changed value starts from the rest value toward the new one.
    EXPECT_TRUE(ready_from_rest(scene, 1, motion::key::OPACITY, 3, 0.5f, 1.0f));
    const auto track = scene.store.find(1, motion::key::OPACITY);
    ASSERT_TRUE(track);
    EXPECT_TRUE(scene.store.is_active(*track));
    // No time has passed since the start, so the value still reads the rest 1.0 while the target
    // is already 0.5.
    EXPECT_EQ(motion::props::value_f32(scene, 1, motion::key::OPACITY), 1.0f);
    EXPECT_EQ(target_f32(scene.store, 1, motion::key::OPACITY), 0.5f);
}

} // namespace
} // namespace quarn::runtime::paint_tracks
