/*
 * Checks that current() gives the innermost scope's time on its own thread, and that leaving a
 * scope brings back the outer one.
 */
#include "quarn/quarn/runtime/input/input_time.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quarn::input_time {

TEST(InputTime, AbsentOutsideAnyScope) { EXPECT_FALSE(current()); }

TEST(InputTime, NestedScopesRestoreTheOuterTime) {
    {
        auto outer = scope(Instant{5, 1});
        {
            auto inner = scope(Instant{7, 2});
            EXPECT_EQ(current(), (Instant{7, 2}));
            {
                // An empty scope hides the outer time instead of falling through to it.
                auto cleared = scope(std::nullopt);
                EXPECT_FALSE(current());
            }
            EXPECT_EQ(current(), (Instant{7, 2}));
        }
        EXPECT_EQ(current(), (Instant{5, 1}));
    }
    EXPECT_FALSE(current());
}

TEST(InputTime, AnotherThreadNeverSeesTheStamp) {
    auto s = scope(Instant{1, 0});
    // Starts filled, so the check passes only if the thread really stored an empty value.
    std::optional<Instant> seen = Instant{9, 9};
    std::thread([&] { seen = current(); }).join();
    EXPECT_FALSE(seen);
}

} // namespace quarn::input_time
