/*
 * Checks that a wheel lock lasts for one gesture: syncing to the id it already holds changes
 * nothing, while another id clears it.
 */
#include "quarn/quarn/runtime/core/scroll.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::scroll::wheel_lock_cases {

TEST(WheelLock, SameGestureKeepsTheLockANewOneResetsIt) {
    WheelLock lock;
    // Synced before the fields are set, because taking on a new id would clear them.
    lock.sync_gesture(7);
    lock.axis = AXIS_HORIZONTAL;
    lock.locked_x = true;
    lock.locked_id = 3;
    lock.key = "strip";
    lock.sync_gesture(7);
    EXPECT_EQ(lock.axis, AXIS_HORIZONTAL);
    EXPECT_TRUE(lock.locked_x);
    EXPECT_EQ(lock.key, "strip");
    lock.sync_gesture(8);
    EXPECT_EQ(lock.lock_gesture, 8u);
    EXPECT_EQ(lock.axis, AXIS_UNDECIDED);
    EXPECT_FALSE(lock.locked_x);
    EXPECT_FALSE(lock.key);
}

} // namespace quarn::runtime::scroll::wheel_lock_cases
