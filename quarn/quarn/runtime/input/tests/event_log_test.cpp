/*
 * Pins the cap on the log: a push onto 511 lines keeps them all, while a push onto 512 drops the
 * 256 oldest.
 */
#include "quarn/quarn/runtime/input/event_log.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::event_log {

EventLog filled(int n) {
    EventLog log;
    for (int i = 1; i <= n; ++i)
        log.push_back("line " + std::to_string(i));
    return log;
}

TEST(EventLog, At511LinesAPushKeepsEverything) {
    auto log = filled(511);
    push(log, "new");
    EXPECT_EQ(log.size(), 512u);
    EXPECT_EQ(log.front(), "line 1");
    EXPECT_EQ(log.back(), "new");
}

TEST(EventLog, At512LinesThe256OldestGo) {
    auto log = filled(512);
    push(log, "new");
    // 512 - 256 + 1 = 257, so index 255 holds the last old line and the new one follows it.
    ASSERT_EQ(log.size(), 257u);
    EXPECT_EQ(log.front(), "line 257");
    EXPECT_EQ(log[255], "line 512");
    EXPECT_EQ(log.back(), "new");
}

} // namespace quarn::runtime::event_log
