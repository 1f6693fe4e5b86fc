/*
 * Runs random sets and erases on a FlatMap and on a std::unordered_map side by side, then compares
 * their contents key by key.
 */
#include "quarn/motion/store/flat_map.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

using quarn_motion::store::FlatMap;

// A hash that piles keys into few homes, so probe runs wrap and deletions shift.
struct Clumpy {
    // The 64 keys used below share 7 hash values, nine or ten keys to each.
    std::uint64_t operator()(std::uint64_t k) const { return k % 7; }
};

TEST(FlatMap, AgreesWithAReferenceMapUnderChurn) {
    FlatMap<std::uint64_t, std::uint32_t, Clumpy> map;
    std::unordered_map<std::uint64_t, std::uint32_t> want;
    // A fixed seed makes a failing step repeatable.
    std::mt19937_64 rng(1234);
    for (int step = 0; step < 20000; ++step) {
        const std::uint64_t key = rng() % 64;
        if (rng() % 3 == 0) {
            EXPECT_EQ(map.erase(key), want.erase(key) == 1) << step;
        } else {
            const auto v = static_cast<std::uint32_t>(rng());
            map.set(key, v);
            want[key] = v;
        }
        // Stops at the first step where the sizes part, since later mismatches would only follow
        // from it.
        ASSERT_EQ(map.size(), want.size()) << step;
    }
    for (std::uint64_t k = 0; k < 64; ++k) {
        const std::uint32_t* got = map.find(k);
        const auto it = want.find(k);
        ASSERT_EQ(got != nullptr, it != want.end()) << k;
        if (got) {
            EXPECT_EQ(*got, it->second) << k;
        }
    }
}

} // namespace
