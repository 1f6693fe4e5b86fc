/*
 * Polls a fresh TimerWake with and without a request: the poll clears the request, and fired_time
 * takes the requested time or stays 0.0 when there was none.
 */
#include "quarn/quarn/runtime/core/timer_wake.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::timer_wake {

TEST(TimerWake, FiredAloneOnlyWhenPendingAndNotDue) {
    struct Case {
        bool pending, due, want;
    };
    for (auto c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        TimerWake w;
        if (c.pending)
            w.request(2.5);
        EXPECT_EQ(w.frame_polled(c.due), c.want);
        EXPECT_FALSE(w.pending);
        EXPECT_EQ(w.fired_time, c.pending ? 2.5 : 0.0);
    }
}

} // namespace quarn::runtime::timer_wake
