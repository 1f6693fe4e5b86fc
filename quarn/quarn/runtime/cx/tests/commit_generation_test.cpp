#include "quarn/quarn/runtime/cx/commit_generation.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace quarn::runtime::cx {

TEST(CommitGeneration, StartsAtZeroAndIsPerThread) {
    set_commit_generation(7);
    EXPECT_EQ(commit_generation(), 7u);
    EXPECT_EQ(commit_generation(), 7u); // reading leaves it alone
    std::uint64_t seen_elsewhere = 99;
    std::thread([&] {
        seen_elsewhere = commit_generation();
        set_commit_generation(3);
    }).join();
    EXPECT_EQ(seen_elsewhere, 0u);
    EXPECT_EQ(commit_generation(), 7u);
    set_commit_generation(0);
}

} // namespace quarn::runtime::cx
