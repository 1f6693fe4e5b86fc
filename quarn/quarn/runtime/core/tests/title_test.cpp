/*
 * Checks that Title raises its flag only for a different text, and that start fills a missing
 * title without raising it.
 */
#include "quarn/quarn/runtime/core/window_requests.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::window_requests {

TEST(Title, SetOnlyMarksARealChange) {
    Title t;
    t.set("Decks");
    EXPECT_EQ(t.pending, "Decks");
    EXPECT_TRUE(t.changed);
    // Cleared by hand because set never lowers the flag; otherwise the repeated title below would
    // still find it true.
    t.changed = false;
    t.set("Decks");
    EXPECT_FALSE(t.changed) << "the pending title again";
    t.set("Review");
    EXPECT_TRUE(t.changed);
}

TEST(Title, StartKeepsAPendingTitleAndTheFlag) {
    Title t;
    t.start("Kestrin");
    EXPECT_EQ(t.pending, "Kestrin");
    EXPECT_FALSE(t.changed);
    t.set("Decks");
    t.start("Kestrin");
    EXPECT_EQ(t.pending, "Decks");
    EXPECT_TRUE(t.changed);
}

} // namespace quarn::runtime::window_requests
