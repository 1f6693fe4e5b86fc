/*
 * Checks that a wheel lock keeps its axis and target while syncs repeat one gesture number, and
 * that a different number resets them along with the target key.
 */
#include "quarn/quarn/runtime/input/scroll_x.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::scroll_x {

TEST(WheelLock, SameGestureKeepsTheAxisANewOneResetsIt) {
    WheelLock lock;
    lock.sync_gesture(7);
    lock.axis = AXIS_HORIZONTAL;
    lock.target = 3;
    lock.target_key = "strip";
    lock.sync_gesture(7);
    lock.sync_gesture(7);
    EXPECT_EQ(lock.axis, AXIS_HORIZONTAL);
    EXPECT_EQ(lock.target, 3u);
    lock.sync_gesture(8);
    EXPECT_EQ(lock.axis, AXIS_UNDECIDED);
    EXPECT_FALSE(lock.target);
    EXPECT_FALSE(lock.target_key);
}

} // namespace quarn::runtime::scroll_x
