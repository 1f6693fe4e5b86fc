/*
 * Compares sort_small with std::sort on random lists from a fixed seed.
 */
#include "base/small_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TEST(SmallSort, SortsShortAndLongLists) {
    std::mt19937 rng(3);
    // Covers empty lists, single items and both sides of length 20.
    for (std::size_t n : {0u, 1u, 2u, 19u, 20u, 21u, 200u}) {
        std::vector<unsigned> v(n);
        for (auto& x : v)
            x = rng() % 50;
        std::vector<unsigned> want = v;
        std::sort(want.begin(), want.end());
        base::sort_small(v);
        EXPECT_EQ(v, want) << n;
    }
}

} // namespace
