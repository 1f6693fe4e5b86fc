/*
 * Checks that queued key states come out in arrival order and just once, and that the queue can be
 * filled again after being drained.
 */
#include "quarn/quarn/fn_key/fn_key.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quarn::fn_key {
namespace {

TEST(FnKey, StatesComeOutOnceInTheOrderTheyCame) {
    FnKey fn;
    EXPECT_TRUE(fn.take().empty());
    fn.push(true);
    fn.push(false);
    fn.push(true);
    EXPECT_EQ(fn.take(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(fn.take().empty()) << "a take empties the queue";
    fn.push(false);
    EXPECT_EQ(fn.take(), std::vector<bool>{false});
}

} // namespace
} // namespace quarn::fn_key
