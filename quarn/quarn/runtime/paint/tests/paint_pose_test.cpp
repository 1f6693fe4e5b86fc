/*
 * Asks paint_pose_springing about a node holding one stored key: some keys count once stored, 91
 * and 93 only while animating, and 89 not even then.
 */
#include "quarn/quarn/runtime/paint/paint_pose.hpp"

#include <gtest/gtest.h>

#include "quarn/motion/scene/props.hpp"

namespace quarn::runtime::props {
namespace {

namespace motion = quarn_motion;

TEST(PaintPoseSpringing, StoredKeysCountAsTheyAreTheOthersOnlyWhileLive) {
    struct Case {
        motion::store::PropKey key;
        bool moving;
        bool want;
    };
    const Case cases[] = {
        {88, false, true},  {69, false, true}, {72, false, true}, {90, false, true}, {91, false, false},
        {93, false, false}, {91, true, true},  {93, true, true},  {89, true, false}, // the scale is not part
                                                                                     // of the paint pose
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so a key stored by an earlier case can't turn a later
        // answer true.
        motion::store::AnimationStore store;
        EXPECT_FALSE(paint_pose_springing(store, 1));
        store.set_value(1, c.key, 0, 0.0f); // stored, at rest
        if (c.moving) {
            motion::layer::MotionSpec spec = motion::scene::props::spring_spec({0.3f, 0.0f});
            // Key 91 goes from the 0 just stored toward 10, so it is live when asked and the
            // answer turns true.
            store.animate_value(1, c.key, 0, 10.0f, spec);
        }
        EXPECT_EQ(paint_pose_springing(store, 1), c.want) << c.key << (c.moving ? " moving" : " at rest");
        EXPECT_FALSE(paint_pose_springing(store, 2)) << "another node";
    }
}

} // namespace
} // namespace quarn::runtime::props
